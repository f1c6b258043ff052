// The PNG readers and writers: every colour type and bit depth as ImageMagick and
// netpbm write them, text chunks and side files, custom mip levels, broken files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/image_fixtures.h"
#include "resources/util.h"
#include "support/console_ring.h"
#include "support/testutil.h"

using fixtures::decoded;

namespace {

// The header facts of a PNG file, read from its bytes.
struct png_header {
    uint32_t w, h;
    int depth, colour, interlace;
    bool trns;
    bool gamma;  // a gAMA chunk: libpng then turns colour to grey in linear light
};

// Reads at fixed offsets, since IHDR must be the first chunk: 8 signature bytes, 4 of length and 4
// of type put its data at 16, and 13 data bytes with a 4-byte CRC end it at 33. A shorter file
// gives an all-zero header, whose depth of 0 matches no expected value.
png_header header_of(const std::string& path)
{
    std::string b = testutil::read_file(path);
    png_header hd{};
    if (b.size() < 33) return hd;
    // The inner cast to uint8_t matters where char is signed: a byte of 0x80 or more would
    // otherwise be sign-extended and set all the bits above it.
    auto be32 = [&](size_t at) {
        return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 | (uint32_t)(uint8_t)b[at + 2] << 8 |
               (uint8_t)b[at + 3];
    };
    hd.w = be32(16);
    hd.h = be32(20);
    hd.depth = (uint8_t)b[24];
    hd.colour = (uint8_t)b[25];
    hd.interlace = (uint8_t)b[28];
    // A plain search for the chunk's name in the bytes, not a walk over the chunks.
    hd.trns = b.find("tRNS") != std::string::npos;
    hd.gamma = b.find("gAMA") != std::string::npos;
    return hd;
}

// A PNG chunk with its length and CRC.
std::string chunk(const char* type, const std::string& data)
{
    std::string c;
    uint32_t n = (uint32_t)data.size();
    // PNG numbers are big-endian: the shifts 24, 16, 8, 0 put out the top byte first.
    for (int s = 24; s >= 0; s -= 8) c += (char)(n >> s);
    // The CRC covers the type and the data but not the length, so these two are joined before it
    // is computed. Data may hold zero bytes, as its size comes from the string.
    std::string body = std::string(type, 4) + data;
    c += body;
    uint32_t crc = (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(body.data()), (uInt)body.size());
    for (int s = 24; s >= 0; s -= 8) c += (char)(crc >> s);
    return c;
}

// The hand-built files below are this, then ihdr(), then further chunks.
const std::string png_signature("\x89PNG\r\n\x1a\n", 8);

// Takes any values unchecked and still gives them a correct CRC, so a reader that refuses the file
// does so for the values. The chunk is 25 bytes: 8 of length and type, 13 of data, 4 of CRC.
std::string ihdr(uint32_t w, uint32_t h, int depth, int colour)
{
    std::string d;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) d += (char)(v >> s);
    d += (char)depth;
    d += (char)colour;
    // Compression method, filter method and interlace, all zero: the only defined methods, and no
    // interlacing.
    d += std::string(3, '\0');
    return chunk("IHDR", d);
}

// Writes an 8-bit RGBA PNG with libpng, with text chunks before and after the
// image data (the fixture for what the other programs do not write).
void write_rgba_png(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba,
                    const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    // The assertion below leaves only this helper when the file cannot be made; the calling test
    // goes on.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Even positions become plain tEXt chunks and odd ones compressed zTXt, counted afresh in each
    // call, so a list of two covers both kinds. libpng copies the text, so the local struct may go
    // out of scope.
    auto set_texts = [&](const std::vector<std::string>& texts) {
        for (size_t i = 0; i < texts.size(); i++) {
            png_text t{};
            t.compression = i % 2 ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            t.key = const_cast<char*>("Comment");
            t.text = const_cast<char*>(texts[i].c_str());
            png_set_text(png, info, &t, 1);
        }
    };
    // The place of the calls decides where the chunks land: texts set before png_write_info come
    // ahead of the image data, those set after the last row are written by png_write_end behind
    // it. Texts already written are not repeated.
    set_texts(before);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) png_write_row(png, const_cast<png_bytep>(&rgba[(size_t)y * w * 4]));
    set_texts(after);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

}  // namespace

// ---- every colour type and depth --------------------------------------------------------

