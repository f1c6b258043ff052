// PNG pictures: the input is read as a texture (chain, bytes per pixel, text)
// and as 16-bit grey samples, whole and keeping only the top rows as the
// terrain does.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz.h"
#include "resources/image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("in.png", data, size);
    uint8_t* pixels = nullptr;
    int w = 0, h = 0, bpp = 0;
    char* text = nullptr;
    if (img_png_read_texture("@in.png", &pixels, &w, &h, &bpp, &text)) {
        // Touch the whole chain, so a buffer shorter than its sizes is caught.
        const size_t bytes = img_chain_bytes(w, h, bpp);
        if (!bytes) fuzz::fail("a texture of %dx%dx%d was read", w, h, bpp);
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < bytes; i++) sum = (uint8_t)(sum + pixels[i]);
        if (text) (void)strlen(text);
        free(pixels);
        free(text);
    }
    for (int keep : {0, 3}) {
        uint16_t* samples = nullptr;
        if (img_png_read_grey16("@in.png", &samples, &w, &h, keep)) {
            if (keep && h > keep) fuzz::fail("%d rows kept where %d were asked for", h, keep);
            volatile uint16_t sum = 0;
            for (size_t i = 0; i < (size_t)w * h; i++) sum = (uint16_t)(sum + samples[i]);
            free(samples);
        }
    }
    return 0;
}
