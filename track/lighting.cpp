// The "lighting" and "cameras" files of a track folder.
#include "track/lighting.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/settings.h"
#include "platform/log.h"
#include "resources/tex.h"
#include "resources/vfs.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/track.h"

int track_sky_textures[track_sky_count];
float track_fog_density;
float track_fog_colour[4] = {1, 1, 1, 1};
grow_array track_flare_list = {nullptr, 0, 0, sizeof(track_flare)};

grow_array track_camera_list = {nullptr, 0, 0, sizeof(track_camera)};
int track_gate_camera[track_gate_camera_count];

// Lines are read whole up to this many characters (the rest is the next line).
constexpr int line_chars = 1023;

static const char* const sky_keys[track_sky_count] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u", "sky_env"};
static const char* const sky_defaults[track_sky_count] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                          "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm"};

static void flare_reset(track_flare* flare)
{
    memset(flare, 0, sizeof *flare);
    flare->kind = 1;
    for (int i = 0; i < track_flare_max_elements; i++) {
        for (float& c : flare->element_colour[i]) c = 1.0f;
        flare->element_size[i] = 1.0f;
    }
}

// Three numbers in brackets into v; what does not parse keeps its value.
static void read_vector(const char* value, float v[3])
{
    sscanf(value, " [ %f %f %f ] ", &v[0], &v[1], &v[2]);
}

// Splits a line into its key and value in place; false for a blank line.
static bool split_line(char* line, char** key, char** value)
{
    char* p = line + strspn(line, " \t");
    size_t n = strlen(p);
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r' || p[n - 1] == '\n' ||
                     p[n - 1] == '\v' || p[n - 1] == '\f'))
        p[--n] = '\0';
    if (n == 0) return false;
    *key = p;
    p += strcspn(p, " \t");
    if (*p) {
        *p++ = '\0';
        p += strspn(p, " \t");
    }
    *value = p;
    return true;
}

// Applies one known key; false for a key the file format does not have.
static bool apply_line(const char* key, const char* value, track_flare* flare)
{
    if (strcmp(key, "sun_vector") == 0) {
        read_vector(value, track_light.sun_vector);
    } else if (strcmp(key, "sun_color") == 0) {
        read_vector(value, track_light.sun_colour);
    } else if (strcmp(key, "ambient") == 0) {
        read_vector(value, track_light.ambient);
    } else if (strcmp(key, "global_ambient") == 0) {
        read_vector(value, track_light.global_ambient);
    } else if (strcmp(key, "flare_element") == 0) {
        float place[2], colour[3], size;
        char name[line_chars + 1];
        int got = sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &place[0], &place[1], &colour[0], &colour[1],
                         &colour[2], &size, name);
        // An element whose picture is not a data name is a bad line, skipped.
        if (got == 7 && vfs_is_data_name(name) && flare->element_count < track_flare_max_elements) {
            int e = flare->element_count++;
            memcpy(flare->element_placement[e], place, sizeof place);
            memcpy(flare->element_colour[e], colour, sizeof colour);
            flare->element_size[e] = size;
            flare->element_texture[e] = (int)tex_load(name);
        }
    } else if (strcmp(key, "flare_point") == 0 || strcmp(key, "flare_vector") == 0) {
        read_vector(value, flare->source);
        flare->kind = strcmp(key, "flare_point") == 0 ? 0 : 1;
        flare->screen_position[0] = flare->screen_position[1] = 0.0f;
        flare->visibility = 0.0f;
        grow_array_append(&track_flare_list, flare);  // a full list drops the flare
        flare_reset(flare);
    } else if (strcmp(key, "fog") == 0) {
        float r, g, b, density;
        if (sscanf(value, " [ %f %f %f ] %f ", &r, &g, &b, &density) == 4) {
            track_fog_colour[0] = r;
            track_fog_colour[1] = g;
            track_fog_colour[2] = b;
            track_fog_density = density;
        }
    } else if (strcmp(key, "dynamic_lighting") == 0) {
        int on;
        if (sscanf(value, "%d", &on) == 1) track_light.dynamic_lighting = on > 0 ? 1 : 0;
    } else if (strcmp(key, "near_plane") == 0) {
        sscanf(value, "%f", &track_light.near_plane);
    } else if (strcmp(key, "far_plane") == 0) {
        sscanf(value, "%f", &track_light.far_plane);
    } else {
        for (int i = 0; i < track_sky_count; i++) {
            if (strcmp(key, sky_keys[i]) == 0) {
                // A sky that is not a data name keeps the default one.
                track_sky_textures[i] = vfs_is_data_name(value) ? (int)tex_load(value) : 0;
                return true;
            }
        }
        return false;
    }
    return true;
}

