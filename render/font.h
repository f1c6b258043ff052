// Fonts and text: bitmap fonts whose glyph cells are marked in the picture
// itself, text drawn in font units (one line is 1 high; the caller's modelview
// places and scales it) with ANSI colour escapes (SGR) from a 16-colour palette,
// and race numbers rendered into RGBA pictures for the number plates.
#pragma once

#include <cstdint>

// One font: its picture, and per character code the cell it was given.
struct font {
    unsigned texture;       // GL texture (main font only), 0 = none
    uint8_t* pixels;        // RGBA pixels with the whole mip chain, or null
    int width, height;      // picture size in pixels
    float boxes[256][4];    // texture coordinates left, top, right, bottom of the cell (top row = 0); all 0 when missing
    float advance[256];     // cell width / cell height; 2/3 when missing
};

// The text drawn on screen: "!" to "~" from "@font.png".
extern font font_main;
// The digits of race numbers, "@numbers.png" (pixels kept, no texture).
extern font font_numbers;
// Narrower digits for numbers too wide for the plate, "@numbers-condensed.png".
extern font font_numbers_condensed;

// Text attribute bits: palette colour in bits 0-2 (red, green, blue), bright,
// the caller's colour instead of the palette, and background codes in place
// of foreground codes (how a drop shadow follows the escapes).
constexpr int text_bright = 8;
constexpr int text_default_colour = 16;
constexpr int text_background_codes = 32;
// The attributes text starts with, and those of its drop shadow.
constexpr int text_attributes_plain = text_default_colour;
constexpr int text_attributes_shadow = text_default_colour | text_background_codes;
// Glyph quads drawn per batch.
constexpr int text_batch_quads = 256;

// Loads the three fonts at start-up and uploads the main font as a texture.
void font_load_all();
// Loads a font picture and gives its cells to the characters in order; a
// missing picture leaves the font empty and says so on the console.
void font_load(font* f, const char* name, const char* characters);

// Draws text with the main font at the pen origin of the current modelview.
void text_draw(float r, float g, float b, float a, const char* text, int attributes);
// Draws a batch of count glyph quads from client arrays (3 floats a vertex, 2
// a texture coordinate, 4 a colour; 6 indices a glyph).
void text_flush(int count, const float* vertices, const float* texcoords, const unsigned* indices,
                const float* colours);
// Where text_draw sends its batches: text_flush, or a recorder in the tests.
extern void (*text_batch_sink)(int count, const float* vertices, const float* texcoords, const unsigned* indices,
                               const float* colours);
// Width of the text's last line in font units (escapes skipped).
float text_width(const char* text);

// text_draw with the plain attributes.
void text_draw_rgba(float r, float g, float b, float a, const char* text);
// White text.
void text_draw_white(const char* text);
// Text over its drop shadow.
void text_draw_shadowed(float r, float g, float b, float a, const char* text);
// Grey text over a light drop shadow (the console's).
void text_draw_grey(const char* text);
// Text centred between x0 and x1.
void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char* text);
// Text over its shadow, centred between x0 and x1.
void text_draw_centred_shadowed(float r, float g, float b, float a, float x0, float x1, const char* text);
// Text over its shadow, ending at x_right.
void text_draw_right_shadowed(float r, float g, float b, float a, float x_right, const char* text);

// Draws a digit string with the number fonts, centred, into level 0 of an RGBA
// picture, blending the glyphs' coverage in the given colour.
void text_render_image(uint8_t* pixels, int width, int height, float r, float g, float b, float a, const char* text);
// A number-plate texture of w x h: the text in the number fonts, coloured from
// background a (where nothing is drawn) to foreground b (under full coverage),
// transparent white along the edge of every level. 0 for a bad size.
unsigned text_make_texture(const char* text, int w, int h, const uint8_t a[3], const uint8_t b[3]);
