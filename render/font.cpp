// Fonts and text: loading the marked font pictures, drawing text with its colour
// escapes in batches of glyph quads, measuring it, and rendering race numbers
// into pictures and textures for the number plates.
#include "render/font.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "resources/image.h"
#include "resources/tex.h"
#include "resources/util.h"

font font_main;
font font_numbers;
font font_numbers_condensed;

void (*text_batch_sink)(int, const float*, const float*, const unsigned*, const float*) = text_flush;

static constexpr float missing_advance = 2.0f / 3.0f;
static constexpr unsigned char esc = 27;

// ---- loading ------------------------------------------------------------------

// The picture being scanned and its marker colour (a copy: the markers are
// cleared in place).
struct font_scan {
    uint8_t* px;
    int w, h;
    uint8_t marker[4];

    bool is_marker(int x, int y) const { return memcmp(px + 4 * ((size_t)y * (size_t)w + (size_t)x), marker, 4) == 0; }
    // The first marker x from `from` on in row y, or the width.
    int next_x(int y, int from) const
    {
        int x = from;
        while (x < w && !is_marker(x, y)) x++;
        return x;
    }
    // The first marker y below y0 in column 0, or the height.
    int next_y(int y0) const
    {
        int y = y0 + 1;
        while (y < h && !is_marker(0, y)) y++;
        return y;
    }
};

static void font_clear(font* f)
{
    memset(f, 0, sizeof *f);
    for (float& a : f->advance) a = missing_advance;
}

static void clear_pixel(uint8_t* p)
{
    p[0] = p[1] = p[2] = 255;
    p[3] = 0;
}

// Turns every marker of the cell rows into transparent white, the top-left
// pixel (the reference colour) last.
static void clear_markers(const font_scan& s)
{
    for (int y = 0; y < s.h; y++) {
        if (y > 0 && !s.is_marker(0, y)) continue;
        for (int x = 1; x < s.w; x++)
            if (s.is_marker(x, y)) clear_pixel(s.px + 4 * ((size_t)y * (size_t)s.w + (size_t)x));
        if (y > 0) clear_pixel(s.px + 4 * (size_t)y * (size_t)s.w);
    }
    clear_pixel(s.px);
}

void font_load(font* f, const char* name, const char* characters)
{
    font_clear(f);
    font_scan s;
    if (!name || !img_load_rgba(name, &s.px, &s.w, &s.h)) {
        console_printf("Can't open font '%.512s'", name ? name : "");
        return;
    }
    memcpy(s.marker, s.px, 4);

    // A row's last cell runs to the picture's edge and is never given out: a
    // character that would get it starts the next row (the rows wrap to the top).
    int y0 = 0, y1 = s.next_y(0);
    int x0 = 0, x1 = s.next_x(0, 1);
    for (const unsigned char* c = (const unsigned char*)(characters ? characters : ""); *c; c++) {
        if (x1 == s.w) {
            y0 = y1 == s.h ? 0 : y1;
            x0 = 0;
            x1 = s.next_x(y0, 1);
            y1 = s.next_y(y0);
        }
        float* box = f->boxes[*c];
        box[0] = (float)x0 / (float)s.w;
        box[1] = (float)y0 / (float)s.h;
        box[2] = (float)x1 / (float)s.w;
        box[3] = (float)y1 / (float)s.h;
        f->advance[*c] = (float)(x1 - x0) / (float)(y1 - y0);
        x0 = x1;
        x1 = s.next_x(y0, x1 + 1);
    }
    f->advance[(unsigned char)' '] = f->advance[(unsigned char)'-'];

    clear_markers(s);
    img_build_mips_rgba(s.px, s.w, s.h);
    f->pixels = s.px;
    f->width = s.w;
    f->height = s.h;
}

