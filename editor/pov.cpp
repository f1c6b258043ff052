// The scene export. The file only declares objects: every distinct statue
// model once as a mesh, the statues as a union of those meshes placed by
// their matrices, the billboards as calls of macros named after their
// pictures (which the scene that uses the file defines), and the ground.
#include "editor/pov.h"

#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "render/model.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/track.h"

static bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void pov_identifier(vfs_file* file, const char* name)
{
    if (!name) return;
    if (*name == '@') name++;
    if (const char* slash = strrchr(name, '/')) name = slash;
    const char* dot = strrchr(name, '.');
    const char* end = dot ? dot : name + strlen(name);
    if (name < end && *name >= '0' && *name <= '9') vfs_putc(file, '_');
    for (const char* c = name; c < end; c++) vfs_putc(file, ascii_alnum(*c) ? *c : '_');
}

// The picture type of a statue texture for the ray tracer: "ppm" for a name
// longer than four characters ending in ".ppm", else "png".
static const char* image_type(const char* name)
{
    const size_t n = strlen(name);
    return n > 4 && strcmp(name + n - 4, ".ppm") == 0 ? "ppm" : "png";
}

static track_statue* statue_at(int i) { return grow_array_at<track_statue>(&track_statue_list, i); }

static bool same_model(const model_mesh* a, const model_mesh* b)
{
    const char* na = model_mesh_name(a);
    const char* nb = model_mesh_name(b);
    return na && nb ? strcmp(na, nb) == 0 : na == nb;
}

// One declaration per distinct statue model, in the order of first use.
static void write_meshes(vfs_file* f)
{
    const int count = track_statue_list.count;
    std::vector<bool> declared((size_t)count, false);
    for (int j = 0; j < count; j++) {
        const model_mesh* model = statue_at(j)->model;
        if (declared[(size_t)j] || !model) continue;
        for (int k = j + 1; k < count; k++)
            if (statue_at(k)->model && same_model(statue_at(k)->model, model)) declared[(size_t)k] = true;
        vfs_puts(f, "#declare ");
        pov_identifier(f, model_mesh_name(model));
        vfs_puts(f, " = ");
        model_export_pov(model, f);
    }
}

static void write_statues(vfs_file* f)
{
    vfs_puts(f, "#declare statues = union {\n");
    for (int j = 0; j < track_statue_list.count; j++) {
        const track_statue* s = statue_at(j);
        if (!s->model) continue;
        vfs_puts(f, "\tobject {\n\t\t");
        pov_identifier(f, model_mesh_name(s->model));
        vfs_puts(f, "\n");
        if (const char* texture = s->texture ? tex_name((unsigned)s->texture) : nullptr)
            vfs_printf(f, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                       image_type(texture), texture[0] == '@' ? texture + 1 : texture);
        // Column by column: the images of the model's x, y and z axes.
        const float* o = s->orientation;
        vfs_printf(f, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", o[0], o[3], o[6], o[1], o[4], o[7], o[2], o[5],
                   o[8]);
        vfs_printf(f, "\t\ttranslate <%f,%f,%f>\n", s->x, s->y, s->z);
        vfs_puts(f, "\t}\n");
    }
    vfs_puts(f, "}\n");
}

static void write_billboards(vfs_file* f)
{
    vfs_puts(f, "#declare billboards = union {\n");
    for (int i = 0; i < track_billboard_list.count; i++) {
        const track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, i);
        const char* texture = b->texture ? tex_name((unsigned)b->texture) : nullptr;
        if (!texture) continue;
        vfs_puts(f, "object {\n\t");
        pov_identifier(f, texture);
        vfs_printf(f, "()\n\ttranslate <%f,%f,%f>\n", b->x, b->y, b->z);
        vfs_puts(f, "}\n");
    }
    vfs_puts(f, "}\n");
}

// The unit height field of "terrain.png" mirrored in z, stretched to the
// track's extent and height range and lifted to its lowest height.
static void write_ground(vfs_file* f, const terrain* t)
{
    vfs_puts(f, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
    vfs_printf(f, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
               t->max_height - t->min_height, t->extent);
    vfs_printf(f, "\ttranslate <0,%f,0>\n}\n", t->min_height);
}

int pov_export()
{
    vfs_replacement r;
    if (!track_file_replace_begin(&r, "track.pov")) return 0;
    if (track_statue_list.count > 0) {
        write_meshes(r.file);
        write_statues(r.file);
    }
    write_billboards(r.file);
    write_ground(r.file, editor_state.terrain ? editor_state.terrain : terrain_current);
    // The file's error flag holds any write that failed; the replacing write
    // checks it before the file takes the old one's place.
    return track_file_replace_end(&r, 1, "track.pov");
}
