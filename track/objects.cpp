// Billboards and statues: their constructors, the track files that hold them,
// and re-seating a statue on changed ground.
#include "track/objects.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/settings.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/shape.h"
#include "track/track.h"

track_object_services track_object_gfx;

static bool ends_with(const std::string& text, const char* suffix)
{
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The tint of a "#rrggbb#name" billboard name; false when the name has none.
static bool read_tint(const char* name, uint8_t colour[3])
{
    if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#') return false;
    for (int i = 1; i < 7; i++)
        if (!isxdigit((unsigned char)name[i])) return false;
    unsigned v = 0;
    if (sscanf(name, "#%x#", &v) != 1) return false;
    colour[0] = (uint8_t)(v >> 16);
    colour[1] = (uint8_t)((v >> 8) & 255);
    colour[2] = (uint8_t)(v & 255);
    return true;
}

static unsigned load_first(const std::string& stem, const char* tag, const char* const endings[3])
{
    for (int i = 0; i < 3; i++)
        if (unsigned id = tex_load((stem + tag + endings[i]).c_str())) return id;
    return 0;
}

// The normal ("_norm") or specular ("_spec") map of a statue's texture: named
// after the texture, else after the model.
static int find_map(const char* texture_name, const char* model_name, const char* tag)
{
    static const char* const repeating[3] = {"-repeat.seq", "-repeat.png", "-repeat.ppm"};
    static const char* const plain[3] = {".seq", ".png", ".ppm"};
    const std::string texture(texture_name);
    const bool repeat = ends_with(texture, "-repeat.png") || ends_with(texture, "-repeat.ppm") ||
                        ends_with(texture, "-repeat.seq");
    const size_t cut = texture.rfind(repeat ? '-' : '.');
    if (cut == std::string::npos) return 0;
    if (unsigned id = load_first(texture.substr(0, cut), tag, repeat ? repeating : plain)) return (int)id;
    const std::string model(model_name);
    const size_t dot = model.rfind('.');
    if (dot != std::string::npos)
        if (unsigned id = load_first(model.substr(0, dot), tag, plain)) return (int)id;
    return 0;
}

// The ground under a point; level ground at height 0 while no terrain is held.
static float ground_height(float x, float z)
{
    return terrain_current->heights ? terrain_height_at(terrain_current, x, z) : 0.0f;
}

static const char* name_or_null(const char* name) { return name ? name : "null"; }

// A name read from a file: "null" stands for none.
static const char* given(const char* word) { return strcmp(word, "null") == 0 ? nullptr : word; }

// An entry that can be written back and read again as itself: finite numbers
// and names with a printable byte (a billboard's texture name without its tint).
// The readers skip any other entry and the savers never write one.
static bool billboard_savable(float x, float offset, float z, float size, float aspect, const char* texture)
{
    return all_finite({x, offset, z, size, aspect}) && name_is_printable(texture);
}

// The texture part of a billboard name as read: what follows its tint, if any.
static const char* untinted(const char* name)
{
    uint8_t colour[3];
    return read_tint(name, colour) ? name + 8 : name;
}

// A name a track file may give: "null" where none is allowed, else a data
// name (never a real path, nor one that reaches out of the search folders).
static bool track_name_ok(const char* name, bool none_allowed)
{
    return (none_allowed && strcmp(name, "null") == 0) || vfs_is_data_name(name);
}

static bool statue_savable(float x, float offset, float z, float heading, const char* const names[3])
{
    return all_finite({x, offset, z, heading}) && name_is_printable(names[0]) && name_is_printable(names[1]) &&
           name_is_printable(names[2]);
}

int track_billboard_add(float x, float height_offset, float z, float size, float aspect, const char* texture_name)
{
    track_billboard b{};
    memset(b.colour, 255, sizeof b.colour);
    const char* name = texture_name;
    if (name && read_tint(name, b.colour)) name += 8;
    b.texture = name ? (int)tex_load(name) : 0;
    b.texture_name = name ? intern_string(name) : nullptr;
    b.x = x;
    b.z = z;
    b.y = ground_height(x, z) + height_offset;
    b.size = size;
    b.height_offset = height_offset;
    b.aspect = aspect;
    const int zero[2] = {0, 0};
    if (grow_array_append(&track_billboard_order, &zero[0]) && grow_array_append(&track_billboard_order, &zero[1]))
        grow_array_append(&track_billboard_list, &b);
    return track_billboard_list.count - 1;
}

int track_statue_add(float x, float height_offset, float z, float heading, const char* model_name,
                     const char* texture_name, const char* shape_name)
{
    track_statue s{};
    s.face_camera_distance = heading >= track_face_camera_heading ? std::exp2(heading) : 0.0f;
    s.model = model_name && track_object_gfx.model ? track_object_gfx.model(model_name) : nullptr;
    if (model_name && !s.model) {
        // The model cache is silent about files it cannot read; its users say so.
        char line[1024];
        snprintf(line, sizeof line, "Warning: Can't load %.900s", model_name);
        console_message(line);
    }
    if (s.model && texture_name) {
        s.texture = (int)tex_load(texture_name);
        if (runtime_settings.shaders_on) {
            s.normal_map = find_map(texture_name, model_name, "_norm");
            s.specular_map = find_map(texture_name, model_name, "_spec");
        }
    }
    if (shape_name) {
        s.collision_shape = shape_instance(shape_name);
        if (!s.collision_shape) {
            char line[1024];
            snprintf(line, sizeof line, "Warning: missing shape file %.900s", shape_name);
            console_message(line);
        }
    }
    s.model_name = model_name ? intern_string(model_name) : nullptr;
    s.texture_name = texture_name ? intern_string(texture_name) : nullptr;
    s.shape_name = shape_name ? intern_string(shape_name) : nullptr;
    s.x = x;
    s.z = z;
    s.height_offset = height_offset;
    s.heading = heading;
    track_statue_reseat(&s);
    s.collision_tick = 0;
    if (!grow_array_append(&track_statue_list, &s)) free(s.collision_shape);
    return track_statue_list.count - 1;
}

void track_statue_reseat(track_statue* s)
{
    s->y = ground_height(s->x, s->z) + s->height_offset;
    if (terrain_current->heights) {
        terrain_object_orientation(s->orientation, s->x, s->z, s->heading);
        return;
    }
    // No ground: upright, turned by the heading (or facing the camera).
    const float h = s->heading >= track_face_camera_heading ? 0.0f : s->heading;
    const float c = std::cos(h), sn = std::sin(h);
    const float m[9] = {c, 0, sn, 0, 1, 0, -sn, 0, c};
    memcpy(s->orientation, m, sizeof m);
}

int track_load_suffix_texture(const char* name, const char* suffix, const char* replacement)
{
    char* replaced = replace_suffix(name, suffix, replacement);
    if (!replaced) return 0;
    const unsigned id = tex_load(replaced);
    free(replaced);
    return (int)id;
}

void track_billboards_read(const char* path)
{
    vfs_file* f = vfs_open_bounded(path, track_saved_list_bound);
    if (!f) return;
    float x, offset, z, size, aspect;
    char name[1024];
    while (vfs_scanf(f, "[ %f %f %f ] %f %f %1023s ", &x, &offset, &z, &size, &aspect, name) == 6)
        if (billboard_savable(x, offset, z, size, aspect, untinted(name)) && track_name_ok(untinted(name), false))
            track_billboard_add(x, offset, z, size, aspect, name);
    vfs_close(f);
}

void track_statues_read(const char* path)
{
    vfs_file* f = vfs_open(path, "rb");
    if (!f) return;
    float x, offset, z, heading;
    char model[1024], texture[1024], shape_file[1024];
    while (vfs_scanf(f, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &offset, &z, &heading, model, texture,
                     shape_file) == 7) {
        const char* names[3] = {model, texture, shape_file};
        if (statue_savable(x, offset, z, heading, names) && track_name_ok(model, true) &&
            track_name_ok(texture, true) && track_name_ok(shape_file, true))
            track_statue_add(x, offset, z, heading, given(model), given(texture), given(shape_file));
    }
    vfs_close(f);
}

int track_billboards_save()
{
    vfs_replacement r;
    if (!track_file_replace_begin(&r, "billboards")) return 0;
    bool ok = true;
    for (int i = track_file_billboard_start; i < track_billboard_list.count && ok; i++) {
        const track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, i);
        const char* name = b->texture_name ? b->texture_name : (b->texture ? tex_name((unsigned)b->texture) : nullptr);
        if (!name) continue;
        if (!billboard_savable(b->x, b->height_offset, b->z, b->size, b->aspect, name)) {
            console_printf("Billboard %d cannot be written back and is not saved", i);
            continue;
        }
        ok = vfs_printf(r.file, "[%f %f %f] %f %f ", b->x, b->height_offset, b->z, b->size, b->aspect) >= 0;
        // White needs no tint, unless the name itself begins like one.
        if (b->colour[0] == 255 && b->colour[1] == 255 && b->colour[2] == 255 && untinted(name) == name)
            ok = ok && vfs_printf(r.file, "%s\n", name) >= 0;
        else
            ok = ok && vfs_printf(r.file, "#%02x%02x%02x#%s\n", b->colour[0], b->colour[1], b->colour[2], name) >= 0;
    }
    return track_file_replace_end(&r, ok, "billboards");
}