void font_load_all()
{
    char printable[95];
    for (int i = 0; i < 94; i++) printable[i] = (char)('!' + i);
    printable[94] = 0;
    font_load(&font_main, "@font.png", printable);
    if (font_main.pixels) {
        font_main.texture = tex_create_mipmapped(font_main.pixels, font_main.width, font_main.height, 4);
        free(font_main.pixels);
        font_main.pixels = nullptr;
    }
    font_load(&font_numbers, "@numbers.png", "0123456789");
    font_load(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
}

// ---- escapes ------------------------------------------------------------------

constexpr int max_sgr_numbers = 64;

// An escape sequence read from its ESC: the numbers of a "[" sequence (count -1
// for a bare ESC, whose sequence is not interpreted) and its final byte.
struct escape {
    long numbers[max_sgr_numbers];
    int count;
    unsigned char final;
};

// Reads the sequence that starts at p (an ESC) and returns the byte after its
// final byte, or null when the text ends inside it.
static const unsigned char* read_escape(const unsigned char* p, escape* e)
{
    p++;
    e->count = -1;
    if (*p == '[') {
        p++;
        e->count = 0;
        while (e->count < max_sgr_numbers) {
            char* end;
            long n = strtol((const char*)p, &end, 10);
            if ((const unsigned char*)end == p) break;
            e->numbers[e->count++] = n;
            p = (const unsigned char*)end;
            if (*p != ';') break;
            p++;
        }
    }
    // The final byte is the first in "@".."~"; anything else before it is skipped.
    while (*p && (*p < 0x40 || *p > 0x7e)) p++;
    if (!*p) return nullptr;
    e->final = *p;
    return p + 1;
}

// Applies a select-graphic-rendition sequence to the attribute state.
static int apply_sgr(int state, const escape& e)
{
    if (e.count < 0 || e.final != 'm') return state;
    if (e.count == 0) return text_default_colour;
    for (int i = 0; i < e.count; i++) {
        long n = e.numbers[i];
        if (n == 0) state = text_default_colour;
        else if (n == 1) state |= text_bright;
        else if (n == 22) state &= ~text_bright;
        else if (n >= 30 && n <= 37 && !(state & text_background_codes)) state = (state & text_bright) | (int)(n - 30);
        else if (n >= 40 && n <= 47 && (state & text_background_codes)) state = (state & text_bright) | (int)(n - 40);
    }
    return state;
}

// The next byte of the text that is not part of an escape sequence, or 0 at its
// end or when it ends inside a sequence. The sequences passed on the way are
// applied to *state when it is given.
static unsigned char next_byte(const unsigned char** p, int* state)
{
    while (**p == esc) {
        escape e;
        *p = read_escape(*p, &e);
        if (!*p) return 0;
        if (state) *state = apply_sgr(*state, e);
    }
    unsigned char ch = **p;
    if (ch) (*p)++;
    return ch;
}

// The pen after a TAB: the next multiple of eight spaces.
static float tab_stop(float x, float space)
{
    float s = 8 * space;
    if (!(s > 0)) return x;
    return s * (std::floor(x / s) + 1);
}

// ---- drawing ------------------------------------------------------------------

// Palette entry: bright * 8 + colour (bit 0 red, bit 1 green, bit 2 blue).
static void palette_colour(int index, float out[3])
{
    float level = (index & text_bright) ? 1.0f : 0.75f;
    for (int i = 0; i < 3; i++) out[i] = (index & (1 << i)) ? level : 0.0f;
}

static bool all_blank(const unsigned char* p)
{
    for (; *p; p++)
        if (!isspace(*p)) return false;
    return true;
}

// The indices of a full batch: two triangles a glyph.
static const unsigned* batch_indices()
{
    static unsigned indices[text_batch_quads * 6];
    static bool made;
    if (!made) {
        for (unsigned i = 0; i < (unsigned)text_batch_quads; i++) {
            const unsigned q[6] = {4 * i + 2, 4 * i + 1, 4 * i, 4 * i + 2, 4 * i + 3, 4 * i + 1};
            memcpy(indices + 6 * i, q, sizeof q);
        }
        made = true;
    }
    return indices;
}

// Glyph quads waiting to be drawn.
struct glyph_batch {
    float vertices[text_batch_quads * 12];
    float texcoords[text_batch_quads * 8];
    float colours[text_batch_quads * 16];
    int count;

    void add(float x, float y, float advance, const float box[4], const float colour[4])
    {
        const float v[12] = {x, y + 1, 0, x + advance, y + 1, 0, x, y, 0, x + advance, y, 0};
        const float t[8] = {box[0], box[1], box[2], box[1], box[0], box[3], box[2], box[3]};
        memcpy(vertices + 12 * count, v, sizeof v);
        memcpy(texcoords + 8 * count, t, sizeof t);
        for (int k = 0; k < 4; k++) memcpy(colours + 16 * count + 4 * k, colour, 4 * sizeof(float));
        if (++count == text_batch_quads) flush();
    }
    void flush()
    {
        if (count) text_batch_sink(count, vertices, texcoords, batch_indices(), colours);
        count = 0;
    }
};

void text_draw(float r, float g, float b, float a, const char* text, int attributes)
{
    const unsigned char* p = (const unsigned char*)text;
    if (!p || !*p || all_blank(p) || !font_main.texture) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font_main.texture);

    glyph_batch batch;
    batch.count = 0;
    const float space = font_main.advance[(unsigned char)' '];
    float x = 0, y = 0;
    int state = attributes;
    while (unsigned char ch = next_byte(&p, &state)) {
        if (ch == ' ') {
            x += space;
        } else if (ch == '\r') {
            x = 0;
        } else if (ch == '\n') {
            x = 0;
            y -= 1;
        } else if (ch == '\t') {
            x = tab_stop(x, space);
        } else {
            float colour[4] = {r, g, b, a};
            if (!(state & text_default_colour)) {
                palette_colour(state & 15, colour);
            } else if (state & text_bright) {
                for (int i = 0; i < 3; i++) colour[i] = std::fmin(colour[i] + 0.25f, 1.0f);
            }
            batch.add(x, y, font_main.advance[ch], font_main.boxes[ch], colour);
            x += font_main.advance[ch];
        }
    }
    batch.flush();
}