TEST(ImagePng, ReadsEveryColourTypeAndDepth)
{
    testutil::temp_dir dir;
    const int w = 13, h = 7;  // odd sides: partial interlace passes and odd chains
    // Channels 0 to 2 serve as colour and 3 as alpha; the grey pictures use channel 1.
    fixtures::picture16 pic = fixtures::make_picture(w, h, 4);
    auto d = [&](const std::string& name) { return dir / name; };
    fixtures::write_pnm(d("rgb8.ppm"), pic, 0, 3, 255);
    fixtures::write_pnm(d("rgb16.ppm"), pic, 0, 3, 65535);
    fixtures::write_pnm(d("a8.pgm"), pic, 3, 1, 255);
    fixtures::write_pnm(d("a16.pgm"), pic, 3, 1, 65535);
    // The maximum decides the grey depth pnmtopng picks: 15 needs 4 bits, 65535 needs 16. The
    // largest sample of channel 1 is 6 * 9001 + 12 * 3 = 54042, which becomes 12 under a maximum
    // of 15.
    for (int m : {1, 3, 15, 255, 65535}) fixtures::write_pnm(d("g" + std::to_string(m) + ".pgm"), pic, 1, 1, m);
    // Pictures of 2, 4 and 16 colours, which netpbm writes as 1-, 2- and 4-bit palettes.
    for (int n : {2, 4, 16}) {
        std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int i = 0; i < w * h; i++) {
            // 7 shares no factor with 2, 4 or 16, so the 91 pixels go through all n values of k
            // and the picture has exactly n colours.
            int k = (i * 7) % n;
            ppm += (char)(k * 73);
            ppm += (char)(k * 151);
            // The 7 keeps the picture from being grey: k = 0 gives (0, 0, 7) and k = 1 gives (73,
            // 151, 36), so even the two-colour one needs a palette.
            ppm += (char)(k * 29 + 7);
        }
        testutil::write_file(d("c" + std::to_string(n) + ".ppm"), ppm);
    }
    // Black is in both pictures (pixel (0, 0)): the colour made transparent.
    const std::string black_key = "-transparent=rgb:00/00/00";

    // One PNG to make and the header it must turn out with. The black key works for the colour
    // picture because its first pixel, with 16-bit blue 123, scales to 123 * 255 / 65535 = 0 in 8
    // bits.
    struct row {
        const char* name;
        std::vector<std::string> argv;  // writes the file (to stdout when it does not name it)
        // The colour type as PNG numbers it: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB
        // with alpha.
        int colour, depth, interlace;
        bool trns;
    };
    // Without -force pnmtopng may choose a smaller form: rgb8.ppm with a8.pgm becomes a palette
    // with tRNS in "pal8a.png", but stays RGBA in "rgba8.png" where the option is given.
    const row rows[] = {
        {"grey1.png", {"pnmtopng", d("g1.pgm")}, 0, 1, 0, false},
        {"grey2.png", {"pnmtopng", d("g3.pgm")}, 0, 2, 0, false},
        {"grey4.png", {"pnmtopng", d("g15.pgm")}, 0, 4, 0, false},
        {"grey8.png", {"pnmtopng", "-force", d("g255.pgm")}, 0, 8, 0, false},
        {"grey16.png", {"pnmtopng", d("g65535.pgm")}, 0, 16, 0, false},
        {"grey16i.png", {"pnmtopng", "-interlace", d("g65535.pgm")}, 0, 16, 1, false},
        {"grey4im.png", {"convert", d("g255.pgm"), "-define", "png:color-type=0", "-define", "png:bit-depth=4",
                         d("grey4im.png")}, 0, 4, 0, false},
        {"grey8t.png", {"pnmtopng", "-force", black_key, d("g255.pgm")}, 0, 8, 0, true},
        {"rgb8.png", {"pnmtopng", "-force", d("rgb8.ppm")}, 2, 8, 0, false},
        {"rgb16.png", {"pnmtopng", d("rgb16.ppm")}, 2, 16, 0, false},
        {"rgb8i.png", {"convert", d("rgb8.ppm"), "-interlace", "PNG", "PNG24:" + d("rgb8i.png")}, 2, 8, 1, false},
        {"rgb8t.png", {"pnmtopng", "-force", black_key, d("rgb8.ppm")}, 2, 8, 0, true},
        {"pal1.png", {"pnmtopng", d("c2.ppm")}, 3, 1, 0, false},
        {"pal2.png", {"pnmtopng", d("c4.ppm")}, 3, 2, 0, false},
        {"pal4.png", {"pnmtopng", d("c16.ppm")}, 3, 4, 0, false},
        {"pal8.png", {"convert", d("c16.ppm"), "PNG8:" + d("pal8.png")}, 3, 8, 0, false},
        {"pal8a.png", {"pnmtopng", "-alpha=" + d("a8.pgm"), d("rgb8.ppm")}, 3, 8, 0, true},
        {"pal8ai.png", {"pnmtopng", "-interlace", "-alpha=" + d("a8.pgm"), d("rgb8.ppm")}, 3, 8, 1, true},
        {"greya8.png", {"pnmtopng", "-force", "-alpha=" + d("a8.pgm"), d("g255.pgm")}, 4, 8, 0, false},
        {"greya16.png", {"pnmtopng", "-alpha=" + d("a16.pgm"), d("g65535.pgm")}, 4, 16, 0, false},
        {"rgba8.png", {"pnmtopng", "-force", "-alpha=" + d("a8.pgm"), d("rgb8.ppm")}, 6, 8, 0, false},
        {"rgba16.png", {"pnmtopng", "-alpha=" + d("a16.pgm"), d("rgb16.ppm")}, 6, 16, 0, false},
        {"rgba16im.png", {"convert", d("rgb16.ppm"), d("a16.pgm"), "-compose", "CopyOpacity", "-composite",
                          "PNG64:" + d("rgba16im.png")}, 6, 16, 0, false},
        {"rgba8imi.png", {"convert", d("rgb16.ppm"), d("a16.pgm"), "-compose", "CopyOpacity", "-composite",
                          "-interlace", "PNG", "PNG32:" + d("rgba8imi.png")}, 6, 8, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = d(r.name);
        // Rows for convert end in the output's name, perhaps behind a prefix such as "PNG24:",
        // hence a search and not a comparison. Rows for pnmtopng end in their input, and their
        // standard output is saved as the file.
        bool names_output = r.argv.back().find(r.name) != std::string::npos;
        fixtures::run(r.argv, names_output ? "" : path);
        // The header is checked before the pixels: if a program chose another type or depth, the
        // reader could pass while the case named by the row went untested.
        png_header hd = header_of(path);
        ASSERT_EQ(hd.colour, r.colour);
        ASSERT_EQ(hd.depth, r.depth);
        ASSERT_EQ(hd.interlace, r.interlace);
        ASSERT_EQ(hd.trns, r.trns);

        std::vector<uint16_t> ref = fixtures::reference_rgba16(path, w, h);
        ASSERT_EQ(ref.size(), (size_t)w * h * 4);
        decoded t = fixtures::read_png(path);
        ASSERT_TRUE(t.ok);
        ASSERT_EQ(t.w, w);
        ASSERT_EQ(t.h, h);
        // Bit 4 of the colour type means an alpha channel, and tRNS gives alpha to the types
        // without one. The conditional applies to the whole "or": type 3 with tRNS gives 4, type 0
        // without it gives 3, grey being spread over RGB.
        int bpp = (r.colour & 4) || r.trns ? 4 : 3;
        ASSERT_EQ(t.bpp, bpp);
        // 16-bit samples keep their high byte; 8-bit and smaller ones are exact.
        for (size_t i = 0; i < (size_t)w * h; i++)
            for (int c = 0; c < bpp; c++) ASSERT_EQ(t.pixels[i * bpp + c], ref[i * 4 + c] >> 8) << "pixel " << i;
        // Level 0 is copied from the result itself, so this tests the smaller levels and the total
        // size; level 0 was compared with the reference just above.
        EXPECT_EQ(t.pixels, fixtures::rebuilt_chain(t.pixels.data(), w, h, bpp));

        // As 16-bit grey: grey pictures exactly (8-bit ones widened as v * 257),
        // colour ones near their luma (unless a gamma chunk moves them).
        uint16_t* g = nullptr;
        int gw = 0, gh = 0;
        ASSERT_TRUE(img_png_read_grey16(path.c_str(), &g, &gw, &gh));
        // Owns the buffer because a failed ASSERT in the loop below returns from the test at once.
        std::unique_ptr<uint16_t, void (*)(void*)> own(g, free);
        ASSERT_EQ(gw, w);
        ASSERT_EQ(gh, h);
        for (size_t i = 0; i < (size_t)w * h; i++) {
            // For grey types red, green and blue of the reference are equal, so red alone is
            // compared. Alpha plays no part in the grey reading.
            if (r.colour == 0 || r.colour == 4) {
                ASSERT_EQ(g[i], ref[i * 4]) << "pixel " << i;
            } else if (!hd.gamma) {
                // The weights add up to 1, so a pixel with three equal channels keeps its value
                // and is checked exactly further down. The tolerance of 300 is little more than
                // one 8-bit step, which is 257 when widened.
                double luma = 0.2126 * ref[i * 4] + 0.7152 * ref[i * 4 + 1] + 0.0722 * ref[i * 4 + 2];
                ASSERT_NEAR(g[i], luma, 300.0) << "pixel " << i;
                if (ref[i * 4] == ref[i * 4 + 1] && ref[i * 4] == ref[i * 4 + 2]) {
                    ASSERT_EQ(g[i], ref[i * 4]);
                }
            }
        }
    }
}

