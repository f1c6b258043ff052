// Picture readers ("Q6"/"Q7", PPM, PGM, PNG), the PNG writers and the mip-chain
// builder. PNG coding runs through libpng with the file object as its I/O, so
// pictures may come from archives and compressed members like every other file.
#include "resources/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/gz.h"
#include "resources/util.h"
#include "resources/vfs.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "16-bit samples are handed to and from libpng as little-endian words");

// ---- sizes ---------------------------------------------------------------------

size_t img_chain_bytes(int w, int h, int bpp)
{
    if (w < 1 || h < 1 || w > img_max_side || h > img_max_side || bpp < 1 || bpp > 4) return 0;
    size_t pixels = 0;
    size_t lw = (size_t)w, lh = (size_t)h;
    for (;;) {
        size_t level;
        if (__builtin_mul_overflow(lw, lh, &level) || __builtin_add_overflow(pixels, level, &pixels)) return 0;
        if (lw == 1 && lh == 1) break;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    size_t bytes;
    if (__builtin_mul_overflow(pixels, (size_t)bpp, &bytes)) return 0;
    return bytes;
}

// Bytes of level 0 alone, with the same limits.
static size_t level_bytes(int w, int h, int bpp)
{
    if (!img_chain_bytes(w, h, bpp)) return 0;
    return (size_t)w * (size_t)h * (size_t)bpp;
}

// ---- mip chains ----------------------------------------------------------------

// Halves a line of `length` pixels of bpp bytes by plain pair means; the result
// goes right after the line. A line of one pixel keeps that pixel.
static void halve_line_plain(uint8_t* line, int length, int bpp)
{
    uint8_t* out = line + (size_t)length * bpp;
    if (length <= 1) {
        memcpy(out, line, (size_t)bpp);
        return;
    }
    for (int k = 0; k < length / 2; k++) {
        const uint8_t* p = line + (size_t)2 * k * bpp;
        for (int c = 0; c < bpp; c++) out[(size_t)k * bpp + c] = (uint8_t)((p[c] + p[bpp + c]) >> 1);
    }
}

void img_halve_row(uint8_t* pixels, int length, int flags)
{
    uint8_t* out = pixels + (size_t)length * 4;
    if (length <= 1) {
        if (length == 1) memcpy(out, pixels, 4);
        return;
    }
    for (int k = 0; k < length / 2; k++) {
        const uint8_t* p0 = pixels + (size_t)8 * k;
        const uint8_t* p1 = p0 + 4;
        uint8_t* o = out + (size_t)4 * k;
        int a0 = p0[3], a1 = p1[3], sum = a0 + a1;
        for (int c = 0; c < 3; c++) {
            if (sum == 0 || sum == 510) o[c] = (uint8_t)((p0[c] + p1[c]) >> 1);
            else o[c] = (uint8_t)((p0[c] * a0 + p1[c] * a1) / sum);
        }
        o[3] = (uint8_t)((flags & img_mip_max_alpha) ? (a0 > a1 ? a0 : a1) : sum >> 1);
    }
}

void img_halve_level(uint8_t* level, int w, int h, int bpp, int flags)
{
    if (w < 1 || h < 1 || bpp < 1) return;
    if (w == 1 || h == 1) {
        // A level one pixel wide or high is a line either way in memory.
        int length = w > h ? w : h;
        if (bpp == 4) img_halve_row(level, length, flags);
        else halve_line_plain(level, length, bpp);
        return;
    }
    uint8_t* out = level + (size_t)w * h * bpp;
    size_t stride = (size_t)w * bpp;
    int ow = w / 2, oh = h / 2;
    for (int j = 0; j < oh; j++) {
        for (int i = 0; i < ow; i++) {
            const uint8_t* p00 = level + (size_t)2 * j * stride + (size_t)2 * i * bpp;
            const uint8_t* p01 = p00 + bpp;
            const uint8_t* p10 = p00 + stride;
            const uint8_t* p11 = p10 + bpp;
            uint8_t* o = out + ((size_t)j * ow + i) * bpp;
            if (bpp == 4) {
                int a0 = p00[3], a1 = p01[3], a2 = p10[3], a3 = p11[3];
                int sum = a0 + a1 + a2 + a3;
                for (int c = 0; c < 3; c++) {
                    if (sum == 0 || sum == 1020) o[c] = (uint8_t)((p00[c] + p01[c] + p10[c] + p11[c]) >> 2);
                    else o[c] = (uint8_t)((p00[c] * a0 + p01[c] * a1 + p10[c] * a2 + p11[c] * a3) / sum);
                }
                if (flags & img_mip_max_alpha) {
                    int m = a0 > a1 ? a0 : a1;
                    if (a2 > m) m = a2;
                    if (a3 > m) m = a3;
                    o[3] = (uint8_t)m;
                } else {
                    o[3] = (uint8_t)(sum >> 2);
                }
            } else {
                for (int c = 0; c < bpp; c++) o[c] = (uint8_t)((p00[c] + p01[c] + p10[c] + p11[c]) >> 2);
            }
        }
    }
}

static void build_chain(uint8_t* chain, int w, int h, int bpp, int flags)
{
    while ((size_t)w * (size_t)h > 1) {
        img_halve_level(chain, w, h, bpp, flags);
        chain += (size_t)w * h * bpp;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

void img_build_mips_rgb(uint8_t* chain, int w, int h) { build_chain(chain, w, h, 3, 0); }

void img_build_mips_rgba(uint8_t* chain, int w, int h) { build_chain(chain, w, h, 4, 0); }

// ---- text headers --------------------------------------------------------------

// Reads one decimal header field, skipping white space and '#' comment lines first.
static int read_field(vfs_file* file, int* value)
{
    char hash[2];
    while (vfs_scanf(file, " %1[#]%*[^\n]", hash) == 1) {
    }
    return vfs_scanf(file, "%d", value) == 1;
}

// Reads width and height, refusing sides the chain arithmetic and the uploads
// cannot take (0, negative, or above img_max_side), and, when want_side is above
// 0, any other size than want_side x want_side (the size read is kept in *w, *h).
static int read_size(vfs_file* file, int* w, int* h, int want_side)
{
    if (!read_field(file, w) || !read_field(file, h)) return 0;
    if (want_side > 0 && (*w != want_side || *h != want_side)) return 0;
    return img_chain_bytes(*w, *h, 4) != 0;
}

// Reads up to n bytes (in blocks the file object takes); the part the file does
// not have is left as zeros. A short body is not an error.
static void read_body(vfs_file* file, uint8_t* buffer, size_t n)
{
    size_t got = 0;
    while (got < n) {
        size_t want = n - got;
        if (want > (1u << 20)) want = 1u << 20;
        int r = vfs_read(file, buffer + got, (int)want);
        if (r <= 0) break;
        got += (size_t)r;
    }
    if (got < n) memset(buffer + got, 0, n - got);
}

// The magic words of the predictive and the PPM pictures.
static bool is_predictive(const char* magic) { return strcmp(magic, "Q6") == 0 || strcmp(magic, "Q7") == 0; }
static bool is_ppm(const char* magic) { return strcmp(magic, "P6") == 0 || strcmp(magic, "P3") == 0; }

// A body of `count` samples is read only when the file could still supply at
// least one byte for each of them (a binary sample is one byte, a text sample
// at least a digit), so a short file never makes a large picture. A body cut
// short within that bound still reads, its missing samples filled.
static bool body_fits(vfs_file* file, size_t count)
{
    return (int64_t)count <= vfs_bytes_left_bound(file);
}

// ---- "Q6" / "Q7" ---------------------------------------------------------------

int img_read_predictive(const char* magic, vfs_file* file, int bpp, uint8_t** pixels, int* w, int* h, int want_side)
{
    int channels;
    if (strcmp(magic, "Q6") == 0) channels = 3;
    else if (strcmp(magic, "Q7") == 0) channels = 4;
    else return 0;
    if (bpp != 3 && bpp != 4) return 0;
    int W = 0, H = 0;
    const int size_ok = read_size(file, &W, &H, want_side);
    *w = W;
    *h = H;
    if (!size_ok) return 0;
    vfs_getc(file);  // the one separator byte after the height
    if (!body_fits(file, (size_t)W * H * channels)) return 0;

    uint8_t* chain = static_cast<uint8_t*>(xmalloc(img_chain_bytes(W, H, bpp)));
    std::vector<uint8_t> residuals((size_t)W * channels);
    size_t stride = (size_t)W * bpp;
    for (int y = 0; y < H; y++) {
        read_body(file, residuals.data(), residuals.size());
        uint8_t* row = chain + (size_t)y * stride;
        for (int x = 0; x < W; x++) {
            uint8_t* o = row + (size_t)x * bpp;
            const uint8_t* r = residuals.data() + (size_t)x * channels;
            for (int c = 0; c < channels && c < bpp; c++) {
                int p;
                if (x == 0 && y == 0) p = 0;
                else if (y == 0) p = o[c - bpp];
                else if (x == 0) p = o[(ptrdiff_t)c - (ptrdiff_t)stride];
                else {
                    p = o[c - bpp] + o[(ptrdiff_t)c - (ptrdiff_t)stride] - o[(ptrdiff_t)c - (ptrdiff_t)stride - bpp];
                    p = p < 0 ? 0 : p > 255 ? 255 : p;
                }
                o[c] = (uint8_t)(p + r[c]);
            }
            if (channels == 3 && bpp == 4) o[3] = 255;
        }
    }
    build_chain(chain, W, H, bpp, 0);
    *pixels = chain;
    *w = W;
    *h = H;
    return 1;
}

// ---- PPM and PGM ---------------------------------------------------------------

// Reads the body of a PPM or PGM of `count` samples into out, scaled to 0..255.
static void read_netpbm_body(vfs_file* file, int binary, int maximum, uint8_t* out, size_t count)
{
    if (binary) {
        read_body(file, out, count);
        if (maximum != 255)
            for (size_t i = 0; i < count; i++) out[i] = (uint8_t)(out[i] * 255 / maximum);
        return;
    }
    bool ended = false;
    for (size_t i = 0; i < count; i++) {
        int v = -1;  // a sample that does not parse
        if (!ended) {
            char hash[2];
            while (vfs_scanf(file, " %1[#]%*[^\n]", hash) == 1) {
            }
            // A sample that does not read ends the body: the byte that stopped it
            // would stop every later sample too, so the rest read as missing.
            if (vfs_scanf(file, "%d", &v) != 1) {
                v = -1;
                ended = true;
            }
        }
        out[i] = (uint8_t)((int64_t)v * 255 / maximum);
    }
}

// Reads width, height and maximum value (and a binary body's one separator
// byte), and checks that the file could supply `channels` samples per pixel.
// Two-byte binary samples (maximum above 255) are not supported.
static int read_netpbm_header(vfs_file* file, int binary, int channels, int want_side, int* w, int* h, int* maximum)
{
    if (!read_size(file, w, h, want_side) || !read_field(file, maximum)) return 0;
    if (*maximum < 1) return 0;
    if (binary && *maximum > 255) return 0;
    if (binary) vfs_getc(file);  // the one separator byte after the maximum value
    return body_fits(file, (size_t)*w * *h * channels);
}

int img_read_ppm(const char* magic, vfs_file* file, uint8_t** pixels, int* w, int* h, int want_side)
{
    int binary;
    if (strcmp(magic, "P6") == 0) binary = 1;
    else if (strcmp(magic, "P3") == 0) binary = 0;
    else return 0;
    int W = 0, H = 0, maximum;
    const int header_ok = read_netpbm_header(file, binary, 3, want_side, &W, &H, &maximum);
    *w = W;
    *h = H;
    if (!header_ok) return 0;
    uint8_t* chain = static_cast<uint8_t*>(xmalloc(img_chain_bytes(W, H, 3)));
    read_netpbm_body(file, binary, maximum, chain, level_bytes(W, H, 3));
    build_chain(chain, W, H, 3, 0);
    *pixels = chain;
    *w = W;
    *h = H;
    return 1;
}

int img_read_pgm(vfs_file* file, uint8_t** pixels, int* w, int* h, int want_side)
{
    char magic[16];
    if (vfs_scanf(file, "%15s", magic) != 1) return 0;
    int binary;
    if (strcmp(magic, "P5") == 0) binary = 1;
    else if (strcmp(magic, "P2") == 0) binary = 0;
    else return 0;
    int W = 0, H = 0, maximum;
    const int header_ok = read_netpbm_header(file, binary, 1, want_side, &W, &H, &maximum);
    *w = W;
    *h = H;
    if (!header_ok) return 0;
    size_t n = level_bytes(W, H, 1);
    uint8_t* grey = static_cast<uint8_t*>(xmalloc(n));
    read_netpbm_body(file, binary, maximum, grey, n);
    *pixels = grey;
    *w = W;
    *h = H;
    return 1;
}

int img_read_rgb_by_magic(vfs_file* file, uint8_t** pixels, int* w, int* h, int want_side)
{
    char magic[16];
    if (vfs_scanf(file, "%15s", magic) != 1) return 0;
    if (is_ppm(magic)) return img_read_ppm(magic, file, pixels, w, h, want_side);
    if (is_predictive(magic)) return img_read_predictive(magic, file, 3, pixels, w, h, want_side);
    return 0;
}

// ---- libpng plumbing -------------------------------------------------------------
//
// libpng reports errors by longjmp back to the setjmp of the function that drives
// it. Those functions (the *_core ones below) and the callbacks hold no C++
// object with a destructor: everything they allocate hangs off a plain job record
// that the caller frees after the jump or the normal return.

static void img_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

static void img_png_warning(png_structp, png_const_charp) {}

// The most bytes libpng may allocate at once, for a chunk or anything else: far
// above any row or text a picture of img_max_side needs. libpng only warns about
// an ancillary chunk longer than its chunk limit and then allocates it anyway,
// so its allocator refuses such a request itself (the chunk is then skipped, or
// the read fails).
constexpr png_alloc_size_t png_allocation_max = 8u << 20;

static png_voidp img_png_malloc(png_structp, png_alloc_size_t size)
{
    return size <= png_allocation_max ? malloc(size) : nullptr;
}

static void img_png_free(png_structp, png_voidp pointer) { free(pointer); }

static void img_png_read_data(png_structp png, png_bytep data, size_t length)
{
    vfs_file* file = static_cast<vfs_file*>(png_get_io_ptr(png));
    while (length > 0) {
        int want = length > (1u << 30) ? 1 << 30 : (int)length;
        int got = vfs_read(file, data, want);
        if (got <= 0) png_error(png, "file ends early");
        data += got;
        length -= (size_t)got;
    }
}

static void img_png_write_data(png_structp png, png_bytep data, size_t length)
{
    vfs_file* file = static_cast<vfs_file*>(png_get_io_ptr(png));
    while (length > 0) {
        int want = length > (1u << 30) ? 1 << 30 : (int)length;
        if (vfs_write(file, data, want) != want) png_error(png, "write failed");
        data += want;
        length -= (size_t)want;
    }
}

static void img_png_flush(png_structp png)
{
    if (vfs_flush(static_cast<vfs_file*>(png_get_io_ptr(png))) != 0) png_error(png, "flush failed");
}

// What one PNG read owns while libpng runs.
struct png_read_job {
    vfs_file* file;
    png_structp png;
    png_infop info;
    png_infop end_info;
    uint8_t* pixels;  // texture: a whole chain of w x h; grey16: w x h samples
    png_bytep* rows;
    char* text;       // texts of the text chunks, concatenated; null when none
    size_t text_length;
    int w, h, bpp;
    int keep_rows;    // grey16: rows kept from the top (the rest decoded, not stored); 0 all
};

// Appends n bytes to the job's text, keeping it NUL-terminated.
static void job_append_text(png_read_job* job, const char* bytes, size_t n)
{
    job->text = static_cast<char*>(xrealloc(job->text, job->text_length + n + 1));
    memcpy(job->text + job->text_length, bytes, n);
    job->text_length += n;
    job->text[job->text_length] = '\0';
}

static void job_take_texts(png_read_job* job, png_infop info)
{
    png_textp texts = nullptr;
    int count = png_get_text(job->png, info, &texts, nullptr);
    if (count > 0 && !job->text) job_append_text(job, "", 0);
    for (int i = 0; i < count; i++) {
        if (texts[i].text) job_append_text(job, texts[i].text, strlen(texts[i].text));
    }
}

// Opens the path, checks the signature and makes the libpng records; 0 when the
// file is missing or not a PNG.
static int job_open(png_read_job* job, const char* path)
{
    memset(job, 0, sizeof *job);
    job->file = vfs_open(path, "rb");
    if (!job->file) return 0;
    uint8_t signature[8];
    if (vfs_read(job->file, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) return 0;
    job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, img_png_error, img_png_warning, nullptr,
                                        img_png_malloc, img_png_free);
    if (!job->png) return 0;
    png_set_user_limits(job->png, img_max_side, img_max_side);
    png_set_chunk_malloc_max(job->png, png_allocation_max);
    job->info = png_create_info_struct(job->png);
    job->end_info = png_create_info_struct(job->png);
    return job->info && job->end_info;
}

static void job_close(png_read_job* job)
{
    if (job->png) png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr,
                                          job->end_info ? &job->end_info : nullptr);
    if (job->file) vfs_close(job->file);
    free(job->rows);
    job->png = nullptr;
    job->file = nullptr;
    job->rows = nullptr;
}

// Reads the header and checks the picture's sides; libpng's own limits apply too.
static int job_read_header(png_read_job* job, int* depth, int* colour)
{
    png_set_read_fn(job->png, job->file, img_png_read_data);
    png_set_sig_bytes(job->png, 8);
    png_read_info(job->png, job->info);
    png_uint_32 w, h;
    int interlace;
    png_get_IHDR(job->png, job->info, &w, &h, depth, colour, &interlace, nullptr, nullptr);
    if (w < 1 || h < 1 || w > (png_uint_32)img_max_side || h > (png_uint_32)img_max_side) return 0;
    // The image data still to come is deflated: refuse a picture larger than the
    // rest of the file could decode to before anything is allocated for it.
    const int64_t data = (int64_t)h * (int64_t)png_get_rowbytes(job->png, job->info);
    if (data > vfs_bytes_left_bound(job->file) * gz_max_expansion) return 0;
    job->w = (int)w;
    job->h = (int)h;
    return 1;
}

static int png_read_texture_core(png_read_job* job)
{
    png_structp png = job->png;
    if (setjmp(png_jmpbuf(png))) return 0;
    int depth, colour;
    if (!job_read_header(job, &depth, &colour)) return 0;
    int transparency = png_get_valid(png, job->info, PNG_INFO_tRNS) != 0;
    job->bpp = (colour & PNG_COLOR_MASK_ALPHA) || transparency ? 4 : 3;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
    size_t row_bytes = (size_t)job->w * job->bpp;
    if (png_get_channels(png, job->info) != job->bpp || png_get_rowbytes(png, job->info) != row_bytes) return 0;
    job_take_texts(job, job->info);

    job->pixels = static_cast<uint8_t*>(xmalloc(img_chain_bytes(job->w, job->h, job->bpp)));
    job->rows = static_cast<png_bytep*>(xmalloc(sizeof(png_bytep) * (size_t)job->h));
    for (int y = 0; y < job->h; y++) job->rows[y] = job->pixels + (size_t)y * row_bytes;
    png_read_image(png, job->rows);
    png_read_end(png, job->end_info);
    job_take_texts(job, job->end_info);
    return 1;
}

static int png_read_grey16_core(png_read_job* job)
{
    png_structp png = job->png;
    if (setjmp(png_jmpbuf(png))) return 0;
    int depth, colour;
    if (!job_read_header(job, &depth, &colour)) return 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16) png_set_swap(png);
    // Palette expansion may add alpha from a transparency chunk: strip it too.
    png_set_strip_alpha(png);
    if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
    int out_depth = png_get_bit_depth(png, job->info);
    size_t row_bytes = (size_t)job->w * (out_depth == 16 ? 2 : 1);
    if (png_get_channels(png, job->info) != 1 || (out_depth != 8 && out_depth != 16) ||
        png_get_rowbytes(png, job->info) != row_bytes)
        return 0;

    // Only the rows the caller keeps are stored; the others go through one
    // scratch row, so the buffer never outgrows what the caller can use.
    const int kept = job->keep_rows > 0 && job->keep_rows < job->h ? job->keep_rows : job->h;
    size_t row_samples = (size_t)job->w * 2;  // bytes of one output row
    job->pixels = static_cast<uint8_t*>(xmalloc(row_samples * ((size_t)kept + 1)));
    uint8_t* scratch = job->pixels + row_samples * (size_t)kept;
    for (int pass = 0; pass < passes; pass++) {
        // Without interlacing the rows after the kept ones are not needed at all.
        const int rows = passes == 1 ? kept : job->h;
        for (int y = 0; y < rows; y++)
            png_read_row(png, y < kept ? job->pixels + (size_t)y * row_samples : scratch, nullptr);
    }
    if (kept == job->h) png_read_end(png, nullptr);
    job->h = kept;
    job->bpp = out_depth;
    return 1;
}

// ---- PNG readers ------------------------------------------------------------------

// Copies the levels of a picture that carries its own mip levels below its base
// into a new chain; null when a level would lie outside the picture.
static uint8_t* custom_chain(const uint8_t* picture, int W, int H, int bpp, int base_h)
{
    struct rect { int x, y, w, h; };
    std::vector<rect> levels;
    rect r{0, 0, W, base_h};
    for (;;) {
        if (r.x + r.w > W || r.y + r.h > H) return nullptr;
        levels.push_back(r);
        if (r.w == 1 && r.h == 1) break;
        rect next{r.x, r.y + r.h, r.w > 1 ? r.w / 2 : 1, r.h > 1 ? r.h / 2 : 1};
        if (r.y + r.h >= H) {
            next.x = r.x + r.w;
            next.y = r.y;
        }
        r = next;
    }
    uint8_t* chain = static_cast<uint8_t*>(xmalloc(img_chain_bytes(W, base_h, bpp)));
    uint8_t* out = chain;
    for (const rect& l : levels) {
        for (int y = 0; y < l.h; y++) {
            memcpy(out, picture + ((size_t)(l.y + y) * W + l.x) * bpp, (size_t)l.w * bpp);
            out += (size_t)l.w * bpp;
        }
    }
    return chain;
}

// Appends the side file path + ".info", when it exists, to the job's text: its
// first img_side_file_bound bytes, so a huge (or endlessly inflating) one costs
// no more than that.
static void take_side_file(png_read_job* job, const char* path)
{
    std::string name = std::string(path) + ".info";
    vfs_file* side = vfs_open_bounded(name.c_str(), img_side_file_bound);
    if (!side) return;
    if (!job->text) job_append_text(job, "", 0);
    char block[4096];
    int got;
    while ((got = vfs_read(side, block, (int)sizeof block)) > 0) job_append_text(job, block, (size_t)got);
    vfs_close(side);
}

int img_png_read_texture(const char* path, uint8_t** pixels, int* w, int* h, int* bpp, char** text)
{
    png_read_job job;
    int ok = job_open(&job, path) && png_read_texture_core(&job);
    job_close(&job);
    if (!ok) {
        free(job.pixels);
        free(job.text);
        return 0;
    }
    take_side_file(&job, path);

    int W = job.w, H = job.h, b = job.bpp;
    uint8_t* chain = job.pixels;
    int flags = job.text && strstr(job.text, "[mip_max_alpha]") ? img_mip_max_alpha : 0;
    bool built = false;
    if (job.text && strstr(job.text, "[mip_custom]")) {
        uint8_t* custom = (2 * H) % 3 == 0 ? custom_chain(chain, W, H, b, 2 * H / 3) : nullptr;
        if (custom) {
            free(chain);
            chain = custom;
            H = 2 * H / 3;
            built = true;
        } else {
            char message[1024];
            snprintf(message, sizeof message, "Warning: Invalid height for custom MIP map in '%.950s'", path);
            console_message(message);
        }
    }
    if (!built) build_chain(chain, W, H, b, flags);
    *pixels = chain;
    *w = W;
    *h = H;
    *bpp = b;
    if (text) *text = job.text;
    else free(job.text);
    return 1;
}

int img_png_read_grey16(const char* path, uint16_t** samples, int* w, int* h, int keep_rows)
{
    png_read_job job;
    int ok = job_open(&job, path);
    job.keep_rows = keep_rows;
    ok = ok && png_read_grey16_core(&job);
    job_close(&job);
    free(job.text);
    if (!ok) {
        free(job.pixels);
        return 0;
    }
    uint16_t* out = reinterpret_cast<uint16_t*>(job.pixels);
    if (job.bpp == 8) {
        // Widen each row in place from its end: sample x lands on bytes 2x, 2x + 1.
        for (int y = 0; y < job.h; y++) {
            uint8_t* bytes = job.pixels + (size_t)y * job.w * 2;
            uint16_t* row = out + (size_t)y * job.w;
            for (int x = job.w - 1; x >= 0; x--) row[x] = (uint16_t)(bytes[x] * 257);
        }
    }
    *samples = out;
    *w = job.w;
    *h = job.h;
    return 1;
}

int img_load_rgba(const char* path, uint8_t** pixels, int* w, int* h)
{
    img_picture p;
    if (!img_load_picture(path, img_kind_predictive | img_kind_png, &p, nullptr)) return 0;
    free(p.text);
    // Callers build the RGBA chain in place after level 0, so the buffer has
    // room for all of it; every level is widened, so none is left undefined.
    *pixels = p.bpp == 3 ? img_widen_rgba(p.pixels, p.w, p.h) : p.pixels;
    *w = p.w;
    *h = p.h;
    return 1;
}

// ---- any picture by its magic word ---------------------------------------------------

vfs_file* img_open_picture(const char* path, char magic[16], int* missing)
{
    if (missing) *missing = 0;
    vfs_file* file = vfs_open(path, "rb");
    if (!file) {
        if (missing) *missing = 1;
        return nullptr;
    }
    if (vfs_scanf(file, "%15s", magic) != 1) {
        vfs_close(file);
        return nullptr;
    }
    return file;
}

int img_read_picture(const char* path, vfs_file* file, const char* magic, int kinds, img_picture* out)
{
    memset(out, 0, sizeof *out);
    int ok = 0;
    if (is_predictive(magic)) {
        out->kind = img_kind_predictive;
        out->bpp = magic[1] == '7' ? 4 : 3;
        ok = (kinds & img_kind_predictive) && img_read_predictive(magic, file, out->bpp, &out->pixels, &out->w, &out->h);
        vfs_close(file);
    } else if (is_ppm(magic)) {
        out->kind = img_kind_ppm;
        out->bpp = 3;
        ok = (kinds & img_kind_ppm) && img_read_ppm(magic, file, &out->pixels, &out->w, &out->h);
        vfs_close(file);
    } else {
        out->kind = img_kind_png;
        vfs_close(file);
        ok = (kinds & img_kind_png) && img_png_read_texture(path, &out->pixels, &out->w, &out->h, &out->bpp, &out->text);
    }
    return ok;
}

int img_load_picture(const char* path, int kinds, img_picture* out, int* missing)
{
    char magic[16];
    vfs_file* file = img_open_picture(path, magic, missing);
    return file && img_read_picture(path, file, magic, kinds, out);
}

uint8_t* img_widen_rgba(uint8_t* rgb, int w, int h)
{
    const size_t count = img_chain_bytes(w, h, 3) / 3;
    uint8_t* rgba = static_cast<uint8_t*>(xmalloc(count * 4));
    for (size_t i = 0; i < count; i++) {
        memcpy(rgba + 4 * i, rgb + 3 * i, 3);
        rgba[4 * i + 3] = 255;
    }
    free(rgb);
    return rgba;
}

// ---- PNG writers ------------------------------------------------------------------

// What one PNG write owns while libpng runs.
struct png_write_job {
    vfs_file* file;
    png_structp png;
    png_infop info;
    png_bytep* rows;
    int w, h, depth, colour;
};

static int png_write_core(png_write_job* job)
{
    png_structp png = job->png;
    if (setjmp(png_jmpbuf(png))) return 0;
    png_set_write_fn(png, job->file, img_png_write_data, img_png_flush);
    png_set_IHDR(png, job->info, (png_uint_32)job->w, (png_uint_32)job->h, job->depth, job->colour,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, job->info);
    // Samples come as little-endian words; PNG stores them big-endian.
    if (job->depth == 16) png_set_swap(png);
    png_write_image(png, job->rows);
    png_write_end(png, nullptr);
    return 1;
}

// Writes the rows (top first) as a PNG of the given depth and colour type.
static int png_write(const char* path, png_bytep* rows, int w, int h, int depth, int colour)
{
    png_write_job job{};
    job.rows = rows;
    job.w = w;
    job.h = h;
    job.depth = depth;
    job.colour = colour;
    job.file = vfs_open(path, "wb");
    if (!job.file) return 0;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, img_png_error, img_png_warning);
    if (job.png) job.info = png_create_info_struct(job.png);
    int ok = job.png && job.info && png_write_core(&job);
    if (job.png) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    if (ok && vfs_flush(job.file) != 0) ok = 0;
    vfs_close(job.file);
    return ok;
}

int img_png_write_grey16(const char* path, const uint16_t* samples, int w, int h)
{
    if (!samples || !level_bytes(w, h, 2)) return 0;
    std::vector<png_bytep> rows((size_t)h);
    // libpng copies each row before transforming it, so the samples stay untouched.
    for (int y = 0; y < h; y++)
        rows[(size_t)y] = reinterpret_cast<png_bytep>(const_cast<uint16_t*>(samples + (size_t)y * w));
    return png_write(path, rows.data(), w, h, 16, PNG_COLOR_TYPE_GRAY);
}

int img_png_write_rgb(const char* path, const uint8_t* pixels, int w, int h)
{
    if (!pixels || !level_bytes(w, h, 3)) return 0;
    std::vector<png_bytep> rows((size_t)h);
    // The buffer's first row is the picture's bottom row.
    for (int y = 0; y < h; y++)
        rows[(size_t)y] = const_cast<png_bytep>(pixels + (size_t)(h - 1 - y) * w * 3);
    return png_write(path, rows.data(), w, h, 8, PNG_COLOR_TYPE_RGB);
}