void text_flush(int count, const float* vertices, const float* texcoords, const unsigned* indices,
                const float* colours)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    glColorPointer(4, GL_FLOAT, 0, colours);
    glDrawElements(GL_TRIANGLES, 6 * count, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

float text_width(const char* text)
{
    const unsigned char* p = (const unsigned char*)(text ? text : "");
    const float space = font_main.advance[(unsigned char)' '];
    float x = 0;
    while (unsigned char ch = next_byte(&p, nullptr)) {
        if (ch == '\t') x = tab_stop(x, space);
        else if (ch == '\r' || ch == '\n') x = 0;
        else x += font_main.advance[ch];
    }
    return x;
}

// ---- variants -----------------------------------------------------------------

// The drop shadow: a sixteenth of a line down and right, black at half the alpha.
static void draw_shadow(float a, const char* text)
{
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw(0, 0, 0, a / 2, text, text_attributes_shadow);
    glPopMatrix();
}

void text_draw_rgba(float r, float g, float b, float a, const char* text)
{
    text_draw(r, g, b, a, text, text_attributes_plain);
}

void text_draw_white(const char* text) { text_draw(1, 1, 1, 1, text, text_attributes_plain); }

void text_draw_shadowed(float r, float g, float b, float a, const char* text)
{
    draw_shadow(a, text);
    text_draw(r, g, b, a, text, text_attributes_plain);
}

void text_draw_grey(const char* text)
{
    draw_shadow(0.5f, text);
    text_draw(0.75f, 0.75f, 0.75f, 1, text, text_attributes_plain);
}

void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char* text)
{
    glPushMatrix();
    glTranslatef(x0 + ((x1 - x0) - text_width(text)) / 2, 0, 0);
    text_draw(r, g, b, a, text, text_attributes_plain);
    glPopMatrix();
}

