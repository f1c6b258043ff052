// Model files, tangents, display lists and the model cache.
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

#include "render/gl.h"
#include "render/shader.h"
#include "resources/vfs.h"
#include "shell/settings.h"

grow_array model_cache;
int model_generation;

// The file's values of one mesh, read before its block is allocated so that a
// count larger than the data costs no more memory than the data itself.
struct mesh_data {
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
        if (!(w > 0)) continue;
        int slot = 0;
        for (int s = 1; s < 4; s++)
            if (w4[s] < w4[slot]) slot = s;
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
        d->texcoords.push_back(1.0f - v[7]);
        if (bone_count > 0) {
            read_weights(f, name, bone_count, d, &warned, &ok);
            if (!ok) return false;
        }
    }
    for (int i = 0; i < 3 * d->t; i++) {
        int index;
        if (vfs_scanf(f, "%d", &index) != 1) return false;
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
    const size_t halves = bone_count > 0 ? 2 : 1;
    const size_t floats = 3 * n * halves * 3 + 2 * n + (bone_count > 0 ? 4 * n : 0);
    const size_t ints = (bone_count > 0 ? 4 * n : 0) + 3 * t;
    const size_t name_bytes = strlen(name) + 1;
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
    m->reflectivity = d.kind < 0 ? d.reflectivity : 1.0f;
    if (n > 0) {
        memcpy(m->positions, d.positions.data(), 3 * n * sizeof(float));
        memcpy(m->normals, d.normals.data(), 3 * n * sizeof(float));
        memcpy(m->texcoords, d.texcoords.data(), 2 * n * sizeof(float));
        if (bone_count > 0) {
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
    if (list == 0) return;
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
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

model_mesh* model_read_mesh(vfs_file* f, const char* name, int bone_count)
{
    mesh_data d;
    if (vfs_scanf(f, "%f %f %f %f %f %d %d", &d.kind, &d.reflectivity, &d.specular[0], &d.specular[1],
                  &d.specular[2], &d.n, &d.t) != 7)
        return nullptr;
    if (!counts_ok(d.n, d.t) || bone_count < 0 || bone_count > MAX_BONE) return nullptr;
    if (!read_body(f, name, bone_count, &d)) return nullptr;
    model_mesh* m = build_mesh(d, name, bone_count);
    model_compute_tangents(m);
    if (runtime_settings.shaders_on || (bone_count == 0 && m->kind >= 0)) compile_display_list(m);
    return m;
}

void model_compute_tangents(model_mesh* m)
{
    const int n = m->vertex_count;
    float* tan = m->tangents;
    memset(tan, 0, 3 * (size_t)n * sizeof(float));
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
        if (std::fabs(det) >= tiny) {
            float B[3];
            for (int a = 0; a < 3; a++) {
                T[a] = (e1[a] * dv2 - e2[a] * dv1) / det;
                B[a] = (e2[a] * du1 - e1[a] * du2) / det;
            }
            const float tb[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
            const float en[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            if (tb[0] * en[0] + tb[1] * en[1] + tb[2] * en[2] <= 0)
                for (float& x : T) x = -x;
        } else {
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
            for (float& x : T) x *= tiny;
        }
        for (int c = 0; c < 3; c++)
            for (int a = 0; a < 3; a++) tan[3 * tri[c] + a] += T[a];
    }
    for (int i = 0; i < n; i++) unit(tan + 3 * i);
    if (m->bone_count > 0) memcpy(tan + 3 * (size_t)n, tan, 3 * (size_t)n * sizeof(float));
}

model_mesh* model_read_file(const char* name)
{
    vfs_file* f = vfs_open(name, "rb");
    if (!f) return nullptr;
    model_mesh* first = nullptr;
    int version = 0;
    if (vfs_peekc(f) != 'T') {
        first = read_legacy_mesh(f, name);
    } else if (vfs_scanf(f, "TQ%d", &version) == 1 && (version == 1 || version == 2)) {
        int bones = 0;
        char word[1024];
        bool header_ok = version == 1 || vfs_scanf(f, "%d %1023s", &bones, word) == 2;
        // A file with more bones than a skinned draw can pass is refused whole.
        if (header_ok && bones >= 0 && bones <= MAX_BONE) {
            first = model_read_mesh(f, name, bones);
            model_mesh* last = first;
            while (last) {
                model_mesh* m = model_read_mesh(f, name, bones);
                if (!m) break;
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
    if (!base) return nullptr;
    base->lod_distance = 0;
    base->next_lod = nullptr;
    base->generation = model_generation;
    grow_array_append(&model_cache, &base);

    if (name[0] != '@') return base;
    const char* dot = strrchr(name + 1, '.');
    if (!dot) return base;
    const std::string stem(name + 1, (size_t)(dot - (name + 1)));
    const std::string prefix = stem + "_lod";
    for (const char* const* entry = vfs_file_list(); entry && *entry; entry++) {
        const char* file = *entry;
        if (strncmp(file, prefix.c_str(), prefix.size()) != 0) continue;
        const char* number = file + prefix.size();
        char* end = nullptr;
        const double level = strtod(number, &end);
        if (end == number) continue;
        std::string path = std::string("@") + file;
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) path.resize(path.size() - 3);
        model_mesh* lod = model_read_file(path.c_str());
        if (!lod) continue;
        lod->lod_distance = (float)std::pow(2.0, level);
        lod->next_lod = nullptr;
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
    for (int i = model_cache.count - 1; i >= 0; i--) {
        model_mesh** slot = grow_array_at<model_mesh*>(&model_cache, i);
        model_mesh* m = *slot;
        if (m->generation == 0 || m->generation == model_generation) continue;
        if (runtime_settings.debug_level != 0) {
            char line[1024];
            snprintf(line, sizeof line, "deleting model %.900s", m->name);
            console_message(line);
        }
        model_free_lods(m->next_lod);
        model_free_meshes(m);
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
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            client_unit(GL_TEXTURE2_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        client_unit(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        client_unit(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}