// The planes' limits; written so that a NaN plane falls to the nearest limit.
static void clamp_planes(track_lighting* l)
{
    if (!(l->near_plane >= track_near_plane_min)) l->near_plane = track_near_plane_min;
    if (l->near_plane > track_near_plane_max) l->near_plane = track_near_plane_max;
    if (!(l->far_plane >= l->near_plane)) l->far_plane = l->near_plane;
    else if (l->far_plane > track_far_plane_max) l->far_plane = track_far_plane_max;
}

// A sun vector without a direction (zero, or not finite) would normalise to NaN
// and black out the lighting; it keeps the default sun instead.
static void normalise_sun(track_lighting* l)
{
    float* v = l->sun_vector;
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        memcpy(v, track_lighting_defaults.sun_vector, sizeof l->sun_vector);
        length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    float inverse = 1.0f / length;
    for (int i = 0; i < 3; i++) v[i] *= inverse;
}

void track_lighting_read(const char* path)
{
    grow_array_free(&track_flare_list);  // nothing is lost when a read comes twice
    grow_array_init(&track_flare_list, sizeof(track_flare), 16);
    track_light = track_lighting_defaults;
    memset(track_sky_textures, 0, sizeof track_sky_textures);
    track_fog_density = 0.0f;

    vfs_file* file = vfs_open_bounded(path, track_hand_list_bound);
    if (!file) return;

    track_flare flare;
    flare_reset(&flare);
    char line[line_chars + 1];
    while (vfs_gets(file, line, sizeof line)) {
        char *key, *value;
        if (!split_line(line, &key, &value)) continue;
        if (!apply_line(key, value, &flare)) {
            char message[1024];
            snprintf(message, sizeof message, "Error reading lighting: Unknown identifier '%.950s'\n", key);
            console_message(message);
            break;
        }
    }
    clamp_planes(&track_light);
    normalise_sun(&track_light);
    vfs_close(file);

    for (int i = 0; i < track_sky_count; i++)
        if (track_sky_textures[i] == 0) track_sky_textures[i] = (int)tex_load(sky_defaults[i]);

    // Without a current context (a headless run) there is no fog state to set.
    if (SDL_GL_GetCurrentContext()) {
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogf(GL_FOG_DENSITY, track_fog_density);
        glFogfv(GL_FOG_COLOR, track_fog_colour);
    }
}

static void camera_reset(track_camera* camera)
{
    memset(camera, 0, sizeof *camera);
    camera->fov = 90.0f;
}

// A "gate" line: each number names a gate the next camera covers; stops at the
// first word that is not a number in 0-255.
static void read_gate_line(const char* p)
{
    p += strspn(p, " \t");
    if (strncmp(p, "gate", 4) != 0 || (p[4] && !strchr(" \t\r\n", p[4]))) return;
    p += 4;
    for (;;) {
        char* end;
        long gate = strtol(p, &end, 10);
        if (end == p || gate < 0 || gate >= track_gate_camera_count) return;
        track_gate_camera[gate] = track_camera_list.count;
        p = end;
    }
}

void track_cameras_read(const char* path)
{
    for (int& camera : track_gate_camera) camera = -1;
    if (track_camera_list.element_size == 0) track_camera_list.element_size = sizeof(track_camera);
    track_camera_list.count = 0;

    vfs_file* file = vfs_open_bounded(path, track_hand_list_bound);
    if (!file) return;

    track_camera camera;
    camera_reset(&camera);
    char line[line_chars + 1];
    while (vfs_gets(file, line, sizeof line)) {
        float x, offset, z, value;
        if (sscanf(line, "addcamera %f %f %f", &x, &offset, &z) == 3) {
            camera.x = x;
            camera.y = (terrain_current->heights ? terrain_height_at(terrain_current, x, z) : 0.0f) + offset;
            camera.z = z;
            grow_array_append(&track_camera_list, &camera);  // a full list drops it
            camera_reset(&camera);
        } else if (sscanf(line, "fov %f", &value) == 1) {
            camera.fov = std::fabs(value);
        } else if (sscanf(line, "autofovsize %f", &value) == 1) {
            camera.auto_fov_size = std::fabs(value);
        } else {
            read_gate_line(line);
        }
    }
    vfs_close(file);
    if (runtime_settings.debug_level >= 1) vorl_log("%d cameras found\n", track_camera_list.count);
}
