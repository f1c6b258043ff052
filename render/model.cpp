// Model files, tangents, display lists and the model cache; drawing a model's
// passes, CPU skinning, the sky-map coordinates without shaders, and the
// wireframe and POV-Ray forms of a mesh.
//
// Every count and index of a file is checked before it is used: a mesh whose
// counts run past its data, whose triangles name a vertex it does not have, or
// whose file declares more bones than a skinned draw can pass is refused like
// any unreadable mesh, so a broken file never writes outside its block.
#include "render/model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "game/settings.h"
#include "platform/gl.h"
#include "render/scene.h"
#include "render/shader.h"
#include "resources/mathlib.h"
#include "resources/vfs.h"
#include "track/lighting.h"

// Reads text meshes into single-allocation blocks linked by next, adds tangents and often a
// display list, and caches each chain by name with its coarser levels linked by next_lod. Drawing
// picks a level by the distance to scene_camera and walks its chain: model_draw stops at the first
// env mesh, while model_draw_env draws just the env meshes. Without shaders, skinning and sky-map
// coordinates are written into the mesh's own arrays before the draw, so these meshes depend on
// their arrays staying live. model_get stamps what it returns with model_generation, and
// model_purge frees cached models with an older stamp.
grow_array model_cache;
// Stamp that model_get puts on a model at each request. A model stamped 0 survives every purge
// until it is requested again under another generation.
int model_generation;

// The file's values of one mesh, read before its block is allocated so that a
// count larger than the data costs no more memory than the data itself.
struct mesh_data {
    // These defaults matter for the legacy form, whose head has no material values;
    // model_read_mesh overwrites them all.
    float kind = 0, reflectivity = 1, specular[3] = {1, 1, 1};
    int n = 0, t = 0;
    std::vector<float> positions, normals, texcoords, weights;
    std::vector<int> bones, triangles;
};

static bool read_float(vfs_file* f, float* v) { return vfs_scanf(f, "%f", v) == 1; }

// The four strongest bone weights of one vertex, normalised.
static void read_weights(vfs_file* f, const char* name, int bone_count, mesh_data* d, bool* warned, bool* ok)
{
    float w4[4] = {0, 0, 0, 0};
    int b4[4] = {0, 0, 0, 0};
    for (int b = 0; b < bone_count; b++) {
        float w;
        if (!read_float(f, &w)) {
            *ok = false;
            return;
        }
        // Written as a negated test so that a NaN is skipped along with zero and negative weights.
        if (!(w > 0)) continue;
        // Picks the slot with the smallest weight. Unused slots hold 0, so they are filled before
        // any taken slot is considered.
        int slot = 0;
        for (int s = 1; s < 4; s++)
            if (w4[s] < w4[slot]) slot = s;
        // A smallest weight other than 0 means all four slots are taken. The flag belongs to
        // read_body, so the warning comes once per mesh.
        if (w4[slot] != 0 && !*warned) {
            char line[1024];
            snprintf(line, sizeof line, "Warning: vertex with more than 4 bone influences in '%.900s'", name);
            console_message(line);
            *warned = true;
        }
        w4[slot] = w;
        b4[slot] = b;
    }
    const float sum = w4[0] + w4[1] + w4[2] + w4[3];
    for (int s = 0; s < 4; s++) {
        // Weights 3 and 1 become 0.75 and 0.25, with 0 in the unused slots. A vertex with no
        // positive weight gets four quarters on bone 0, so it follows that bone fully instead of
        // collapsing to the origin when skinned.
        d->weights.push_back(sum != 0 ? w4[s] / sum : 0.25f);
        d->bones.push_back(b4[s]);
    }
}

// Reads the vertices and triangles after the head; false when any token fails
// or an index is out of range.
static bool read_body(vfs_file* f, const char* name, int bone_count, mesh_data* d)
{
    bool warned = false, ok = true;
    for (int i = 0; i < d->n; i++) {
        float v[8];
        for (float& x : v)
            if (!read_float(f, &x)) return false;
        d->positions.insert(d->positions.end(), v, v + 3);
        d->normals.insert(d->normals.end(), v + 3, v + 6);
        d->texcoords.push_back(v[6]);
        // The picture's vertical axis runs the other way in the file, so v is flipped once here
        // and all later code uses the flipped value.
        d->texcoords.push_back(1.0f - v[7]);
        if (bone_count > 0) {
            read_weights(f, name, bone_count, d, &warned, &ok);
            if (!ok) return false;
        }
    }
    for (int i = 0; i < 3 * d->t; i++) {
        int index;
        if (vfs_scanf(f, "%d", &index) != 1) return false;
        // Indices count from 0, so an index equal to n is already out. The draw calls and the
        // tangent code use the stored indices without checking them again.
        if (index < 0 || index >= d->n) return false;
        d->triangles.push_back(index);
    }
    return true;
}

