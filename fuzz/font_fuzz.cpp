// Font pictures: the input is a picture whose glyph cells are marked in it,
// loaded as the main font (every printable character) and as both number fonts
// (the digits); text with colour escapes is then measured and drawn into a
// recorder of the glyph batches, and a race number rendered into a plate.
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz.h"
#include "render/font.h"

// Takes the batches text_draw would send to GL; every vertex must be finite.
static void record(int count, const float* vertices, const float* texcoords, const unsigned* indices,
                   const float* colours)
{
    for (int i = 0; i < 4 * count; i++) {
        for (int k = 0; k < 3; k++)
            if (!std::isfinite(vertices[3 * i + k])) fuzz::fail("a glyph vertex is not finite");
        volatile float sum = texcoords[2 * i] + texcoords[2 * i + 1] + colours[4 * i + 3];
        (void)sum;
    }
    for (int i = 0; i < 6 * count; i++)
        if (indices[i] >= (unsigned)(4 * count)) fuzz::fail("a glyph index %u of %d quads", indices[i], count);
}

static void load(font* f, const char* name, const char* characters)
{
    free(f->pixels);
    font_load(f, name, characters);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    text_batch_sink = record;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("font.png", data, size);
    std::string printable;
    for (char c = '!'; c <= '~'; c++) printable += c;
    load(&font_main, "@font.png", printable.c_str());
    load(&font_numbers, "@font.png", "0123456789");
    load(&font_numbers_condensed, "@font.png", "0123456789");
    const char* text = "Lap 3/5 \033[1;31mP1\033[0m 1:02.345 \033[42mgreen\033[m ~{}|\n2nd \033[";
    text_draw_shadowed(1, 1, 1, 1, text);
    if (!std::isfinite(text_width(text))) fuzz::fail("text has a width that is not finite");
    static uint8_t plate[64 * 32 * 4];
    text_render_image(plate, 64, 32, 1, 0.5f, 0, 1, "0123456789");
    text_render_image(plate, 64, 32, 1, 0.5f, 0, 1, "7");
    return 0;
}
