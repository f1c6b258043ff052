// The level load: every step of loading and unloading a track, in order, and
// the loading screen.
#include "shell/level.h"

#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "game/app.h"
#include "game/settings.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/gfx.h"
#include "render/model.h"
#include "render/particle.h"
#include "render/shader.h"
#include "render/view.h"
#include "resources/rmd160.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "robots/lines.h"
#include "sim/object_grid.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

// Hashes one file of the track folder; 0 when it holds more than the bound.
static int hash_track_file(rmd160_state* state, const char* file, int64_t bound)
{
    char* path = track_file_path(file);
    const int ok = track_hash_file(state, path, bound);
    free(path);
    return ok;
}

// The track's title: its entry in the Track choice, else the folder name.
static const char* find_title(const char* folder)
{
    if (track_folder_names && opt_track.names)
        for (int i = 0; i < opt_track.count; i++)
            if (track_folder_names[i] && strcmp(track_folder_names[i], folder) == 0) return opt_track.names[i];
    return folder;
}

// The terrain render path each Terrain Rendering Method choice asks for.
static int requested_render_path()
{
    static const int paths[5] = {terrain_path_software, terrain_path_copy, terrain_path_framebuffer,
                                 terrain_path_copy, terrain_path_framebuffer};
    const int i = opt_render_texture.index;
    return i >= 0 && i < 5 ? paths[i] : terrain_path_software;
}

void level_loading_screen(const char* text)
{
    if (!app.window) return;
    vorl_frame_info* frame = vorl_frame_begin(app.window);
    if (!frame) return;
    gfx_set_projection((float)frame->width, (float)frame->height, (float)opt_fov.value);
    view_loading_screen(text);
    vorl_frame_end(app.window);
}

static void log_texture_memory(const char* after)
{
    if (runtime_settings.debug_level >= 1)
        vorl_log("%lu bytes texture memory used after %s creation\n", (unsigned long)tex_memory_bytes, after);
}

// Frees everything but the terrain that a load builds: the timing with the line
// library sized by it, the object grid, the statues' shape instances and the
// object lists. Leaves every list empty.
static void free_track_objects()
{
    lines_library_free();
    track_gates_free();
    for (grow_array& cell : object_grid) grow_array_free(&cell);
    for (int i = 0; i < track_statue_list.count; i++) {
        track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        free(s->collision_shape);
        s->collision_shape = nullptr;
    }
    grow_array_free(&track_flare_list);
    grow_array_free(&track_statue_list);
    grow_array_free(&track_billboard_list);
    grow_array_free(&track_billboard_order);
    grow_array_free(&track_flagger_list);
}

// A load that cannot go on: nothing of the track stays held.
static int give_up()
{
    free_track_objects();
    track_folder = nullptr;
    track_title = nullptr;
    return 0;
}

// A load that cannot go on once the terrain is built (before the editor starts).
static int give_up_loaded()
{
    terrain_free(terrain_current);
    return give_up();
}

void level_read_timing(const char* path)
{
    lines_library_free();
    track_gates_read(path);
    lines_library_create();
}

int level_load()
{
    // The folder name may come from a race server or the command line: it must
    // not lead the track's data paths out of the search folders.
    if (!track_folder || !track_folder[0] || vfs_name_has_parent(track_folder)) {
        if (track_folder) {
            char message[1024];
            snprintf(message, sizeof message, "Bad track folder '%.950s'", track_folder);
            console_message(message);
        }
        track_folder = nullptr;
        track_title = nullptr;
        return 0;
    }
    track_title = find_title(track_folder);

    rmd160_state hash;
    rmd160_init(&hash);

    grow_array_init(&track_billboard_order, sizeof(int), 16);
    grow_array_init(&track_billboard_list, sizeof(track_billboard), 16);
    grow_array_init(&track_statue_list, sizeof(track_statue), 16);
    grow_array_init(&track_flagger_list, sizeof(track_flagger), 16);
    for (grow_array& cell : object_grid) grow_array_init(&cell, sizeof(int), 16);

    level_loading_screen("Loading track...");

    static const struct {
        const char* name;
        int64_t bound;
    } terrain_files[] = {{"terrain.hf", track_hash_terrain_bound},
                         {"terrain.png", track_hash_terrain_bound},
                         {"texturelist", track_hash_file_bound},
                         {"tilemap", track_hash_terrain_bound},
                         {"tileinfo", track_hash_file_bound}};
    for (const auto& file : terrain_files)
        if (!hash_track_file(&hash, file.name, file.bound)) return give_up();

    char* folder_path = track_file_path("");
    folder_path[strlen(folder_path) - 1] = '\0';  // "@" + folder, without the "/"
    if (runtime_settings.debug_level >= 1) vorl_log("Loading '%s'\n", folder_path);

    char* path = track_file_path("lighting");
    track_lighting_read(path);
    free(path);

    const int loaded = terrain_load(terrain_current, folder_path, requested_render_path());
    free(folder_path);
    if (!loaded) return give_up();
    log_texture_memory("hf");

    path = track_file_path("timing_gates");
    if (!track_hash_file(&hash, path)) {
        free(path);
        return give_up_loaded();
    }
    level_read_timing(path);
    free(path);

    // The particles' billboards come first, so particle node k shows billboard k.
    for (int k = 0; k < particle_count; k++)
        particle_nodes[k].billboard = track_billboard_add(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr);

    path = track_file_path("flaggers");
    track_flaggers_read(path);
    free(path);
    log_texture_memory("flagger");

    track_file_statue_start = track_statue_list.count;
    track_file_billboard_start = track_billboard_list.count;

    path = track_file_path("billboards");
    track_billboards_read(path);
    free(path);
    log_texture_memory("billboard");

    // The statues' file is hashed before it is read, so one past the bound is
    // never read whole; their shape files enter the hash right after it.
    path = track_file_path("statues");
    const int statues_hashed = track_hash_file(&hash, path);
    if (statues_hashed) track_statues_read(path);
    free(path);
    if (!statues_hashed || !track_hash_statue_shapes(&hash)) return give_up_loaded();
    log_texture_memory("statue");

    path = track_file_path("map.png");
    track_map_texture = (int)tex_load(path);
    free(path);

    object_grid_rebuild();

    if (editor_enabled) editor_init(app.window, terrain_current);

    rmd160_final(&hash);

    path = track_file_path("cameras");
    track_cameras_read(path);
    free(path);

    memcpy(track_hash, hash.digest, sizeof track_hash);
    return 1;
}

void level_unload()
{
    vorl_log("Deallocating track\n");
    if (editor_enabled) editor_free();
    free_track_objects();
    terrain_free(terrain_current);
    vorl_log("Finished deallocating track\n");
}

// The ground drawing names the renderer's program slots by its own constants.
static_assert(terrain_program_fixed == shader_slot_fixed && terrain_program_normals == shader_slot_terrain_normals &&
                  terrain_program_ground == shader_slot_terrain,
              "the ground's program slots are the renderer's");

void level_connect()
{
    lines_hooks.loading_screen = level_loading_screen;
    track_object_gfx.model = model_get;
    track_object_gfx.model_name = model_mesh_name;
    terrain_gl.use_program = shader_use;
}