static bool counts_ok(int n, int t) { return n >= 0 && t >= 0 && n <= model_max_count && t <= model_max_count; }

// The mesh's block: head, arrays, name, as one allocation.
static model_mesh* build_mesh(const mesh_data& d, const char* name, int bone_count)
{
    const size_t n = (size_t)d.n, t = (size_t)d.t;
    // A skinned mesh holds positions, normals and tangents twice: the current pose in the first n
    // entries, which is what gets drawn, and the rest pose in the next n.
    const size_t halves = bone_count > 0 ? 2 : 1;
    // Four vertices and two triangles with bones need 72 + 8 + 16 = 96 floats and 16 + 6 = 22
    // ints; without bones, 36 + 8 = 44 floats and 6 ints. These sums must match the pointer steps
    // below, or the last arrays run past the block.
    const size_t floats = 3 * n * halves * 3 + 2 * n + (bone_count > 0 ? 4 * n : 0);
    const size_t ints = (bone_count > 0 ? 4 * n : 0) + 3 * t;
    const size_t name_bytes = strlen(name) + 1;
    // One allocation lets model_free_meshes release everything with a single free. The name goes
    // last because characters need no alignment, while the floats and ints before it do.
    char* block = static_cast<char*>(xmalloc(sizeof(model_mesh) + floats * sizeof(float) + ints * sizeof(int) + name_bytes));
    model_mesh* m = reinterpret_cast<model_mesh*>(block);
    memset(m, 0, sizeof *m);
    float* fp = reinterpret_cast<float*>(block + sizeof(model_mesh));
    m->positions = fp;
    fp += 3 * n * halves;
    m->normals = fp;
    fp += 3 * n * halves;
    m->tangents = fp;
    fp += 3 * n * halves;
    m->texcoords = fp;
    fp += 2 * n;
    if (bone_count > 0) {
        m->weights = fp;
        fp += 4 * n;
    }
    int* ip = reinterpret_cast<int*>(fp);
    if (bone_count > 0) {
        m->bone_indices = ip;
        ip += 4 * n;
    }
    m->triangles = ip;
    ip += 3 * t;
    m->name = reinterpret_cast<char*>(ip);
    memcpy(m->name, name, name_bytes);

    m->vertex_count = d.n;
    m->triangle_count = d.t;
    m->bone_count = bone_count;
    memcpy(m->specular, d.specular, sizeof m->specular);
    m->kind = d.kind;
    m->has_env = d.kind == model_kind_env;
    // The file's reflectivity counts just for negative kinds; the others are fixed at 1.
    m->reflectivity = d.kind < 0 ? d.reflectivity : 1.0f;
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (n > 0) {
        memcpy(m->positions, d.positions.data(), 3 * n * sizeof(float));
        memcpy(m->normals, d.normals.data(), 3 * n * sizeof(float));
        memcpy(m->texcoords, d.texcoords.data(), 2 * n * sizeof(float));
        if (bone_count > 0) {
            // Fills the rest-pose half that model_skin_cpu reads. The tangents' rest half is
            // filled later by model_compute_tangents.
            memcpy(m->positions + 3 * n, d.positions.data(), 3 * n * sizeof(float));
            memcpy(m->normals + 3 * n, d.normals.data(), 3 * n * sizeof(float));
            memcpy(m->weights, d.weights.data(), 4 * n * sizeof(float));
            memcpy(m->bone_indices, d.bones.data(), 4 * n * sizeof(int));
        }
    }
    if (t > 0) memcpy(m->triangles, d.triangles.data(), 3 * t * sizeof(int));
    return m;
}

static void compile_display_list(model_mesh* m)
{
    const GLuint list = glGenLists(1);
    // Without a list, display_list stays 0 and model_draw_mesh falls back to drawing from the
    // arrays.
    if (list == 0) return;
    // Compiling copies the array contents into the list, so later changes to the arrays don't
    // show. Tangents must therefore be computed before this call.
    glNewList(list, GL_COMPILE);
    model_draw_arrays(m);
    glEndList();
    m->display_list = (int)list;
}