TEST(ImagePng, Grey8SampleWidensTo16Bits)
{
    testutil::temp_dir dir;
    // The samples are 0xc8 = 200 and 0xff = 255. Multiplying by 257 repeats the byte, 0xc8 to
    // 0xc8c8 = 51400, and takes 255 to exactly 65535, where a shift by 8 would stop at 65280.
    testutil::write_file(dir / "g.pgm", "P5\n2 1\n255\n\xc8\xff");
    fixtures::run({"pnmtopng", dir / "g.pgm"}, dir / "g.png");
    uint16_t* g = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(img_png_read_grey16((dir / "g.png").c_str(), &g, &w, &h));
    EXPECT_EQ(g[0], 200 * 257);
    EXPECT_EQ(g[1], 65535);
    free(g);
}

// ---- writers ------------------------------------------------------------------------------

TEST(ImagePng, WritersRoundTripAndPassPngcheck)
{
    testutil::temp_dir dir;
    const int w = 37, h = 11;
    std::vector<uint16_t> heights((size_t)w * h);
    // The product wraps around 16 bits, which scatters the values so that misplaced rows or
    // samples do not compare equal by chance. The next three lines then set both ends of the range
    // and 0x0102, which reads as 0x0201 when its bytes are swapped.
    for (size_t i = 0; i < heights.size(); i++) heights[i] = (uint16_t)(i * 40503u + (i >> 3));
    heights[0] = 0;
    heights[1] = 65535;
    heights[2] = 0x0102;  // the byte order shows
    std::string grey = dir / "heights.png";
    ASSERT_TRUE(img_png_write_grey16(grey.c_str(), heights.data(), w, h));
    png_header hd = header_of(grey);
    EXPECT_EQ(hd.depth, 16);
    EXPECT_EQ(hd.colour, 0);
    EXPECT_EQ(hd.interlace, 0);
    uint16_t* back = nullptr;
    int bw = 0, bh = 0;
    ASSERT_TRUE(img_png_read_grey16(grey.c_str(), &back, &bw, &bh));
    ASSERT_EQ(bw, w);
    ASSERT_EQ(bh, h);
    EXPECT_EQ(std::vector<uint16_t>(back, back + w * h), heights);
    free(back);
    // A second, independent reader: if the writer and our own reader both swapped the bytes, the
    // round trip above would still succeed. Red is every fourth value.
    std::vector<uint16_t> ref = fixtures::reference_rgba16(grey, w, h);
    for (size_t i = 0; i < heights.size(); i++) ASSERT_EQ(ref[i * 4], heights[i]) << i;

    // RGB: the buffer's first row is the picture's bottom row.
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 31 + i / 7);
    std::string shot = dir / "shot.png";
    ASSERT_TRUE(img_png_write_rgb(shot.c_str(), rgb.data(), w, h));
    hd = header_of(shot);
    EXPECT_EQ(hd.depth, 8);
    EXPECT_EQ(hd.colour, 2);
    decoded t = fixtures::read_png(shot);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.bpp, 3);
    ref = fixtures::reference_rgba16(shot, w, h);
    // Picture row y is buffer row h - 1 - y: the top row is buffer row 10, starting at byte 10 *
    // 111 = 1110. In the reference, byte x of a row is channel x % 3 of pixel x / 3, so x = 5 is
    // the blue of pixel 1.
    for (int y = 0; y < h; y++) {
        for (size_t x = 0; x < (size_t)w * 3; x++) {
            uint8_t want = rgb[(size_t)(h - 1 - y) * w * 3 + x];
            ASSERT_EQ(t.pixels[(size_t)y * w * 3 + x], want);
            ASSERT_EQ(ref[((size_t)y * w + x / 3) * 4 + x % 3] >> 8, want);
        }
    }

    // pngcheck examines the structure and the chunk CRCs, which a tolerant reader might let pass.
    for (const std::string& f : {grey, shot}) {
        testutil::child_result c = testutil::run_program({"pngcheck", "-q", f});
        EXPECT_EQ(c.exit_status, 0) << c.out << c.err;
    }
    // No time stamps: writing again gives the same bytes.
    std::string again = dir / "again.png";
    ASSERT_TRUE(img_png_write_grey16(again.c_str(), heights.data(), w, h));
    EXPECT_EQ(testutil::read_file(again), testutil::read_file(grey));
}

