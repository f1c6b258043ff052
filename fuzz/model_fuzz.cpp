// Model files ("TQ1"/"TQ2" and the legacy one-mesh form): the input is read
// through the model cache under a fresh name, every mesh it gives is walked to
// its last index, and the model is dropped again at the next purge.
#include "fuzz/fuzz.h"
#include "render/model.h"

static void walk(const model_mesh* m)
{
    for (; m; m = m->next) {
        volatile float sum = 0;
        for (int i = 0; i < 3 * m->triangle_count; i++) {
            const int v = m->triangles[i];
            if (v < 0 || v >= m->vertex_count) fuzz::fail("triangle index %d of %d vertices", v, m->vertex_count);
            sum = sum + m->positions[3 * v] + m->normals[3 * v + 1] + m->tangents[3 * v + 2] + m->texcoords[2 * v];
            if (m->weights) sum = sum + m->weights[4 * v + 3] + (float)m->bone_indices[4 * v + 3];
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = "@" + fuzz::fresh_name("models", ".tq");
    fuzz::write(name.substr(1), data, size);
    if (model_mesh* m = model_get(name.c_str())) {
        walk(m);
        for (const model_mesh* level = m->next_lod; level; level = level->next_lod) walk(level);
    }
    fuzz::end_input();
    return 0;
}
