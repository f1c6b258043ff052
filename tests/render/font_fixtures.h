// Font pictures for the font tests: small RGBA or RGB pictures with marker
// pixels, written as PNG files that font_load reads by their plain path.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/font.h"
#include "resources/util.h"
#include "shell/console.h"

namespace fixtures {

// A picture being drawn: channels 3 or 4, rows from the top.
struct font_picture {
    int w, h, channels;
    std::vector<uint8_t> px;

    font_picture(int w_, int h_, int channels_, std::vector<uint8_t> fill)
        : w(w_), h(h_), channels(channels_), px((size_t)w_ * h_ * channels_)
    {
        for (size_t i = 0; i < px.size(); i++) px[i] = fill[i % (size_t)channels];
    }
    uint8_t* at(int x, int y) { return px.data() + ((size_t)y * w + x) * channels; }
    void set(int x, int y, std::vector<uint8_t> v) { memcpy(at(x, y), v.data(), (size_t)channels); }

    // Writes the picture as an 8-bit RGB or RGBA PNG.
    void write(const std::string& path) const
    {
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = (png_uint_32)w;
        image.height = (png_uint_32)h;
        image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr)) << path;
    }
};

// A digit font of one row `h` high whose cells have the given widths, with the
// closing marker after the last and a tail cell to the edge; the glyph pixels
// (below the marker line) are filled with `ink`, the rest is clear black.
inline font_picture digit_picture(int w, int h, const std::vector<int>& cells, std::vector<uint8_t> ink,
                                  std::vector<uint8_t> marker = {255, 0, 255, 255})
{
    font_picture p(w, h, 4, {0, 0, 0, 0});
    int x = 0;
    for (int cw : cells) {
        for (int j = 1; j < h; j++)
            for (int i = 0; i < cw; i++) p.set(x + i, j, ink);
        p.set(x, 0, marker);
        x += cw;
    }
    p.set(x, 0, marker);
    return p;
}

// The console lines written since `from`.
inline std::vector<std::string> console_since(int from)
{
    std::vector<std::string> out;
    for (int i = from; i < message_ring.write_index; i++) out.push_back(message_ring.lines[i]);
    return out;
}

}  // namespace fixtures
