// Ground-texture composition on the graphics card (the copy and framebuffer
// render paths): the tiles, decals and shading are drawn into a T x T target
// whose x runs along world x and y along world z (row 0 of the texture at the
// lowest z). The colour pass lays tiles, colour decals and (without normal maps)
// the shading; the normal pass lays the base normals and the decals' normal maps;
// the specular pass a value without highlight and the decals' specular maps.
#pragma once

struct terrain;

// -1 until the ground-texture update has looked at the renderer name, then 1
// when it is a card whose large decal quads must be drawn in pieces, else 0.
extern int x1270_workaround;

// Prepares drawing into one ground texture: depth writes and test off, the
// T x T viewport, and in the framebuffer path the texture attached to the
// terrain's framebuffer object; then the target projection and modelview.
// 0 when that framebuffer is incomplete ("Framebuffer error %x" on the console,
// the framebuffer unbound, matrices untouched), else 1.
int terrain_gl_begin_target(terrain* t, int texture);
// Colour pass for the tiles tx .. tx+n-1 by tz .. tz+n-1.
void terrain_gl_compose_colour(terrain* t, int tx, int tz, int n);
// Normal pass: base normals resampled, then the decals' normal maps turned into
// their frame by the "terrain_normals" program.
void terrain_gl_compose_normal(terrain* t, int tx, int tz, int n);
// Specular pass: (0, 1, 1) (no highlight, exponent 128), then specular decals.
void terrain_gl_compose_specular(terrain* t, int tx, int tz, int n);
// Paints the decals over the texture's area, bottom of the stack first, with
// their colour (kind 0), normal (1) or specular (2) textures; a decal without
// that texture is skipped. Leaves blending, texturing and GL_MODULATE set.
void terrain_gl_draw_decals(terrain* t, int tx, int tz, int n, int kind);
// Binds the low-detail texture holding samples sx .. sx+count by sz .. sz+count
// and loads the current matrix (the caller has chosen the texture matrix) so
// that target coordinates -1 ... 1 map onto those samples' texel centres.
void terrain_gl_bind_base(terrain* t, int sx, int sz, int count);