TEST(ImagePng, WritersFailCleanly)
{
    testutil::temp_dir dir;
    // Just enough samples for 2 by 2 pictures. The row below that is wider than img_max_side needs
    // far more, so it must be refused before the pixels are read.
    uint16_t s[4] = {1, 2, 3, 4};
    uint8_t p[12] = {};
    // A file that cannot be opened (its folder cannot be made).
    EXPECT_FALSE(img_png_write_grey16("/proc/corvale-none/h.png", s, 2, 2));
    EXPECT_FALSE(img_png_write_rgb("/proc/corvale-none/s.png", p, 2, 2));
    // Sides libpng or the readers would refuse: nothing is written.
    struct row { int w, h; };
    for (row r : {row{0, 2}, row{2, 0}, row{-2, 2}, row{img_max_side + 1, 1}}) {
        // All rows share one name, and the file must be absent after each, so a refusal may not
        // leave even an empty file behind.
        std::string path = dir / "bad.png";
        EXPECT_FALSE(img_png_write_grey16(path.c_str(), s, r.w, r.h));
        EXPECT_FALSE(img_png_write_rgb(path.c_str(), p, r.w, r.h));
        EXPECT_FALSE(testutil::file_exists(path));
    }
    // The sides are valid here, so the null buffer is the sole reason to fail.
    EXPECT_FALSE(img_png_write_rgb((dir / "null.png").c_str(), nullptr, 2, 2));
}

