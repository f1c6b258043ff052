// The terrain: the one heightfield record of the loaded track with everything
// derived from it, its empty state, the in-memory fill step that every terrain
// (loaded from files or built by a program) goes through, and its teardown.
#pragma once

#include <cstdint>
#include <functional>

#include "resources/util.h"

struct vfs_file;

// Largest number of tile types of a terrain.
constexpr int terrain_max_tile_types = 256;
// Friction or rolling-resistance points per tile type.
constexpr int terrain_max_points = 8;
// Dirt-spray definitions per tile type.
constexpr int terrain_max_roosts = 4;
// Window levels of the ground textures, and the window side in textures.
constexpr int terrain_window_levels = 6;
constexpr int terrain_window_side = 4;
// Tiles per side of one block texture.
constexpr int terrain_block_tiles = 64;
// Decal bins per side.
constexpr int terrain_decal_bin_side = 8;
// Most bytes of a "decals" file the reader takes (the rest is ignored, with a
// console line): the editor writes it with the track's hashed lists, and as
// much as one of those may hold.
constexpr int terrain_decals_bound = 16 << 20;
// Bytes of the texture work buffer.
constexpr int terrain_scratch_bytes = 4194304;
// Camera cell meaning "no draw yet".
constexpr int terrain_no_camera_cell = -1000000;
// Side of the composed ground textures while no terrain is loaded.
constexpr int terrain_default_texture_size = 128;
// Smallest and largest accepted size exponent n: below 7 the level-5 texture
// windows reach outside the map; above 12 the terrain's pictures (S = 16385
// samples a side) are larger than the image readers accept, and the sample
// counts of the shading (S*S*3) come close to the int indices used throughout.
constexpr int terrain_min_size_log2 = 7;
constexpr int terrain_max_size_log2 = 12;

// One dirt-spray definition of a tile type.
struct roost_def {
    int type;              // 0 unused, 1 dust, 2 splash
    int texture;           // GL texture of the particles
    float count;           // particles per emission; the fraction is the chance of one more
    float dig;
    float slip_threshold;
    float slow_angle;
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t colour[4];     // start colour and opacity
    int8_t fade[4];        // change of colour and opacity per simulation step
};

// The rut parameters of a tile type.
struct tile_erosion {
    float depth;
    float lower;
    float upper;
    float displacement;
    float radius;
    float max_slope;
    float off_speed;
    float on_speed;
};

// The ways the ground textures are made (terrain::render_path, and what
// terrain_load is asked for).
constexpr int terrain_path_none = 0;         // not loaded
constexpr int terrain_path_software = 1;     // composed in memory, uploaded with TexSubImage
constexpr int terrain_path_copy = 2;         // drawn by GL, copied with CopyTexSubImage
constexpr int terrain_path_framebuffer = 3;  // drawn by GL into a framebuffer object

// The heightfield of the loaded track and everything derived from it. Grid:
// N = 2^size_log2 tiles and S = 2N + 1 samples per side; sample (i, j) lies at
// world (i*cell, height, j*cell); 2-D arrays are row by row, x fastest.
struct terrain {
    float* heights;                // S*S ground heights, feet
    float* lod_error;              // per quadtree node: level-of-detail threshold
    float* lod_error_next;         // the array a threshold run fills
    int* low_detail_textures;      // L_d*L_d GL textures (null on the software path)
    uint8_t* shading;              // S*S*3 RGB light, 128 = full light
    uint8_t* base_normals;         // S*S*3 with normal maps, else null
    uint8_t* shadow;               // S*S, 0 lit, 255 full shadow
    uint8_t* tilemap;              // N*N tile types, each < tile_count
    uint8_t* node_split;           // one bit per node, rebuilt by every draw
    uint8_t* low_detail_dirty;     // one bit per low-detail texture
    int* block_dirty;              // B*B: 0 up to date, else first mark's frame; -1 never drawn
    grow_array decals;             // terrain_decal records in stacking order
    grow_array decal_bins[terrain_decal_bin_side][terrain_decal_bin_side];  // [z bin][x bin] decal indices
    grow_array decal_query[2];     // the decal query's two result lists
    int window_colour[terrain_window_levels][terrain_window_side][terrain_window_side];
    int window_normal[terrain_window_levels][terrain_window_side][terrain_window_side];
    int window_specular[terrain_window_levels][terrain_window_side][terrain_window_side];
    int* block_colour;             // B*B block textures; one allocation with the next two
    int* block_normal;             // with normal maps, else null
    int* block_specular;           // with normal maps, else null
    int window_ready[terrain_window_levels][terrain_window_side][terrain_window_side];
    int window_dirty[terrain_window_levels][terrain_window_side][terrain_window_side];
    int texture_size;              // side of every composed ground texture, pixels
    int render_path;               // terrain_path_*
    int framebuffer;               // framebuffer object of the framebuffer path
    int normal_maps;               // normal-map and specular ground textures in use
    float extent;                  // 2N*cell, side of the terrain in feet
    float cell;                    // sample spacing, feet
    float tile_size;               // 2*cell
    float camera_position[3];      // camera of the current draw
    float camera_direction[3];     // its view direction
    float detail;                  // the detail setting taken at load
    float max_height;
    float min_height;
    float friction_coef[terrain_max_tile_types][terrain_max_points];
    float friction_speed[terrain_max_tile_types][terrain_max_points];  // ascending; 0 ends
    float roll_resist[terrain_max_tile_types][terrain_max_points][2];
    float roll_speed[terrain_max_tile_types][terrain_max_points];      // ascending; 0 ends
    roost_def roost[terrain_max_tile_types][terrain_max_roosts];
    tile_erosion erosion[terrain_max_tile_types];
    float low_detail_texel;        // 1 / size of the edge low-detail texture
    int size_log2;                 // n
    int samples;                   // S
    int camera_cell_x;             // floor(camera x / cell) of the last draw
    int camera_cell_z;
    int tile_textures[terrain_max_tile_types];         // owned by the texture manager
    uint8_t* tile_pixels[terrain_max_tile_types];      // from the image cache
    int tile_width[terrain_max_tile_types];
    int tile_height[terrain_max_tile_types];
    int tile_codes[terrain_max_tile_types];            // corner-transition codes
    int tile_count;
    int polygons_drawn;
    int texels_composed;
    int view_octant;
    int low_detail_count;          // L_d
    int lod_generation;            // grows with every change of heights; 1 after load
    float lod_partial;
    int lod_done;
    int lod_budget;
    int lod_level;
    int lod_column;
    int lod_row;
    int lod_half;
    int lod_line;
    uint8_t scratch[terrain_scratch_bytes];  // work buffer for texture images
    int low_detail_cursor;
    int frame_stamp;               // 0 after load, +1 per draw
    int modified;                  // a height changed since load
    int edit_lock;                 // heights must not change
};

