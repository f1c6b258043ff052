// Ground-texture composition on the processor (the software render path): tile
// images, then the decals, then the shading are painted into the terrain's
// scratch buffer, which is uploaded with its mip chain. Two sets of inner loops
// exist: the span routines (fixed-point formulas of the processor's packed
// integer unit, chosen by mmx_available) and the plain loops; both give the
// same textures within rounding.
#pragma once

#include <cstdint>

struct terrain;

// 1 when the processor has the packed-integer unit the span routines were made
// for; 0 at start, set by cpu_has_mmx, cleared again by the "--nommx" option.
extern int mmx_available;

// Sets mmx_available when CPUID leaf 1 reports MMX (bit 23 of EDX).
void cpu_has_mmx();

// A position or a step in pixels (x = column, y = row) or in image texels.
struct sw_point {
    float x, y;
};

// Composes the ground texture of tiles tx .. tx+n-1 by tz .. tz+n-1 in scratch
// and uploads it (with its mip levels when ground_mipmaps is on) into the GL
// texture `texture`, leaving texture 0 bound. A block outside the map or a
// texture_size outside 1 .. 256 composes nothing.
void terrain_sw_compose(terrain* t, int texture, int tx, int tz, int n);

// Rasterises one decal quad into the T x T RGB target with alpha blending. The
// corners are pixel positions, top the highest (smallest row), then left, bottom
// and right going round; origin is where the image position is (0, 0); step_x
// and step_z move the image position one pixel right and one row down.
void terrain_sw_draw_decal(uint8_t* target, int T, const uint8_t* image, int w, int h, sw_point top,
                           sw_point left, sw_point bottom, sw_point right, sw_point origin, sw_point step_x,
                           sw_point step_z);

// Blends count RGB pixels from the w x h RGBA image at 16.16 image positions
// (u, v), (u + du, v + dv), ... : the nearest texel, or bilinearly filtered.
void span_blend_nearest(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v, int du, int dv);
void span_blend_bilinear(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v, int du, int dv);
// Multiplies count RGB pixels by the RGB map src (w texels a row) sampled
// bilinearly at 16.16 positions (u + k*du, v); 128 is 1.0. The caller keeps
// every position and its right and lower neighbour inside the map.
void span_modulate_shading(uint8_t* dst, int count, const uint8_t* src, int w, int u, int v, int du);