void text_draw_centred_shadowed(float r, float g, float b, float a, float x0, float x1, const char* text)
{
    glPushMatrix();
    glTranslatef(x0 + ((x1 - x0) - text_width(text)) / 2, 0, 0);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_right_shadowed(float r, float g, float b, float a, float x_right, const char* text)
{
    glPushMatrix();
    glTranslatef(x_right - text_width(text), 0, 0);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

// ---- race numbers into pictures -----------------------------------------------

// A character's cell in a font's picture, in whole pixels.
struct cell_rect {
    int x, y, w, h;
};

static cell_rect cell_of(const font& f, unsigned char ch)
{
    const float* box = f.boxes[ch];
    const float fw = (float)f.width, fh = (float)f.height;
    cell_rect c;
    c.x = (int)(box[0] * fw);
    c.y = (int)(box[1] * fh);
    c.w = (int)(box[2] * fw) - c.x;
    c.h = (int)(box[3] * fh) - c.y;
    return c;
}

// The text's width in pixels (the sum of its cells) and its tallest cell;
// escapes are not measured.
static void measure_digits(const font& f, const char* text, int* total, int* glyph_height)
{
    *total = 0;
    *glyph_height = 0;
    const unsigned char* p = (const unsigned char*)text;
    while (unsigned char ch = next_byte(&p, nullptr)) {
        cell_rect c = cell_of(f, ch);
        *total += c.w;
        if (c.h > *glyph_height) *glyph_height = c.h;
    }
}

// A blended channel as a byte, truncated; colours outside 0..1 would leave the
// byte range, so it is held inside.
static uint8_t channel_byte(float v)
{
    v *= 255.0f;
    if (!(v > 0)) return 0;
    return v >= 255.0f ? 255 : (uint8_t)v;
}

void text_render_image(uint8_t* pixels, int width, int height, float r, float g, float b, float a, const char* text)
{
    const font* f = &font_numbers;
    if (!f->pixels || !pixels || !text || width < 1 || height < 1) return;
    int total, glyph_height;
    measure_digits(*f, text, &total, &glyph_height);
    if ((int64_t)total > (int64_t)9 * width / 8 && font_numbers_condensed.pixels) {
        f = &font_numbers_condensed;
        measure_digits(*f, text, &total, &glyph_height);
    }
    const float colour[3] = {r, g, b};
    int x = width / 2 - total / 2;
    const int y = height / 2 - glyph_height / 2;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        const cell_rect c = cell_of(*f, *p);
        // Only what lies inside both the picture and the font's picture.
        int i0 = 0, i1 = c.w, j0 = 0, j1 = c.h;
        i0 = std::max(std::max(i0, -x), -c.x);
        i1 = std::min(std::min(i1, width - x), f->width - c.x);
        j0 = std::max(std::max(j0, -y), -c.y);
        j1 = std::min(std::min(j1, height - y), f->height - c.y);
        for (int j = j0; j < j1; j++) {
            for (int i = i0; i < i1; i++) {
                const uint8_t* src = f->pixels + 4 * ((size_t)(c.y + j) * (size_t)f->width + (size_t)(c.x + i));
                uint8_t* dst = pixels + 4 * ((size_t)(y + j) * (size_t)width + (size_t)(x + i));
                const float alpha = (src[3] / 255.0f) * a;
                for (int k = 0; k < 3; k++)
                    dst[k] = channel_byte(dst[k] / 255.0f * (1 - alpha) + src[k] / 255.0f * colour[k] * alpha);
                dst[3] = channel_byte(alpha * alpha + dst[3] / 255.0f * (1 - alpha));
            }
        }
        x += c.w;
    }
}

// Sets every texel of the border rows and columns of a w x h RGBA level to
// transparent white.
static void clear_level_edges(uint8_t* level, int w, int h)
{
    auto clear = [&](int x, int y) {
        uint8_t* p = level + 4 * ((size_t)y * (size_t)w + (size_t)x);
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    };
    for (int x = 0; x < w; x++) {
        clear(x, 0);
        clear(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        clear(0, y);
        clear(w - 1, y);
    }
}

unsigned text_make_texture(const char* text, int w, int h, const uint8_t a[3], const uint8_t b[3])
{
    size_t bytes = img_chain_bytes(w, h, 4);
    if (!bytes) return 0;
    uint8_t* chain = static_cast<uint8_t*>(xmalloc(bytes));
    const size_t texels = (size_t)w * (size_t)h;
    for (size_t i = 0; i < texels; i++) {
        chain[4 * i] = chain[4 * i + 1] = chain[4 * i + 2] = 255;
        chain[4 * i + 3] = 0;
    }
    // Drawn in white over white, the digits' dark coverage is what is left in the
    // colour channels: 255 where nothing is drawn, 0 under a full glyph pixel.
    text_render_image(chain, w, h, 1, 1, 1, 1, text ? text : "");
    for (size_t i = 0; i < texels; i++) {
        for (int c = 0; c < 3; c++) {
            float t = chain[4 * i + c] / 255.0f;
            chain[4 * i + c] = (uint8_t)((float)b[c] + (float)(a[c] - b[c]) * t);
        }
    }
    img_build_mips_rgba(chain, w, h);
    // The edges of every level stay clear, so the clamped plate shows no digit at its rim.
    uint8_t* level = chain;
    for (int lw = w, lh = h; lw >= 1 && lh >= 1; lw >>= 1, lh >>= 1) {
        clear_level_edges(level, lw, lh);
        level += (size_t)lw * (size_t)lh * 4;
    }
    unsigned tid = tex_create(chain, w, h, 4, 0);
    free(chain);
    return tid;
}
