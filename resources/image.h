// Picture readers and writers and the mip-chain builder. Pictures in memory are
// 8-bit interleaved channels (RGB or RGBA), rows from the top, no padding; a
// texture picture holds its whole chain in one buffer, level after level, sides
// halving with a floor of 1 down to 1 x 1.
#pragma once

#include <cstddef>
#include <cstdint>

struct vfs_file;

// Flag bit of img_halve_level: keep the maximum alpha instead of the mean.
constexpr int img_mip_max_alpha = 1;
// Largest side accepted by every reader and writer: room for the biggest
// terrain pictures (8193 samples a side) and far below any size overflow.
constexpr int img_max_side = 16384;
// Most bytes of a picture's ".info" side file that are read (a side file is a
// few lines of tokens); past them a console line says so and the rest is ignored.
constexpr int img_side_file_bound = 65536;

// Bytes of a whole chain of w x h pixels of bpp bytes; 0 when a side is not in
// 1..img_max_side or bpp is not 1..4.
size_t img_chain_bytes(int w, int h, int bpp);

// The readers of pictures from an open file. Each reads a body only when the
// file could still supply a byte for every sample of it, and, when want_side is
// above 0, only when the header gives want_side x want_side. The header's size
// goes to *w and *h whenever it was read, also when the picture is refused.

// Reads a "Q6"/"Q7" picture whose magic was already read; bpp 3 or 4 wanted.
int img_read_predictive(const char* magic, vfs_file* file, int bpp, uint8_t** pixels, int* w, int* h,
                        int want_side = 0);
// Reads a "P6"/"P3" picture whose magic was already read into an RGB chain.
int img_read_ppm(const char* magic, vfs_file* file, uint8_t** pixels, int* w, int* h, int want_side = 0);
// Reads a "P5"/"P2" picture (magic included) into grey bytes, level 0 only.
int img_read_pgm(vfs_file* file, uint8_t** pixels, int* w, int* h, int want_side = 0);
// Reads the magic, then a PPM or a "Q6"/"Q7" picture as an RGB chain.
int img_read_rgb_by_magic(vfs_file* file, uint8_t** pixels, int* w, int* h, int want_side = 0);

// Reads a PNG texture: RGB or RGBA chain, its bytes per pixel, and the text of its
// text chunks and ".info" side file (null when none; the caller frees it).
int img_png_read_texture(const char* path, uint8_t** pixels, int* w, int* h, int* bpp, char** text);
// Reads a PNG as 16-bit grey samples (level 0, rows from the top). With
// keep_rows above 0 only that many rows from the top are kept (*h is then at
// most keep_rows).
int img_png_read_grey16(const char* path, uint16_t** samples, int* w, int* h, int keep_rows = 0);
// Reads a PNG, or failing that a "Q6"/"Q7" picture, as an RGBA chain.
int img_load_rgba(const char* path, uint8_t** pixels, int* w, int* h);

// The kinds of picture img_read_picture may read, as bits.
constexpr int img_kind_predictive = 1;  // "Q6", "Q7"
constexpr int img_kind_ppm = 2;         // "P6", "P3"
constexpr int img_kind_png = 4;         // any other magic word
constexpr int img_kind_any = img_kind_predictive | img_kind_ppm | img_kind_png;

// A picture read whole: its kind (one img_kind_ bit), its chain, the sides of
// level 0, bytes per pixel (3 or 4), and a PNG's texts (text chunks and ".info"
// side file; null when none, the caller frees it).
struct img_picture {
    int kind;
    uint8_t* pixels;
    int w, h, bpp;
    char* text;
};
// Opens a picture file and reads its magic word; null when it does not open
// (then *missing, when given, is 1) or holds no word (the file is closed again).
vfs_file* img_open_picture(const char* path, char magic[16], int* missing);
// Reads the rest of a picture that img_open_picture opened, with the reader its
// magic word names among `kinds`: predictive (RGB or RGBA as the word says), PPM
// (RGB), or for any other word a PNG texture, read from path afresh. Closes the
// file. 1 with the picture, else 0.
int img_read_picture(const char* path, vfs_file* file, const char* magic, int kinds, img_picture* out);
// img_open_picture and img_read_picture in one.
int img_load_picture(const char* path, int kinds, img_picture* out, int* missing);
// A new RGBA chain (alpha 255) of the RGB chain of w x h, which is freed.
uint8_t* img_widen_rgba(uint8_t* rgb, int w, int h);

// Writes 16-bit grey samples (row 0 at the top) as a 16-bit grey PNG; 1 or 0.
int img_png_write_grey16(const char* path, const uint16_t* samples, int w, int h);
// Writes RGB pixels whose first row is the picture's bottom row as a PNG; 1 or 0.
int img_png_write_rgb(const char* path, const uint8_t* pixels, int w, int h);

// Writes the next level of a w x h level of bpp bytes right after it.
void img_halve_level(uint8_t* level, int w, int h, int bpp, int flags);
// The same for an RGBA level one pixel wide or high, of `length` pixels.
void img_halve_row(uint8_t* pixels, int length, int flags);
// Fills levels 1 and below of an RGB chain whose level 0 is in place.
void img_build_mips_rgb(uint8_t* chain, int w, int h);
// Fills levels 1 and below of an RGBA chain whose level 0 is in place.
void img_build_mips_rgba(uint8_t* chain, int w, int h);
