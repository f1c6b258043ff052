// The fonts: "font.png" (the printable characters "!" to "~" of DejaVu Sans,
// white with their coverage as alpha) and the race-number digits "numbers.png"
// and "numbers-condensed.png" (DejaVu Sans Bold, black with coverage as alpha),
// rasterised with FreeType. Glyph cells are marked by single pixels of a marker
// colour that no glyph or cell pixel has: the top-left pixel, the first pixel of
// every cell in its row's top line, and column 0 of every row's top line. A
// row's last cell runs to the picture's edge and is never given to a character,
// so every row ends with a closing marker after its last glyph cell.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datagen.h"

constexpr uint8_t marker[4] = {255, 0, 255, 255};

// The main font: three rows of 64 pixels in 1024 x 256 (the fourth stripe is
// closed off by its row marker and left empty).
constexpr int main_width = 1024, main_height = 256, main_row = 64, main_rows = 3;
// The digits: one row of 128 pixels in 512 x 128.
constexpr int digit_width = 512, digit_height = 128;
// Digit glyphs are drawn tall, as on a number plate, and the normal and the
// condensed set differ in width only: three normal digits (cells 49-51 pixels)
// are too wide for a 128-pixel plate, three condensed ones (at most 42) fit.
constexpr int digit_pixel_height = 120;
constexpr int normal_advance = 50, condensed_advance = 40;

[[noreturn]] static void fail(const std::string& what)
{
    fprintf(stderr, "datagen: fonts: %s\n", what.c_str());
    exit(1);
}

struct font_picture {
    int w, h;
    std::vector<uint8_t> px;  // RGBA, rows from the top

    font_picture(int w_, int h_, const uint8_t fill[4]) : w(w_), h(h_), px((size_t)w_ * h_ * 4)
    {
        for (size_t i = 0; i < px.size(); i += 4)
            for (int c = 0; c < 4; c++) px[i + c] = fill[c];
    }
    uint8_t* at(int x, int y) { return px.data() + 4 * ((size_t)y * (size_t)w + (size_t)x); }
    void mark(int x, int y)
    {
        for (int c = 0; c < 4; c++) at(x, y)[c] = marker[c];
    }
};

struct face {
    FT_Library lib = nullptr;
    FT_Face f = nullptr;

    explicit face(const char* path)
    {
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path, 0, &f)) fail(std::string("can't open ") + path);
    }
    ~face()
    {
        FT_Done_Face(f);
        FT_Done_FreeType(lib);
    }
    void size(int x, int y)
    {
        if (FT_Set_Pixel_Sizes(f, (FT_UInt)x, (FT_UInt)y)) fail("can't set the pixel size");
    }
    // Renders a character; its advance in whole pixels.
    int load(unsigned char c)
    {
        if (FT_Load_Char(f, c, FT_LOAD_RENDER)) fail(std::string("can't render '") + (char)c + "'");
        if (f->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) fail("unexpected bitmap mode");
        return (int)((f->glyph->advance.x + 32) >> 6);
    }
    // The glyph just loaded, as coverage in the alpha of the cell [cx, cx + cw)
    // x [top, bottom), pen at (pen_x, baseline); ink outside the cell is cut off.
    void draw(font_picture& p, int cx, int cw, int top, int bottom, int pen_x, int baseline)
    {
        const FT_Bitmap& bm = f->glyph->bitmap;
        const int x0 = pen_x + f->glyph->bitmap_left, y0 = baseline - f->glyph->bitmap_top;
        for (int j = 0; j < (int)bm.rows; j++) {
            const int y = y0 + j;
            if (y < top || y >= bottom) continue;
            for (int i = 0; i < (int)bm.width; i++) {
                const int x = x0 + i;
                if (x < cx || x >= cx + cw) continue;
                p.at(x, y)[3] = bm.buffer[j * bm.pitch + i];
            }
        }
    }
    // The highest ink above and the lowest below the baseline over the characters.
    void ink_extent(const std::string& chars, int* above, int* below)
    {
        *above = *below = 0;
        for (unsigned char c : chars) {
            load(c);
            const int t = f->glyph->bitmap_top, b = (int)f->glyph->bitmap.rows - t;
            if (t > *above) *above = t;
            if (b > *below) *below = b;
        }
    }
};

// Splits the widths, in order, into three runs so that the widest run is as
// narrow as it can be; returns its width, and where runs 2 and 3 start.
static int widest_of_three(const std::vector<int>& w, size_t* cut1, size_t* cut2)
{
    std::vector<int> sum(w.size() + 1, 0);
    for (size_t i = 0; i < w.size(); i++) sum[i + 1] = sum[i] + w[i];
    int best = -1;
    for (size_t a = 1; a < w.size(); a++)
        for (size_t b = a + 1; b < w.size(); b++) {
            int widest = std::max(sum[a], std::max(sum[b] - sum[a], sum[w.size()] - sum[b]));
            if (best < 0 || widest < best) {
                best = widest;
                *cut1 = a;
                *cut2 = b;
            }
        }
    return best;
}