// ---- text, side files and mip flags ---------------------------------------------------------

TEST(ImagePng, TextChunksThenSideFile)
{
    testutil::temp_dir dir;
    // Alphas 0, 0, 0, 255: the halved pixel's alpha tells the mip flag.
    std::vector<uint8_t> px = {10, 20, 30, 0, 50, 60, 70, 0, 90, 100, 110, 0, 200, 150, 100, 255};
    // In side, nullptr means no side file and "" an empty one, which still counts as having text.
    // alpha1 is the alpha of the 1 by 1 level: the average 255 / 4 = 63, or the largest, 255, when
    // the flag was seen.
    struct row { const char* name; std::vector<std::string> before, after; const char* side; bool has_text;
                 std::string text; int alpha1; };
    // The texts are joined in file order without separators, with the side file last and its
    // newline kept. The flag must work from a chunk behind the image data as well as from the side
    // file, so the levels can be built only once all text is known.
    const row rows[] = {
        {"none.png", {}, {}, nullptr, false, "", 63},
        {"texts.png", {"one ", "two "}, {"three [mip_max_alpha]"}, nullptr, true, "one two three [mip_max_alpha]", 255},
        {"side.png", {"a"}, {"b"}, "c [mip_max_alpha]\n", true, "abc [mip_max_alpha]\n", 255},
        {"sideonly.png", {}, {}, "", true, "", 63},
    };
    for (const row& r : rows) {
        std::string path = dir / r.name;
        write_rgba_png(path, 2, 2, px, r.before, r.after);
        if (r.side) testutil::write_file(path + ".info", r.side);
        decoded t = fixtures::read_png(path);
        ASSERT_TRUE(t.ok) << r.name;
        EXPECT_EQ(t.has_text, r.has_text) << r.name;
        EXPECT_EQ(t.text, r.text) << r.name;
        // 16 bytes for the 2 by 2 level and 4 for the single pixel under it, which starts at index
        // 16.
        ASSERT_EQ(t.pixels.size(), 20u);
        // Colours are weighted by alpha: only the last pixel is opaque, so its red of 200 survives
        // whole. A plain average of 10, 50, 90 and 200 would give 87.
        EXPECT_EQ(t.pixels[16], 200) << r.name;
        EXPECT_EQ(t.pixels[19], r.alpha1) << r.name;
    }
}

// A side file is read to its bound: past it a console line, the rest ignored.
// One inflating to 1 GiB costs no allocation above 50 MB (the child's limit).
TEST(ImagePng, SideFileReadToItsBound)
{
    // The test runs itself again for the 1 GiB case, and the child takes only this branch. The
    // return at its end keeps it from starting a child of its own.
    if (testutil::in_child()) {
        const char* path = getenv("CORVALE_TEST_PNG");
        ASSERT_TRUE(path);
        // The console's write index moves when a line is printed, so comparing it before and after
        // tells whether this read warned.
        const int before = message_ring.write_index;
        decoded t = fixtures::read_png(path);
        ASSERT_TRUE(t.ok);
        // The picture has no text chunks, so the text is the side file's part alone.
        EXPECT_EQ(t.text.size(), (size_t)img_side_file_bound);
        EXPECT_NE(message_ring.write_index, before);
        const std::string line = testutil::console_last_line();
        EXPECT_NE(line.find("is longer than 65536 bytes; the rest is ignored"), std::string::npos) << line;
        return;
    }
    testutil::temp_dir dir;
    std::vector<uint8_t> px = {10, 20, 30, 0, 50, 60, 70, 0, 90, 100, 110, 0, 200, 150, 100, 255};
    const std::string flag = "[mip_max_alpha]";
    struct row { const char* name; size_t length; bool warned; };
    // A side file of exactly the bound is complete and gives no warning; one byte more does.
    for (row r : {row{"at.png", (size_t)img_side_file_bound, false}, row{"past.png", img_side_file_bound + 1u, true}}) {
        const std::string path = dir / r.name;
        write_rgba_png(path, 2, 2, px, {"t"}, {});
        testutil::write_file(path + ".info", flag + std::string(r.length - flag.size(), 'x'));
        const int before = message_ring.write_index;
        decoded t = fixtures::read_png(path);
        ASSERT_TRUE(t.ok) << r.name;
        // The bound applies to the side file and not to the joined text: the chunk's "t" comes on
        // top, which makes one byte more than the bound.
        EXPECT_EQ(t.text, "t" + flag + std::string(img_side_file_bound - flag.size(), 'x')) << r.name;
        EXPECT_EQ(t.pixels[19], 255) << r.name;  // the flag within the bound counts
        EXPECT_EQ(message_ring.write_index != before, r.warned) << r.name;
        // The last line is compared only when a warning is due, since otherwise it belongs to
        // something earlier.
        if (r.warned) {
            EXPECT_EQ(testutil::console_last_line(),
                      "Warning: '" + path + ".info' is longer than 65536 bytes; the rest is ignored");
        }
    }

    const std::string huge = dir / "huge.png";
    write_rgba_png(huge, 2, 2, px, {}, {});
    // A block of 1 MiB repeated 1024 times. Only the name with ".gz" exists, so the reader reaches
    // it through the gzip layer.
    ASSERT_TRUE(testutil::write_inflating_gzip(huge + ".info.gz", std::string(1 << 20, 'a'), 1024));
    testutil::child_result c =
        testutil::run_self_with_allocation_limit("ImagePng.SideFileReadToItsBound", 50, {"CORVALE_TEST_PNG=" + huge});
    EXPECT_EQ(c.exit_status, 0) << c.out << c.err;
    // A run whose filter matches no test also exits with 0, so the count in the output shows that
    // the child really ran this one.
    EXPECT_NE(c.out.find("[  PASSED  ] 1 test"), std::string::npos) << c.out;
}