// The legacy form: one mesh with a fixed material and always a display list.
static model_mesh* read_legacy_mesh(vfs_file* f, const char* name)
{
    mesh_data d;
    if (vfs_scanf(f, "%d %d", &d.n, &d.t) != 2 || !counts_ok(d.n, d.t)) return nullptr;
    // model_draw passes a non-negative kind on as the shininess exponent, so legacy meshes get a
    // highlight of exponent 32.
    d.kind = 32;
    if (!read_body(f, name, 0, &d)) return nullptr;
    model_mesh* m = build_mesh(d, name, 0);
    model_compute_tangents(m);
    compile_display_list(m);
    return m;
}

static void unit(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is rather than turned into NaNs.
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

model_mesh* model_read_mesh(vfs_file* f, const char* name, int bone_count)
{
    mesh_data d;
    // This also fails at the end of the data, which is how the loop in model_read_file finds the
    // end of the chain.
    if (vfs_scanf(f, "%f %f %f %f %f %d %d", &d.kind, &d.reflectivity, &d.specular[0], &d.specular[1],
                  &d.specular[2], &d.n, &d.t) != 7)
        return nullptr;
    if (!counts_ok(d.n, d.t) || bone_count < 0 || bone_count > MAX_BONE) return nullptr;
    if (!read_body(f, name, bone_count, &d)) return nullptr;
    model_mesh* m = build_mesh(d, name, bone_count);
    model_compute_tangents(m);
    // A list freezes the arrays. Without shaders the CPU rewrites a skinned mesh at each pose, so
    // that mesh must be drawn from its live arrays; meshes of negative kind are kept out of lists
    // in that mode too.
    if (runtime_settings.shaders_on || (bone_count == 0 && m->kind >= 0)) compile_display_list(m);
    return m;
}

// Sums a tangent from each triangle into its three corners, then normalises the sums. Triangle
// tangents aren't normalised first, so one whose texture is stretched over more space weighs more.
// Needs positions, texture coordinates and triangles in place.
void model_compute_tangents(model_mesh* m)
{
    const int n = m->vertex_count;
    float* tan = m->tangents;
    memset(tan, 0, 3 * (size_t)n * sizeof(float));
    // Serves both as the smallest usable texture-space determinant and as the weight of the
    // substitute tangents.
    const float tiny = 1.0f / 1048576.0f;  // 2^-20
    for (int k = 0; k < m->triangle_count; k++) {
        const int* tri = m->triangles + 3 * k;
        const float* p0 = m->positions + 3 * tri[0];
        const float* p1 = m->positions + 3 * tri[1];
        const float* p2 = m->positions + 3 * tri[2];
        const float* uv0 = m->texcoords + 2 * tri[0];
        const float* uv1 = m->texcoords + 2 * tri[1];
        const float* uv2 = m->texcoords + 2 * tri[2];
        float e1[3], e2[3], T[3];
        for (int a = 0; a < 3; a++) {
            e1[a] = p1[a] - p0[a];
            e2[a] = p2[a] - p0[a];
        }
        const float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
        const float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
        const float det = du1 * dv2 - du2 * dv1;
        // Solves the edges for the directions in which u and v grow. With edges (1,0,0) and
        // (0,1,0) and texture steps (1,0) and (0,1), det is 1, T is (1,0,0) and B is (0,1,0).
        if (std::fabs(det) >= tiny) {
            float B[3];
            for (int a = 0; a < 3; a++) {
                T[a] = (e1[a] * dv2 - e2[a] * dv1) / det;
                B[a] = (e2[a] * du1 - e1[a] * du2) / det;
            }
            const float tb[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
            const float en[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            // Turns T round where the texture is mirrored, so that T, B and the face normal stay
            // right-handed. If u runs backwards in the example above, T comes out as (-1,0,0), T x
            // B points against the face normal, and T flips to (1,0,0).
            if (tb[0] * en[0] + tb[1] * en[1] + tb[2] * en[2] <= 0)
                for (float& x : T) x = -x;
        } else {
            // The texture coordinates span no area here, so the longer edge stands in, or the x
            // axis when the triangle has shrunk to a point.
            const float l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
            const float l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
            if (l1 > l2) {
                memcpy(T, e1, sizeof T);
            } else if (l2 > 0) {
                memcpy(T, e2, sizeof T);
            } else {
                T[0] = 1;
                T[1] = T[2] = 0;
            }
            unit(T);
            // Scaled down so far that a proper tangent from a neighbouring triangle outweighs it;
            // it decides the direction just where nothing better reaches the vertex.
            for (float& x : T) x *= tiny;
        }
        for (int c = 0; c < 3; c++)
            for (int a = 0; a < 3; a++) tan[3 * tri[c] + a] += T[a];
    }
    // A vertex that no triangle uses keeps a zero tangent.
    for (int i = 0; i < n; i++) unit(tan + 3 * i);
    // Copies the finished tangents to the rest-pose half, from which model_skin_cpu starts each
    // time.
    if (m->bone_count > 0) memcpy(tan + 3 * (size_t)n, tan, 3 * (size_t)n * sizeof(float));
}

model_mesh* model_read_file(const char* name)
{
    vfs_file* f = vfs_open(name, "rb");
    if (!f) return nullptr;
    model_mesh* first = nullptr;
    int version = 0;
    // The first character tells the forms apart. Peeking leaves it unread, so the legacy reader
    // still gets its vertex count whole.
    if (vfs_peekc(f) != 'T') {
        first = read_legacy_mesh(f, name);
    } else if (vfs_scanf(f, "TQ%d", &version) == 1 && (version == 1 || version == 2)) {
        int bones = 0;
        char word[1024];
        // Version 1 has no bone line, so the test stops early and bones stays 0. The word after
        // the count is read to get past it and isn't used.
        bool header_ok = version == 1 || vfs_scanf(f, "%d %1023s", &bones, word) == 2;
        // A file with more bones than a skinned draw can pass is refused whole.
        if (header_ok && bones >= 0 && bones <= MAX_BONE) {
            first = model_read_mesh(f, name, bones);
            model_mesh* last = first;
            // Reads until a mesh fails. The meshes before it are kept, so a file that breaks off
            // later still yields a shorter chain; a failing first mesh yields null.
            while (last) {
                model_mesh* m = model_read_mesh(f, name, bones);
                if (!m) break;
                // Gathers the flag on the first mesh, so model_needs_env can answer for the whole
                // chain without walking it.
                first->has_env |= m->has_env;
                last->next = m;
                last = m;
            }
        }
    }
    vfs_close(f);
    return first;
}

model_mesh* model_get(const char* name)
{
    if (!model_cache.items) grow_array_init(&model_cache, sizeof(model_mesh*));
    for (int i = 0; i < model_cache.count; i++) {
        model_mesh* m = *grow_array_at<model_mesh*>(&model_cache, i);
        if (strcmp(m->name, name) == 0) {
            m->generation = model_generation;
            return m;
        }
        if (strcasecmp(m->name, name) == 0) {
            char line[1024];
            snprintf(line, sizeof line, "Warning: case mismatch on '%.900s'", name);
            console_message(line);
            m->generation = model_generation;
            return m;
        }
    }
    model_mesh* base = model_read_file(name);
    // A failed load isn't cached, so the next request for the name tries the file again.
    if (!base) return nullptr;
    // The base is level 0 and is used up close. Its generation stands for its coarser levels too,
    // which are reached through it and freed with it.
    base->lod_distance = 0;
    base->next_lod = nullptr;
    base->generation = model_generation;
    grow_array_append(&model_cache, &base);

    if (name[0] != '@') return base;
    const char* dot = strrchr(name + 1, '.');
    if (!dot) return base;
    // "@car.mesh" gives the stem "car" and the prefix "car_lod", so the file list is searched for
    // names such as "car_lod2.mesh".
    const std::string stem(name + 1, (size_t)(dot - (name + 1)));
    const std::string prefix = stem + "_lod";
    for (const char* const* entry = vfs_file_list(); entry && *entry; entry++) {
        const char* file = *entry;
        if (strncmp(file, prefix.c_str(), prefix.size()) != 0) continue;
        const char* number = file + prefix.size();
        char* end = nullptr;
        const double level = strtod(number, &end);
        // No number after the prefix means that the file isn't a level of this model.
        if (end == number) continue;
        std::string path = std::string("@") + file;
        // Drops the compression suffix so that the level is opened, and named, by its plain file
        // name.
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) path.resize(path.size() - 3);
        model_mesh* lod = model_read_file(path.c_str());
        if (!lod) continue;
        // Each whole step doubles the switching distance: level 2 takes over at 4, level 3 at 8.
        // Fractions work too.
        lod->lod_distance = (float)std::pow(2.0, level);
        lod->next_lod = nullptr;
        // Inserts in order of rising distance, whatever the order of the file list. model_level
        // relies on this, since it stops at the first level that is too far out.
        model_mesh** at = &base->next_lod;
        while (*at && (*at)->lod_distance < lod->lod_distance) at = &(*at)->next_lod;
        lod->next_lod = *at;
        *at = lod;
    }
    return base;
}

void model_free_meshes(model_mesh* m)
{
    while (m) {
        // The link lies inside the block about to be freed, so it is read first.
        model_mesh* next = m->next;
        if (m->display_list) glDeleteLists((GLuint)m->display_list, 1);
        free(m);
        m = next;
    }
}

void model_free_lods(model_mesh* level)
{
    while (level) {
        model_mesh* next = level->next_lod;
        model_free_meshes(level);
        level = next;
    }
}

void model_purge()
{
    // Runs from the end so that closing a gap moves just entries already looked at; going forwards
    // would skip the one after each removal.
    for (int i = model_cache.count - 1; i >= 0; i--) {
        model_mesh** slot = grow_array_at<model_mesh*>(&model_cache, i);
        model_mesh* m = *slot;
        if (m->generation == 0 || m->generation == model_generation) continue;
        if (runtime_settings.debug_level != 0) {
            char line[1024];
            snprintf(line, sizeof line, "deleting model %.900s", m->name);
            console_message(line);
        }
        // The levels go first, because next_lod is lost once the base block is freed.
        model_free_lods(m->next_lod);
        model_free_meshes(m);
        // Moves the entries behind the gap down by one: with 5 entries and i = 1, three pointers
        // move.
        memmove(slot, slot + 1, (size_t)(model_cache.count - 1 - i) * sizeof(model_mesh*));
        model_cache.count--;
    }
}

const char* model_mesh_name(const model_mesh* m)
{
    return m->name;
}

void model_draw_arrays(const model_mesh* m)
{
    glVertexPointer(3, GL_FLOAT, 0, m->positions);
    glTexCoordPointer(2, GL_FLOAT, 0, m->texcoords);
    glNormalPointer(GL_FLOAT, 0, m->normals);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // Without multitexturing the extra units cannot be addressed at all.
    auto client_unit = gl_procs.glClientActiveTextureARB;
    const bool units = runtime_settings.shaders_on && client_unit;
    const bool skinned = units && m->weights;
    if (units) {
        // glTexCoordPointer and the texture coordinate switch act on the selected client unit:
        // tangents go to unit 1, weights to unit 2 and bone indices to unit 3.
        // model_draw_immediate uses the same units.
        client_unit(GL_TEXTURE1_ARB);
        glTexCoordPointer(3, GL_FLOAT, 0, m->tangents);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (skinned) {
            client_unit(GL_TEXTURE2_ARB);
            glTexCoordPointer(4, GL_FLOAT, 0, m->weights);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            client_unit(GL_TEXTURE3_ARB);
            glTexCoordPointer(4, GL_INT, 0, m->bone_indices);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    glDrawElements(GL_TRIANGLES, 3 * m->triangle_count, GL_UNSIGNED_INT, m->triangles);
    if (units) {
        if (skinned) {
            // Unit 3 is still selected at this point, so the first disable is for the bone
            // indices; units 2 and 1 follow.
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            client_unit(GL_TEXTURE2_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        client_unit(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // Back to unit 0, so that the disable below reaches its texture coordinates and later
        // callers find the usual unit selected.
        client_unit(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// ---- drawing ---------------------------------------------------------------------

void (*model_draw_recorder)(const model_draw_call& call);

const model_mesh* model_level(const model_mesh* model, const float position[3])
{
    // Measures from the scene camera, not from the camera position passed to the draw functions,
    // so the plain and the env pass of one model pick the same level.
    const float* c = scene_camera.position;
    const float dx = position[0] - c[0], dy = position[1] - c[1], dz = position[2] - c[2];
    const float reach = runtime_settings.lod_scale * std::sqrt(dx * dx + dy * dy + dz * dz);
    const model_mesh* chosen = model;
    for (const model_mesh* level = model->next_lod; level; level = level->next_lod) {
        // With scale 1, bias 0 and levels at 2, 4 and 8, a model 5 away passes 2 and 4 and stops
        // at 8, so the level at 4 is drawn. A bias that brings e to 0 or below selects the level
        // at any distance.
        const float e = level->lod_distance - runtime_settings.lod_bias;
        if (!(e <= 0 || e * e <= reach * reach)) break;
        chosen = level;
    }
    return chosen;
}

bool model_needs_env(const model_mesh* model)
{
    return runtime_settings.reflections && model->has_env;
}

// Hands the call to the test's recorder, with the textures bound where texturing is on.
static void record(const model_mesh* model, const model_mesh* level, int env_pass, const float position[3],
                   const float rotation[9], int bone_count)
{
    model_draw_call call{};
    call.model = model;
    call.level = level;
    call.env_pass = env_pass;
    call.program = shader_programs.current;
    auto active = gl_procs.glActiveTextureARB;
    // Remembers the active unit, since the loop below switches units to query each binding; it is
    // put back afterwards so that recording doesn't disturb the draw.
    GLint unit0 = GL_TEXTURE0_ARB;
    if (active) glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit0);
    // Without multitexturing there is just one unit to ask, and the other entries keep the 0 from
    // the initialiser.
    for (int u = 0; u < (active ? 3 : 1); u++) {
        if (active) active(GL_TEXTURE0_ARB + u);
        GLint id = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
        call.textures[u] = glIsEnabled(GL_TEXTURE_2D) ? id : 0;
    }
    if (active) active((GLenum)unit0);
    memcpy(call.position, position, sizeof call.position);
    memcpy(call.rotation, rotation, sizeof call.rotation);
    call.bone_count = bone_count;
    model_draw_recorder(call);
}

void model_draw_mesh(const model_mesh* m)
{
    render_stats.vertices += m->vertex_count;
    render_stats.triangles += m->triangle_count;
    // An existing list wins even when vertex arrays are switched off.
    if (m->display_list)
        glCallList((GLuint)m->display_list);
    else if (runtime_settings.novertexarrays)
        model_draw_immediate(m);
    else
        model_draw_arrays(m);
}

void model_draw(model_mesh* model, const float*, const float position[3], const float rotation[9],
                const float* bone_centres, const float* bone_positions, const float* bone_frames, int bone_count)
{
    // The const is dropped because CPU skinning writes the pose into the chosen level's arrays.
    model_mesh* level = const_cast<model_mesh*>(model_level(model, position));
    if (model_draw_recorder) record(model, level, 0, position, rotation, bone_count);
    shader_set_bones(bone_count, bone_centres, bone_positions, bone_frames);
    for (model_mesh* m = level; m; m = m->next) {
        // Env-mapped meshes belong to the reflection pass; the walk ends at the first.
        if (m->kind == model_kind_env) break;
        const bool self_lit = m->kind == model_kind_self_lit;
        if (!self_lit) {
            // The alpha of the specular colour carries the reflectivity.
            const float specular[4] = {m->specular[0], m->specular[1], m->specular[2], m->reflectivity};
            glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
            // Shininess has a floor of 0.125, which also catches negative kinds; GL rejects a
            // negative exponent.
            glMaterialf(GL_FRONT, GL_SHININESS, m->kind <= 0.125f ? 0.125f : m->kind);
        } else {
            // Lit by light 0's ambient term alone, in the mesh's specular colour.
            const float black[4] = {0, 0, 0, 1};
            const float glow[4] = {m->specular[0], m->specular[1], m->specular[2], m->reflectivity};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_AMBIENT, glow);
            glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
            glMaterialfv(GL_FRONT, GL_SPECULAR, black);
            glMaterialf(GL_FRONT, GL_SHININESS, 1.0f);
        }
        // Must come before the draw, which reads the posed half of the arrays.
        if (bone_count > 0) model_skin_cpu(m, bone_centres, bone_positions, bone_frames, bone_count);
        model_draw_mesh(m);
        // Puts back the light and diffuse state changed above, or the next mesh would be lit by
        // this one's glow. Specular and shininess aren't restored, as the loop sets them for each
        // mesh.
        if (self_lit) {
            const track_lighting& l = track_light;
            const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1.0f};
            const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1.0f};
            const float white[4] = {1, 1, 1, 1};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
            glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
            glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
        }
    }
}

void model_draw_plain(model_mesh* model, const float camera_position[3], const float position[3],
                      const float rotation[9])
{
    // With no bones the CPU skinning is skipped, so a skinned mesh drawn from its arrays shows the
    // pose they last held.
    model_draw(model, camera_position, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_env_map_coords(const float w[3], float* u, float* v)
{
    // Rounding can push a unit vector's y just past 1, where acos would return NaN.
    const double y = w[1] < -1.0f ? -1.0 : (w[1] > 1.0f ? 1.0 : (double)w[1]);
    // The radius grows evenly with the angle from straight up: 0 at the zenith, 0.25 at the
    // horizon, 0.5 straight down. The direction (1,0,0) therefore lands at (0.75, 0.5), and
    // straight up at the centre (0.5, 0.5).
    const double radius = std::acos(y) / (2.0 * pi_d);
    double a = 1.0, b = 0.0;  // straight up or down: no direction of its own
    const double length = std::sqrt((double)w[0] * w[0] + (double)w[2] * w[2]);
    if (length > 0) {
        a = w[0] / length;
        b = w[2] / length;
    }
    *u = (float)(radius * a + 0.5);
    *v = (float)(radius * b + 0.5);
}

// Without shaders: the sky-map coordinates of the view's reflection at every vertex.
static void env_texcoords(model_mesh* m, const float camera[3], const float position[3], const float r[9])
{
    // The camera-to-model vector in model coordinates (R transposed).
    const float d[3] = {position[0] - camera[0], position[1] - camera[1], position[2] - camera[2]};
    float e[3];
    // Turning the camera vector once into model space saves turning every vertex into world space.
    // The transpose undoes the rotation only because r is a pure rotation without scale.
    for (int i = 0; i < 3; i++) e[i] = r[i] * d[0] + r[3 + i] * d[1] + r[6 + i] * d[2];
    for (int k = 0; k < m->vertex_count; k++) {
        const float* p = m->positions + 3 * k;
        const float* n = m->normals + 3 * k;
        const float V[3] = {e[0] + p[0], e[1] + p[1], e[2] + p[2]};
        const float vn = V[0] * n[0] + V[1] * n[1] + V[2] * n[2];
        // Mirrors V at the surface. V needn't have unit length, as the result is normalised below,
        // but the normal must.
        const float reflected[3] = {V[0] - 2 * vn * n[0], V[1] - 2 * vn * n[1], V[2] - 2 * vn * n[2]};
        float w[3];
        // Back to world space, because the sky map is fixed to the world and not to the model.
        for (int i = 0; i < 3; i++)
            w[i] = r[3 * i] * reflected[0] + r[3 * i + 1] * reflected[1] + r[3 * i + 2] * reflected[2];
        unit(w);
        // Overwrites the mesh's own texture coordinates, so the values from the file are gone
        // after the first such draw.
        model_env_map_coords(w, m->texcoords + 2 * k, m->texcoords + 2 * k + 1);
    }
}

void model_draw_env(model_mesh* model, const float camera_position[3], const float position[3],
                    const float rotation[9], const float* bone_centres, const float* bone_positions,
                    const float* bone_frames, int bone_count)
{
    model_mesh* level = const_cast<model_mesh*>(model_level(model, position));
    if (model_draw_recorder) record(model, level, 1, position, rotation, bone_count);
    shader_set_bones(bone_count, bone_centres, bone_positions, bone_frames);
    for (model_mesh* m = level; m; m = m->next) {
        // Skips other kinds instead of stopping, so env meshes are found wherever they stand in
        // the chain.
        if (m->kind != model_kind_env) continue;
        if (!runtime_settings.shaders_on) env_texcoords(m, camera_position, position, rotation);
        glColor4f(m->reflectivity * m->specular[0], m->reflectivity * m->specular[1],
                  m->reflectivity * m->specular[2], 1.0f);
        if (bone_count > 0) model_skin_cpu(m, bone_centres, bone_positions, bone_frames, bone_count);
        model_draw_mesh(m);
    }
}

void model_draw_env_plain(model_mesh* model, const float camera_position[3], const float position[3],
                          const float rotation[9])
{
    model_draw_env(model, camera_position, position, rotation, nullptr, nullptr, nullptr, 0);
}

// X v.x + Y v.y + Z v.z for a frame of three axes.
static void turn(const float* frame, const float* v, float out[3])
{
    // The frame holds its axes one after another, x in 0 to 2, y in 3 to 5 and z in 6 to 8. This
    // is the transpose of the row-by-row layout of the rotation used in env_texcoords.
    for (int a = 0; a < 3; a++) out[a] = frame[a] * v[0] + frame[3 + a] * v[1] + frame[6 + a] * v[2];
}

void model_skin_cpu(model_mesh* m, const float* centres, const float* positions, const float* frames,
                    int bone_count)
{
    // With shaders on the arrays must keep their loaded pose. A bone count other than the mesh's
    // own would make stored indices run past the caller's arrays, so the mesh then keeps its last
    // pose.
    if (runtime_settings.shaders_on || bone_count != m->bone_count || !m->weights) return;
    const int n = m->vertex_count;
    for (int i = 0; i < n; i++) {
        float* p = m->positions + 3 * i;
        float* nv = m->normals + 3 * i;
        float* t = m->tangents + 3 * i;
        // Each pose starts from the rest half and is written to the first half, so errors don't
        // build up from frame to frame.
        const float* rest_p = m->positions + 3 * (n + i);
        const float* rest_n = m->normals + 3 * (n + i);
        const float* rest_t = m->tangents + 3 * (n + i);
        float sp[3] = {0, 0, 0}, sn[3] = {0, 0, 0}, st[3] = {0, 0, 0};
        for (int s = 0; s < 4; s++) {
            const float w = m->weights[4 * i + s];
            if (!(w > 0)) continue;
            const int b = m->bone_indices[4 * i + s];
            const float* c = centres + 3 * b;
            // The bone turns the vertex about its own centre, so the offset from that centre is
            // rotated and then added to the bone's new position.
            const float d[3] = {rest_p[0] - c[0], rest_p[1] - c[1], rest_p[2] - c[2]};
            float q[3], qn[3], qt[3];
            turn(frames + 9 * b, d, q);
            turn(frames + 9 * b, rest_n, qn);
            turn(frames + 9 * b, rest_t, qt);
            for (int a = 0; a < 3; a++) {
                // Blends the placements the bones give: weights 0.75 and 0.25 with results at x =
                // 4 and x = 8 put the vertex at x = 5. The weights sum to 1, so no division is
                // needed.
                sp[a] += w * (positions[3 * b + a] + q[a]);
                sn[a] += w * qn[a];
                st[a] += w * qt[a];
            }
        }
        // A blend of differently turned directions comes out shorter than 1, so it is brought back
        // to unit length for lighting.
        unit(sn);
        unit(st);
        memcpy(p, sp, sizeof sp);
        memcpy(nv, sn, sizeof sn);
        memcpy(t, st, sizeof st);
    }
}

void model_draw_immediate(const model_mesh* m)
{
    auto tex3 = gl_procs.glMultiTexCoord3fvARB;
    auto tex4f = gl_procs.glMultiTexCoord4fvARB;
    auto tex4i = gl_procs.glMultiTexCoord4ivARB;
    const bool tangents = runtime_settings.shaders_on && tex3;
    // Either entry point may be missing from the driver; weights without indices would be of no
    // use, so both are required.
    const bool bones = m->weights && tex4f && tex4i;
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3 * m->triangle_count; k++) {
        const int i = m->triangles[k];
        if (tangents) tex3(GL_TEXTURE1_ARB, m->tangents + 3 * i);
        if (bones) {
            tex4f(GL_TEXTURE2_ARB, m->weights + 4 * i);
            tex4i(GL_TEXTURE3_ARB, m->bone_indices + 4 * i);
        }
        glNormal3fv(m->normals + 3 * i);
        glTexCoord2fv(m->texcoords + 2 * i);
        // The position comes last because glVertex emits the vertex with the attributes current at
        // that moment.
        glVertex3fv(m->positions + 3 * i);
    }
    glEnd();
}

void model_draw_wireframe(const model_mesh* m)
{
    for (int k = 0; k < m->triangle_count; k++) {
        // Each triangle needs its own loop, as a loop closes back to its first point. Edges shared
        // by two triangles are drawn twice.
        glBegin(GL_LINE_LOOP);
        for (int c = 0; c < 3; c++) glVertex3fv(m->positions + 3 * m->triangles[3 * k + c]);
        glEnd();
    }
}

void model_export_pov(const model_mesh* m, vfs_file* f)
{
    const int n = m->vertex_count, t = m->triangle_count;
    // Writes one block of n vectors, its count first and a comma after each but the last. For a
    // skinned mesh the count covers just the first half of the arrays, so the current pose is
    // exported.
    auto vectors = [&](const char* title, const float* v) {
        vfs_printf(f, "\t%s {\n\t\t%d\n", title, n);
        for (int i = 0; i < n; i++)
            vfs_printf(f, "\t\t<%f,%f,%f>%s\n", (double)v[3 * i], (double)v[3 * i + 1], (double)v[3 * i + 2],
                       i + 1 < n ? "," : "");
        vfs_printf(f, "\t}\n");
    };
    vfs_printf(f, "mesh2 {\n");
    vectors("vertex_vectors", m->positions);
    vectors("normal_vectors", m->normals);
    // There is one texture coordinate per vertex in the same order, so the face indices serve for
    // them too and no separate index block is written.
    vfs_printf(f, "\tuv_vectors {\n\t\t%d\n", n);
    for (int i = 0; i < n; i++)
        vfs_printf(f, "\t\t<%f,%f>%s\n", (double)m->texcoords[2 * i], (double)m->texcoords[2 * i + 1],
                   i + 1 < n ? "," : "");
    vfs_printf(f, "\t}\n");
    vfs_printf(f, "\tface_indices {\n\t\t%d\n", t);
    for (int k = 0; k < t; k++)
        vfs_printf(f, "\t\t<%d,%d,%d>%s\n", m->triangles[3 * k], m->triangles[3 * k + 1], m->triangles[3 * k + 2],
                   k + 1 < t ? "," : "");
    vfs_printf(f, "\t}\n}\n");
}
