// Picture fixtures for the image tests: source pictures written as PNM at run
// time, other programs (ImageMagick, netpbm, the Q encoder) run on them, and
// ImageMagick's reading of a file as the reference pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/vfs.h"
#include "support/testutil.h"

namespace fixtures {

// A picture with 16-bit channels (so stripping to 8 bits is visible).
struct picture16 {
    int w, h, channels;
    std::vector<uint16_t> v;  // w * h * channels, rows from the top
};

// Deterministic, busy content: gradients that wrap, so neighbours differ widely
// and the predictive coder's clamps are exercised; alpha has 0, 65535 and
// in-between values.
inline picture16 make_picture(int w, int h, int channels)
{
    picture16 p{w, h, channels, {}};
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint16_t c[4] = {(uint16_t)(x * 5003 + y * 17), (uint16_t)(y * 9001 + x * 3),
                             (uint16_t)(x * y * 4111 + 123),
                             (uint16_t)((x + y) % 5 == 0 ? 0 : (x + y) % 5 == 1 ? 65535 : x * y * 2000 + 777)};
            if (channels == 1) p.v.push_back(c[0]);
            else for (int i = 0; i < channels; i++) p.v.push_back(c[i]);
        }
    }
    return p;
}

// Writes channels [first, first + count) of a picture as binary PNM ("P5" or
// "P6") with the given maximum value (samples scaled from 16 bits).
inline void write_pnm(const std::string& path, const picture16& p, int first, int count, int maximum)
{
    std::string out = (count == 1 ? "P5\n" : "P6\n") + std::to_string(p.w) + " " + std::to_string(p.h) + "\n" +
                      std::to_string(maximum) + "\n";
    for (size_t i = 0; i < (size_t)p.w * p.h; i++) {
        for (int c = first; c < first + count; c++) {
            uint32_t v = (uint32_t)p.v[i * p.channels + c] * (uint32_t)maximum / 65535u;
            if (maximum > 255) out += (char)(v >> 8);
            out += (char)v;
        }
    }
    testutil::write_file(path, out);
}

// Runs a program and fails the test when it does not succeed.
inline void run(const std::vector<std::string>& argv, const std::string& stdout_to = "")
{
    testutil::child_result r = testutil::run_program(argv);
    ASSERT_EQ(r.exit_status, 0) << argv[0] << " failed: " << r.err;
    if (!stdout_to.empty()) testutil::write_file(stdout_to, r.out);
}

// ImageMagick's reading of a picture as 16-bit RGBA (alpha 65535 when it has
// none), w * h * 4 values.
inline std::vector<uint16_t> reference_rgba16(const std::string& path, int w, int h)
{
    testutil::child_result r =
        testutil::run_program({"convert", path, "-depth", "16", "-endian", "MSB", "rgba:-"});
    std::vector<uint16_t> v;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.size(), (size_t)w * h * 8) << path;
    for (size_t i = 0; i + 1 < r.out.size(); i += 2)
        v.push_back((uint16_t)((uint8_t)r.out[i] << 8 | (uint8_t)r.out[i + 1]));
    return v;
}

// The program that writes "Q6"/"Q7" pictures.
inline std::string qencode() { return std::string(CORVALE_BINARY_DIR) + "/qencode"; }

// The levels after level 0 that the chain builder makes from a copy of level 0.
inline std::vector<uint8_t> rebuilt_chain(const uint8_t* chain, int w, int h, int bpp)
{
    std::vector<uint8_t> copy(img_chain_bytes(w, h, bpp));
    memcpy(copy.data(), chain, (size_t)w * h * bpp);
    if (bpp == 3) img_build_mips_rgb(copy.data(), w, h);
    else img_build_mips_rgba(copy.data(), w, h);
    return copy;
}

// A reader's result, copied out of its buffer (which is freed).
struct decoded {
    int ok = 0;
    int w = 0, h = 0, bpp = 0;
    std::vector<uint8_t> pixels;  // the whole chain, or level 0 where noted
    std::string text;
    bool has_text = false;
};

inline decoded take(int ok, uint8_t* pixels, int w, int h, int bpp, bool chain)
{
    decoded d;
    d.ok = ok;
    if (!ok) return d;
    d.w = w;
    d.h = h;
    d.bpp = bpp;
    size_t n = chain ? img_chain_bytes(w, h, bpp) : (size_t)w * h * bpp;
    d.pixels.assign(pixels, pixels + n);
    free(pixels);
    return d;
}

// img_read_rgb_by_magic on a real path (whole chain).
inline decoded read_rgb(const std::string& path)
{
    vfs_file* f = vfs_open(path.c_str(), "rb");
    if (!f) return {};
    uint8_t* p = nullptr;
    int w = 0, h = 0;
    int ok = img_read_rgb_by_magic(f, &p, &w, &h);
    vfs_close(f);
    return take(ok, p, w, h, 3, true);
}

// img_read_pgm on a real path (level 0).
inline decoded read_pgm(const std::string& path)
{
    vfs_file* f = vfs_open(path.c_str(), "rb");
    if (!f) return {};
    uint8_t* p = nullptr;
    int w = 0, h = 0;
    int ok = img_read_pgm(f, &p, &w, &h);
    vfs_close(f);
    return take(ok, p, w, h, 1, false);
}

// The magic read as the callers do, then img_read_predictive (whole chain).
inline decoded read_predictive(const std::string& path, int bpp)
{
    vfs_file* f = vfs_open(path.c_str(), "rb");
    if (!f) return {};
    char magic[16] = "";
    uint8_t* p = nullptr;
    int w = 0, h = 0;
    int ok = vfs_scanf(f, "%15s", magic) == 1 && img_read_predictive(magic, f, bpp, &p, &w, &h);
    vfs_close(f);
    return take(ok, p, w, h, bpp, true);
}

// img_png_read_texture (whole chain and text).
inline decoded read_png(const std::string& path)
{
    uint8_t* p = nullptr;
    int w = 0, h = 0, bpp = 0;
    char* text = nullptr;
    int ok = img_png_read_texture(path.c_str(), &p, &w, &h, &bpp, &text);
    decoded d = take(ok, p, w, h, bpp, true);
    if (text) {
        d.text = text;
        d.has_text = true;
        free(text);
    }
    return d;
}

// img_load_rgba (level 0 only: the buffer holds a chain or not, by source).
inline decoded load_rgba(const std::string& path)
{
    uint8_t* p = nullptr;
    int w = 0, h = 0;
    int ok = img_load_rgba(path.c_str(), &p, &w, &h);
    return take(ok, p, w, h, 4, false);
}

}  // namespace fixtures