TEST(ImagePng, CustomMipLevels)
{
    testutil::temp_dir dir;
    // Every pixel holds its own position, so each level shows where it was taken.
    auto make = [&](const std::string& name, int w, int h) {
        std::vector<uint8_t> px;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) px.insert(px.end(), {(uint8_t)x, (uint8_t)y, 0, 255});
        // The flag sits in a text chunk, so no side file is needed.
        write_rgba_png(dir / name, w, h, px, {"[mip_custom]"}, {});
        return dir / name;
    };

    decoded t = fixtures::read_png(make("custom.png", 64, 96));
    ASSERT_TRUE(t.ok);
    // The base level is the top two thirds of the picture, 96 * 2 / 3 = 64 rows; the smaller
    // levels come from the 32 rows below.
    EXPECT_EQ(t.w, 64);
    EXPECT_EQ(t.h, 64);
    ASSERT_EQ(t.pixels.size(), img_chain_bytes(64, 64, 4));
    struct level { int side, x, y; };
    // Side of each level and where its top left pixel lies in the picture. From the 16 level on
    // they stand in one column at x = 32, each below the last: 64 + 16 = 80, 80 + 8 = 88, 88 + 4 =
    // 92, 92 + 2 = 94.
    const level levels[] = {{64, 0, 0}, {32, 0, 64}, {16, 32, 64}, {8, 32, 80}, {4, 32, 88}, {2, 32, 92}, {1, 32, 94}};
    // Runs on through all levels without a reset, because the chain packs them one behind another,
    // largest first.
    size_t at = 0;
    for (const level& l : levels) {
        for (int y = 0; y < l.side; y++) {
            for (int x = 0; x < l.side; x++, at += 4) {
                ASSERT_EQ(t.pixels[at], l.x + x) << "level " << l.side;
                ASSERT_EQ(t.pixels[at + 1], l.y + y) << "level " << l.side;
            }
        }
    }
    // A one-pixel-wide picture whose levels all fit: 1x2 base, 1x1 level under it.
    t = fixtures::read_png(make("thin.png", 1, 3));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.h, 2);
    // The base takes 8 bytes, so index 9 is the green of the 1 by 1 level, which holds its row in
    // the picture: 2.
    EXPECT_EQ(t.pixels[9], 2);

    // A height with 2H not divisible by 3, and a one-pixel-wide picture whose
    // levels would lie outside it: the warning and the normal chain.
    for (std::pair<int, int> size : {std::pair<int, int>{64, 64}, {1, 6}}) {
        // 2 * 64 = 128 is not divisible by 3. For height 6 the division works, but a 1 by 4 base
        // and a 1 by 2 level use up all six pixels and leave none for the last level. The height
        // in the name makes the two warnings differ, so the first cannot pass for the second.
        std::string path = make("bad" + std::to_string(size.second) + ".png", size.first, size.second);
        t = fixtures::read_png(path);
        ASSERT_TRUE(t.ok);
        // The picture keeps its full height: no part of it is cut off as a level.
        EXPECT_EQ(t.h, size.second);
        EXPECT_EQ(testutil::console_last_line(), "Warning: Invalid height for custom MIP map in '" + path + "'");
        EXPECT_EQ(t.pixels, fixtures::rebuilt_chain(t.pixels.data(), t.w, t.h, 4));
    }
}

// ---- RGBA loading and broken files ------------------------------------------------------------

TEST(ImagePng, LoadRgbaAddsOpaqueAlpha)
{
    testutil::temp_dir dir;
    uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};  // bottom row first: the picture is (4,5,6) over (1,2,3)
    ASSERT_TRUE(img_png_write_rgb((dir / "rgb.png").c_str(), rgb, 1, 2));
    decoded d = fixtures::load_rgba(dir / "rgb.png");
    ASSERT_TRUE(d.ok);
    // The file has no alpha, so 255 follows each colour triple, and the rows come back from the
    // top, the reverse of the writer's buffer.
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{4, 5, 6, 255, 1, 2, 3, 255}));
}