// The names a statue is saved by: as it was given, else what it holds.
void track_statue_names(const track_statue* s, const char* names[3])
{
    names[0] = s->model_name ? s->model_name
                             : (s->model && track_object_gfx.model_name ? track_object_gfx.model_name(s->model) : nullptr);
    names[1] = s->texture_name ? s->texture_name : (s->texture ? tex_name((unsigned)s->texture) : nullptr);
    names[2] = s->shape_name ? s->shape_name : (s->collision_shape ? shape_name(s->collision_shape) : nullptr);
    for (int i = 0; i < 3; i++) names[i] = name_or_null(names[i]);
}

int track_statues_save()
{
    vfs_replacement r;
    if (!track_file_replace_begin(&r, "statues")) return 0;
    bool ok = true;
    for (int i = track_file_statue_start; i < track_statue_list.count && ok; i++) {
        const track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        const char* names[3];
        track_statue_names(s, names);
        if (!statue_savable(s->x, s->height_offset, s->z, s->heading, names)) {
            console_printf("Statue %d cannot be written back and is not saved", i);
            continue;
        }
        ok = vfs_printf(r.file, "[%f %f %f] %f %s %s %s\n", s->x, s->height_offset, s->z, s->heading, names[0],
                        names[1], names[2]) >= 0;
    }
    return track_file_replace_end(&r, ok, "statues");
}