// The one terrain record (a static block, empty at start-up).
extern terrain* terrain_current;

// What the fill step builds a terrain from; everything is copied.
struct terrain_source {
    int size_log2;            // n, terrain_min_size_log2 ... terrain_max_size_log2
    float cell;               // sample spacing in feet, finite and > 0
    float min_height;         // height range, finite, min <= max
    float max_height;
    const float* heights;     // S*S samples, or null for a flat terrain at min_height
    const uint8_t* tilemap;   // tilemap_size bytes; tiles past them are type 0
    int tilemap_size;
    const uint8_t* shading;   // S*S*3, or null for full light (128)
    const uint8_t* shadow;    // S*S (0 lit), or null for no shadow
};

// Empties the record's arrays and view state (the first step of every load);
// frees nothing.
void terrain_reset(terrain* t);
// 1 when a height-field header (n, cell, height range) describes a terrain the
// program can hold.
int terrain_header_valid(int size_log2, float cell, float min_height, float max_height);
// Sets a dirt-spray definition to the defaults of an unused slot, with the
// given particle texture.
void terrain_roost_defaults(roost_def* r, int texture);
// Sets tile type `type` to the defaults a type without lines has (one friction
// point (speed 1, 1), one rolling-resistance point (speed 1, 5, 15), four
// unused spray slots with the given texture, default erosion, a plain code).
void terrain_tile_defaults(terrain* t, int type, int roost_texture);
// Fills the record from memory: grid, heights, level-of-detail state and
// arrays, shading, shadow, tile map (clamped to the tile types already in the
// record) and block marks. The tile-type tables and tile_count (and any tile
// textures) must be set first; they are kept. Render path and GL textures are
// left to the loader. Returns 1, or 0 (no grid arrays held) on a bad header or
// without tile types; the loader then calls terrain_free.
int terrain_fill(terrain* t, const terrain_source* source);
// terrain_fill of a grid of 2^size_log2 tiles `cell` feet wide whose height at
// sample (i, j) (i along x, j along z) is height(i, j): the height range is
// [min_height, max_height] widened to hold every height (INFINITY, -INFINITY
// give the heights' own range), the tile map all 0, full light, no shadow.
// For terrains built in memory (tests, tools, benchmarks); the tile types
// must be set first, as for terrain_fill.
int terrain_fill_heights(terrain* t, int size_log2, float cell, float min_height, float max_height,
                         const std::function<float(int i, int j)>& height);
// Releases everything the record owns and returns it to the empty state; safe on
// an empty record.
void terrain_free(terrain* t);

// Opens folder + "/" + name with the mode; when that fails and `required` is set,
// shows "Can't open '<path>'" on the console. Null on failure.
vfs_file* terrain_open_file(const char* folder, const char* name, const char* mode, int required);
// Builds the terrain from a track folder (a data path without the trailing "/"):
// files, tile types, render path (the framebuffer or copy path when asked for
// and available, else the software path), the placeholder ground textures and
// the decals. Needs a current GL context. 1, or 0 with the record left empty.
int terrain_load(terrain* t, const char* folder, int requested_path);
// A texture_size square RGB checker texture (squares of `checker` pixels, white
// scaled by brightness/255) with its mip chain, standing in for a ground texture
// until it is composed; 0 when it could not be made.
int terrain_make_placeholder(terrain* t, int checker, int brightness);
// Deletes every window and block texture and makes new placeholders at the
// current texture_size and render path: no window slot ready, every block never
// composed. For a terrain whose render path changed after it was loaded.
void terrain_remake_ground_textures(terrain* t);