TEST(ImagePng, BrokenFilesFailCleanly)
{
    testutil::temp_dir dir;
    std::vector<uint8_t> px(16 * 16 * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 7);
    write_rgba_png(dir / "good.png", 16, 16, px, {}, {});
    std::string good = testutil::read_file(dir / "good.png");
    // Points at the type name, so the "cut_idat" row keeps these 4 bytes and 16 bytes of image
    // data.
    size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // A complete picture made by pnmtopng, one pixel wider than 16384: its width is the only thing
    // to refuse.
    testutil::write_file(dir / "wide.pgm", "P5\n16385 1\n255\n" + std::string(16385, '\x40'));
    fixtures::run({"pnmtopng", dir / "wide.pgm"}, dir / "wide.png");
    ASSERT_EQ(header_of(dir / "wide.png").w, 16385u);

    // Hand-built chunks have correct CRCs, so each row fails for its own reason. "cut_ihdr" stops
    // after the width, "no_iend" drops the 12 bytes of the empty last chunk, and "negative" has a
    // width that no longer fits a signed 32-bit number. "huge" would need 100000 * 100000 * 4
    // bytes, about 40 GB, more than 32 bits can count.
    const std::pair<const char*, std::string> rows[] = {
        {"text", "P6\n1 1\n255\nabc"},
        {"empty", ""},
        {"signature", png_signature},
        {"cut_ihdr", png_signature + ihdr(4, 4, 8, 2).substr(0, 12)},
        {"cut_idat", good.substr(0, idat + 20)},
        {"no_iend", good.substr(0, good.size() - 12)},
        {"zero", png_signature + ihdr(0, 0, 8, 2) + chunk("IEND", "")},
        {"huge", png_signature + ihdr(100000, 100000, 8, 6) + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                     chunk("IEND", "")},
        {"negative", png_signature + ihdr(0x80000000u, 4, 8, 2) + chunk("IEND", "")},
        {"bad_depth", png_signature + ihdr(4, 4, 3, 2) + chunk("IEND", "")},
        {"wide", testutil::read_file(dir / "wide.png")},
    };
    for (const auto& r : rows) {
        std::string path = dir / (std::string(r.first) + ".png");
        // "wide.png" is on disk already with these same bytes.
        if (std::string(r.first) != "wide") testutil::write_file(path, r.second);
        EXPECT_FALSE(fixtures::read_png(path).ok) << r.first;
        EXPECT_FALSE(fixtures::load_rgba(path).ok) << r.first;
        uint16_t* g = nullptr;
        int w, h;
        EXPECT_FALSE(img_png_read_grey16(path.c_str(), &g, &w, &h)) << r.first;
    }
    EXPECT_FALSE(fixtures::read_png(dir / "missing.png").ok);
}

// A chunk above libpng's limit, or a picture larger than its file could decode
// to, is refused without allocating for it. The child runs with allocations
// above 64 MiB made fatal.
TEST(ImagePng, OversizedChunksAndPicturesAllocateNothing)
{
    // The parent only starts the child and checks its exit status; everything below runs under the
    // limit, where one large allocation ends the process.
    if (!testutil::in_child()) {
        testutil::child_result r =
            testutil::run_self_with_allocation_limit("ImagePng.OversizedChunksAndPicturesAllocateNothing", 64);
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        return;
    }
    testutil::temp_dir dir;
    const std::string idat = chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    // A text chunk whose length says 1.9 GB, in a file of 155 bytes.
    std::string text = chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(120, 'x'));
    // Overwrites the big-endian length with 0x713fb300 = 1900000000; the data really has 7 + 1 +
    // 120 = 128 bytes. The cut at 155 leaves 122 bytes of this chunk after the 33 of signature and
    // IHDR, so the file ends long before the stated length.
    text[0] = (char)0x71, text[1] = (char)0x3f, text[2] = (char)0xb3, text[3] = (char)0x00;
    const std::string cut = (png_signature + ihdr(1, 1, 8, 2) + text).substr(0, 155);
    // Headers of the largest pictures over a few bytes of image data.
    const std::string big_rgba = png_signature + ihdr(16384, 16384, 8, 6) + idat + chunk("IEND", "");
    // 16384 * 16384 is 2^28 pixels: 512 MiB as 16-bit grey and 1 GiB as RGBA, both far above the
    // limit, so the sides alone must not lead to an allocation.
    const std::string big_grey = png_signature + ihdr(16384, 16384, 16, 0) + idat + chunk("IEND", "");
    for (const std::string& bytes : {cut, big_rgba, big_grey}) {
        const std::string path = dir / "big.png";
        testutil::write_file(path, bytes);
        EXPECT_FALSE(fixtures::read_png(path).ok);
        EXPECT_FALSE(fixtures::load_rgba(path).ok);
        uint16_t* g = nullptr;
        int w, h;
        EXPECT_FALSE(img_png_read_grey16(path.c_str(), &g, &w, &h));
    }
    // A text chunk of 9 MiB is refused even when all of it is there; one of a
    // few bytes is read.
    const std::string pixel =
        chunk("IDAT", std::string("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12));
    // 9 MiB lies below the child's limit of 64 MiB, so this case tests the reader's refusal and
    // not the fatal limit. The 4-byte text shows that the same file layout is otherwise accepted.
    for (size_t length : {(size_t)4, (size_t)9 << 20}) {
        const std::string text = chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(length, 'x'));
        testutil::write_file(dir / "text.png", png_signature + ihdr(1, 1, 8, 2) + text + pixel + chunk("IEND", ""));
        decoded d = fixtures::read_png(dir / "text.png");
        EXPECT_EQ(d.ok != 0, length == 4) << length;
        if (d.ok) {
            EXPECT_EQ(d.text, "xxxx");
        }
    }
}

