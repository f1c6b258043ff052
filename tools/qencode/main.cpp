// Encodes a picture as the game's predictive-coded "Q6" (RGB) or "Q7" (RGBA)
// format. The game only reads these; this tool makes them for the default data
// and the tests.
//
//   qencode [-6 | -7] input output
//
// The input is a PNG, a PPM ("P3"/"P6") or a "Q6"/"Q7" picture. Without an option
// the output is "Q7" when the input has alpha, else "Q6"; -6 drops alpha, -7 adds
// alpha 255 where the input has none.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/image.h"
#include "resources/vfs.h"

// Reads level 0 of the input as RGB or RGBA; 0 when it cannot be read.
static int read_input(const char* path, uint8_t** pixels, int* w, int* h, int* bpp)
{
    char* text = nullptr;
    if (img_png_read_texture(path, pixels, w, h, bpp, &text)) {
        free(text);
        return 1;
    }
    vfs_file* file = vfs_open(path, "rb");
    if (!file) return 0;
    int ok = img_read_rgb_by_magic(file, pixels, w, h);
    vfs_close(file);
    *bpp = 3;
    return ok;
}

// The decoder's prediction for channel c of pixel (x, y) of a picture with
// `channels` bytes per pixel.
static int predict(const uint8_t* picture, int w, int x, int y, int c, int channels)
{
    const uint8_t* p = picture + ((size_t)y * w + x) * channels + c;
    size_t stride = (size_t)w * channels;
    if (x == 0 && y == 0) return 0;
    if (y == 0) return p[-channels];
    if (x == 0) return *(p - stride);
    int v = p[-channels] + *(p - stride) - *(p - stride - channels);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

int main(int argc, char** argv)
{
    int forced = 0;
    int arg = 1;
    if (arg < argc && (strcmp(argv[arg], "-6") == 0 || strcmp(argv[arg], "-7") == 0)) {
        forced = argv[arg][1] - '0';
        arg++;
    }
    if (argc - arg != 2) {
        fprintf(stderr, "usage: qencode [-6 | -7] input output\n");
        return 2;
    }
    const char* input = argv[arg];
    const char* output = argv[arg + 1];

    uint8_t* pixels;
    int w, h, bpp;
    if (!read_input(input, &pixels, &w, &h, &bpp)) {
        fprintf(stderr, "qencode: can't read picture '%s'\n", input);
        return 1;
    }
    int channels = forced ? forced - 3 : bpp;  // "Q6" has 3 channels, "Q7" 4

    // The picture in the output's channel layout.
    size_t n = (size_t)w * h;
    std::vector<uint8_t> picture(n * channels);
    for (size_t i = 0; i < n; i++) {
        for (int c = 0; c < channels; c++) picture[i * channels + c] = c < bpp ? pixels[i * bpp + c] : 255;
    }
    free(pixels);

    std::vector<uint8_t> residuals(picture.size());
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            for (int c = 0; c < channels; c++) {
                size_t i = ((size_t)y * w + x) * channels + c;
                residuals[i] = (uint8_t)(picture[i] - predict(picture.data(), w, x, y, c, channels));
            }
        }
    }

    vfs_file* out = vfs_open(output, "wb");
    if (!out) {
        fprintf(stderr, "qencode: can't write '%s'\n", output);
        return 1;
    }
    int ok = vfs_printf(out, "Q%d\n%d %d\n", channels + 3, w, h) > 0;
    // Written in blocks: the file object counts in int.
    for (size_t done = 0; ok && done < residuals.size();) {
        size_t block = residuals.size() - done;
        if (block > (1u << 20)) block = 1u << 20;
        ok = vfs_write(out, residuals.data() + done, (int)block) == (int)block;
        done += block;
    }
    if (ok) ok = vfs_flush(out) == 0;
    vfs_close(out);
    if (!ok) {
        fprintf(stderr, "qencode: can't write '%s'\n", output);
        return 1;
    }
    return 0;
}
