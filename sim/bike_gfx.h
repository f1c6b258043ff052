// Graphics of bikes and riders: the textures, models and number plates a rider
// is created with. They are reached through one table of services, so that the
// simulation builds and runs without a GL context: with every entry null (the
// state at start-up) nothing is loaded and nothing is reported. Also the naming
// rules of skins, their variants and their normal and specular maps.
#pragma once

struct model_mesh;

// The services rider creation and release use; a null entry is an absent service.
struct bike_gfx_services {
    unsigned (*texture)(const char* path);      // texture by data path; 0 when it cannot be loaded
    const char* (*texture_text)(unsigned tid);  // the text stored with a texture, or null
    model_mesh* (*model)(const char* path);     // cached model by data path; null when it cannot be loaded
    // The number-plate texture of a number text, 128 x 128, digits in the
    // foreground colour on the background (0-255 each); 0 when none is made.
    unsigned (*plate)(const char* number, const int background[3], const int foreground[3]);
    void (*free_plate)(unsigned tid);  // deletes a plate texture and takes it off the texture memory count
};
extern bike_gfx_services bike_gfx;

// The side of a number-plate texture.
constexpr int bike_plate_side = 128;
// Bytes a plate texture adds to the texture memory count: its 128 x 128 RGBA
// level and every level below it down to 1 x 1.
constexpr int bike_plate_texture_bytes = 4 * (128 * 128 + 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1);

// 1 when a skin name from outside may be used: an "@" data path with a name
// after the "@", no ".." component and no leading separator (so it stays in
// the search folders): a data name (vfs_is_data_name). Names derived from an
// accepted skin stay inside too.
int bike_skin_name_ok(const char* skin);

// The variant of a file for a skin: file up to its last ".", then the skin's
// variant part (its last component from the first "-" up to the next "-"),
// then ext. Null when the file has no "." in its last component or the skin's
// last component has fewer than two "-". The caller frees the result.
char* model_variant_name(const char* file, const char* skin, const char* ext);

// The model of a file for a skin (or null): the skin's variant when it has one
// (also looked for in the skin's folder), else the plain file. With warn set a
// failure is reported on the console.
model_mesh* bike_load_model(const char* file, const char* skin, int warn);

// The normal map ("_norm.seq", ".png", ".ppm") of name a, else of name b; 0
// when shaders are off or none loads.
unsigned bike_load_normal_map(const char* a, const char* b);
// The specular map ("_spec.seq", ".png", ".ppm") the same way.
unsigned bike_load_specular_map(const char* a, const char* b);