// ---- through data paths ----------------------------------------------------------------------

// Pictures come through the file object like every other file: members of an
// archive (which goes on after them), gzip files, side files beside them, writes
// into the home folder. Runs in a child with its own data and home folders.
TEST(ImagePng, DataPathsAndArchiveMembers)
{
    if (testutil::in_child()) {
        // The parent points both variables at fresh temporary folders, so names starting with "@"
        // resolve there and not in a real installation.
        const char* data = getenv("KV_HOME");
        const char* home = getenv("XDG_DATA_HOME");
        ASSERT_TRUE(data && home);
        // The picture exists only inside the archive while its side file lies loose in the data
        // folder, so the two are looked up separately.
        decoded t = fixtures::read_png("@pics/a.png");
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.w, 2);
        EXPECT_EQ(t.h, 2);
        EXPECT_EQ(t.text, "[mip_max_alpha]");
        EXPECT_EQ(t.pixels[16 + 3], 255);  // the side file's flag reached the chain

        // Only "pics/c.png.gz" and "pics/c.png.info.gz" exist.
        decoded gz = fixtures::read_png("@pics/c.png");
        ASSERT_TRUE(gz.ok);
        EXPECT_EQ(gz.pixels, t.pixels);
        EXPECT_EQ(gz.text, "[mip_max_alpha]");

        // This member lies directly behind the PNG in the archive, so both its start and its size
        // must be taken from the index.
        vfs_file* f = vfs_open("@pics/b.ppm", "rb");
        ASSERT_TRUE(f);
        uint8_t* p = nullptr;
        int w = 0, h = 0;
        ASSERT_TRUE(img_read_rgb_by_magic(f, &p, &w, &h));
        vfs_close(f);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{7, 8, 9}));
        free(p);

        uint8_t shot[3] = {1, 2, 3};
        ASSERT_TRUE(img_png_write_rgb("@shots/s.png", shot, 1, 1));
        // Reading back by the real path shows where the "@" name was written: under the home
        // folder, not beside the data.
        t = fixtures::read_png(std::string(home) + "/Corvale/shots/s.png");
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(std::vector<uint8_t>(t.pixels.begin(), t.pixels.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));
        return;
    }
    testutil::temp_dir data, home;
    std::vector<uint8_t> px = {10, 20, 30, 0, 50, 60, 70, 0, 90, 100, 110, 0, 200, 150, 100, 255};
    write_rgba_png(data / "a.png", 2, 2, px, {}, {});
    std::string png = testutil::read_file(data / "a.png");
    std::string ppm = "P6\n1 1\n255\n\x07\x08\x09";
    // The archive is an index of "size name" lines ended by "-", then the members' bytes in the
    // same order without gaps. The sizes must be those of the very strings appended, or the second
    // member would start at the wrong place.
    testutil::write_file(data / "base.zqa", std::to_string(png.size()) + " pics/a.png\n" +
                                                std::to_string(ppm.size()) + " pics/b.ppm\n-\n" + png + ppm);
    testutil::write_file(data / "pics/a.png.info", "[mip_max_alpha]");
    // rename makes no folders, so this has to follow the write into "pics" above.
    std::rename((data / "a.png").c_str(), (data / "pics/c.png").c_str());
    testutil::write_file(data / "pics/c.png.info", "[mip_max_alpha]");
    // gzip replaces each file with its ".gz" form, so the plain names are gone when the child asks
    // for them.
    fixtures::run({"gzip", "-n", data / "pics/c.png", data / "pics/c.png.info"});
    testutil::child_result r =
        testutil::run_self("ImagePng.DataPathsAndArchiveMembers", {"KV_HOME=" + data.path, "XDG_DATA_HOME=" + home.path});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;  // the child ran the checks
}