static void main_font(const char* path)
{
    std::string chars;
    for (int c = '!'; c <= '~'; c++) chars += (char)c;
    face ft(path);
    // The largest size whose ink fits a row (below its marker line) and whose
    // cells fit three rows, each before its closing marker at the last column.
    int size = 0, baseline = 0;
    std::vector<int> advances;
    size_t cut[2] = {0, 0};
    for (int s = main_row; s > 8 && !size; s--) {
        ft.size(s, s);
        int above, below;
        ft.ink_extent(chars, &above, &below);
        if (above + below > main_row - 1) continue;
        advances.clear();
        for (unsigned char c : chars) advances.push_back(ft.load(c));
        if (widest_of_three(advances, &cut[0], &cut[1]) > main_width - 1) continue;
        size = s;
        baseline = 1 + (main_row - 1 - above - below) / 2 + above;
    }
    if (!size) fail("the main font fits no size");

    const uint8_t clear[4] = {255, 255, 255, 0};
    font_picture p(main_width, main_height, clear);
    const size_t starts[main_rows + 1] = {0, cut[0], cut[1], chars.size()};
    for (int row = 0; row < main_rows; row++) {
        const int top = row * main_row;
        const size_t first = starts[row], n = starts[row + 1] - first;
        int used = 0;
        for (size_t i = 0; i < n; i++) used += advances[first + i];
        // The row's leftover is spread over its cells, half of each share on
        // either side of the glyph.
        const int leftover = main_width - 1 - used;
        int x = 0;
        for (size_t i = 0; i < n; i++) {
            const int extra = (int)((int64_t)leftover * (int64_t)(i + 1) / (int64_t)n -
                                    (int64_t)leftover * (int64_t)i / (int64_t)n);
            const int cw = advances[first + i] + extra;
            ft.load((unsigned char)chars[first + i]);
            ft.draw(p, x, cw, top + 1, top + main_row, x + extra / 2, top + baseline);
            p.mark(x, top);
            x += cw;
        }
        p.mark(x, top);  // closing marker, the last column
    }
    p.mark(0, main_rows * main_row);  // closes the last row
    datagen_add("font.png", datagen_png(p.w, p.h, 4, p.px.data()));
}

static void digit_font(const char* path, int advance, const char* name)
{
    face ft(path);
    // The narrowest width whose digits advance by the wanted amount.
    int size = 0;
    for (int s = 8; s < 4 * digit_pixel_height && !size; s++) {
        ft.size(s, digit_pixel_height);
        if (ft.load('0') == advance) size = s;
    }
    if (!size) fail(std::string("no size gives digits ") + std::to_string(advance) + " pixels wide");
    int above, below;
    ft.size(size, digit_pixel_height);
    ft.ink_extent("0123456789", &above, &below);
    if (above + below > digit_height - 1) fail("digits too tall");
    const int baseline = 1 + (digit_height - 1 - above - below) / 2 + above;

    const uint8_t clear[4] = {0, 0, 0, 0};
    font_picture p(digit_width, digit_height, clear);
    int x = 0;
    for (char c = '0'; c <= '9'; c++) {
        const int cw = ft.load((unsigned char)c);
        ft.draw(p, x, cw, 1, digit_height, x, baseline);
        p.mark(x, 0);
        x += cw;
    }
    if (x >= digit_width) fail("digits too wide for the picture");
    p.mark(x, 0);  // closing marker after the tenth cell
    datagen_add(name, datagen_png(p.w, p.h, 4, p.px.data()));
}

void datagen_fonts()
{
    main_font(CORVALE_FONT_REGULAR);
    digit_font(CORVALE_FONT_BOLD, normal_advance, "numbers.png");
    digit_font(CORVALE_FONT_BOLD, condensed_advance, "numbers-condensed.png");
}

std::vector<uint8_t> datagen_text_coverage(const char* text, int pixel_height, int* width, int* height)
{
    face ft(CORVALE_FONT_BOLD);
    ft.size(pixel_height, pixel_height);
    int above, below;
    ft.ink_extent(text, &above, &below);
    int w = 0;
    for (const char* c = text; *c; c++) w += ft.load((unsigned char)*c);
    w += 2;
    const int h = above + below;
    const uint8_t clear[4] = {0, 0, 0, 0};
    font_picture p(w, h, clear);
    int pen = 1;
    for (const char* c = text; *c; c++) {
        const int advance = ft.load((unsigned char)*c);
        ft.draw(p, 0, w, 0, h, pen, above);
        pen += advance;
    }
    std::vector<uint8_t> out((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) out[(size_t)y * w + x] = p.at(x, y)[3];
    *width = w;
    *height = h;
    return out;
}
