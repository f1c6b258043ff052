// The level-of-detail mesh: which quadtree nodes are drawn this frame, and the
// crack-free triangle fans that draw them with the composed ground textures.
#pragma once

struct terrain;

// The renderer's program switch the ground drawing uses; a null entry is an
// absent service (the drawing then stays on the program in use).
struct terrain_gl_services {
    void (*use_program)(int slot);  // makes a GLSL program slot current
};
extern terrain_gl_services terrain_gl;
// The program slots the ground drawing switches between: the fixed-function
// pipeline, the composing of normal-map tiles, the dynamically lit ground.
constexpr int terrain_program_fixed = 0;
constexpr int terrain_program_normals = 6;
constexpr int terrain_program_ground = 7;

// Origin of the 4 x 4 texture window of ground-texture level `level` (0-5) along
// one axis, in level-level texture units, for the camera's sample coordinate.
int terrain_window_origin(const terrain* t, int camera_cell, int level);

// floor(position / cell) the way the draw finds the camera's sample cell (a
// camera far outside the map held at +-2^30).
int terrain_camera_cell(const terrain* t, float position);

// Draws the terrain with the current projection and modelview from the camera
// stored in the record. Leaves blending and 2-D texturing off, texture 0 bound
// on unit 0, the texture environment at GL_DECAL and program 0 in use.
void terrain_draw(terrain* t);
// The first half of every draw, without GL: the camera cell, the view octant,
// polygons_drawn reset, and node_split rebuilt (fixed nodes, texture windows and
// the refinement) for the stored camera.
void terrain_select_nodes(terrain* t);
// Refinement pass over a subtree: sets the bits of the nodes whose threshold
// exceeds their squared horizontal distance to the camera.
void terrain_refine_node(terrain* t, int depth, int a, int b);
// Draws a subtree: culling, fans and children, nearest child first in the
// choice of fan start, drawn farthest first.
void terrain_draw_node(terrain* t, int depth, int a, int b);
// The finest ready ground-texture level (0-5, or 6 for the block texture) whose
// texture contains the node.
int terrain_node_texture_level(const terrain* t, int depth, int a, int b);
// Binds the ground textures of `level` that contain the node (skipped when the
// colour texture and level equal the previous bind of this draw).
void terrain_bind_node_textures(terrain* t, int depth, int a, int b, int level);
// Emits one fan of a node from fan direction `start` over `count` directions
// (wrapping modulo 8), textured relative to the level's texture: in immediate
// mode, or through the fixed ten-vertex arrays.
void terrain_draw_fan_immediate(terrain* t, int depth, int a, int b, int start, int count, int level);
void terrain_draw_fan_arrays(terrain* t, int depth, int a, int b, int start, int count, int level);
// Debug check: logs "Found a crack!" once when a node covered by its parent's
// fan borders a finer node that is drawn on its own. Nothing calls it.
void terrain_check_cracks(terrain* t, int depth, int a, int b);
