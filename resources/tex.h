// Textures: creating GL textures from pictures held as mip chains (detail
// reduction, stretching to powers of two, border colours, compression), and the
// texture manager that turns data paths into cached texture ids, follows "LINK"
// aliases, plays "ANIM1" animations and keeps CPU-side images for the terrain.
#pragma once

#include <cstddef>
#include <cstdint>

// Creation flags of tex_create.
constexpr int tex_repeat_s = 1;    // repeat horizontally, else clamp
constexpr int tex_repeat_t = 2;    // repeat vertically, else clamp
constexpr int tex_compress = 4;    // compressed internal format (GL 2 or later)
constexpr int tex_level0_only = 8; // no mip levels
// Levels are dropped for detail only while both sides exceed this.
constexpr int tex_drop_min_side = 128;

// Texture memory created so far in bytes.
extern int tex_memory_bytes;
// The resource generation stamped on cached textures, images and animations;
// 0 (everything loaded at start-up) is never purged. The session start advances it.
extern int tex_generation;

// Creates a GL texture from a chain of w x h pixels of bpp bytes (3 or 4).
unsigned tex_create(const uint8_t* chain, int w, int h, int bpp, int flags);
// The lowest alpha (0-255) sampling can give for a texture tex_create made:
// 255 for RGB and for RGBA with every texel of every level opaque (for an
// animation, of every frame); 0 for an id it did not make or where the driver
// may change the alpha (compression, a border that is filtered in).
int tex_lowest_alpha(unsigned tid);
// tex_create with flags 0 (clamped, mipmapped).
unsigned tex_create_mipmapped(const uint8_t* chain, int w, int h, int bpp);
// tex_create with level 0 only.
unsigned tex_create_nomip(const uint8_t* chain, int w, int h, int bpp);
// Stretches to powers of two when needed, drops up to `drop` top levels, then
// creates the texture; the chain stays the caller's. 0 on failure.
unsigned tex_upload(const uint8_t* chain, int w, int h, int bpp, int drop, int flags);
// The same preparation for a CPU picture: returns the given chain, or a new one
// (then the given one is freed) with *w and *h updated. Null, leaving the chain
// the caller's, for an empty picture or bpp other than 3 or 4.
uint8_t* tex_reduce_image(uint8_t* chain, int* w, int* h, int bpp, int drop);

// 1 when n is a power of two (1, 2, 4, ...).
int tex_is_pow2(int n);
// Drops up to `drop` top levels while both sides exceed 128; updates the sides
// and returns the byte offset of the new top level in the chain.
size_t tex_drop_levels(int* w, int* h, int bpp, int drop);
// A new chain of the next powers of two not below w and h, level 0 sampled
// nearest from the given level 0; the new sides go to *out_w, *out_h. Null when a
// side is out of range.
uint8_t* tex_stretch(const uint8_t* level0, int w, int h, int bpp, int* out_w, int* out_h);
// The commonest colour class (7 steps per channel) of the edge texels of an RGB
// level 0, as class indices 0-7 for red, green and blue.
void tex_border_class(const uint8_t* rgb, int w, int h, int out_class[3]);

// Texture id for a data path ("!" first: no detail reduction); 0 on failure.
unsigned tex_load(const char* path);
// The cached RGBA chain of a picture ("!" first: no detail reduction); 1 or 0.
// The pixels stay the cache's.
int tex_load_image(const char* path, uint8_t** pixels, int* w, int* h);
// Name of the first cached texture with that id, or null.
const char* tex_name(unsigned tid);
// The text (PNG text and ".info" side file) of that texture, or null.
const char* tex_text(unsigned tid);
// Name of the cached image that owns that pixel buffer, or null.
const char* tex_image_name(const uint8_t* pixels);

// Advances every running animation to the tick (once per frame).
void tex_animate(int tick);
// The animation of that texture runs from the tick; returns tid.
unsigned tex_anim_start(unsigned tid, int tick);
// The animation of that texture stops.
void tex_anim_pause(unsigned tid);
// The sequence step an animation shows at a tick: (tick - start) / frame time,
// wrapped when looping, else held at the last step.
int tex_anim_step(int tick, int start_tick, int frame_time, int length, int loop);

// 1 when something last used in `generation` goes at the next purge.
int tex_is_stale(int generation);
// Deletes the textures, images and animations of older generations.
void tex_purge();
