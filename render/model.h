// 3D models: "TQ" text files read into chains of meshes (with optional bone
// weights and lower-detail sibling files), their tangents, the display lists
// compiled at load, and the model cache keyed by name and stamped with the
// resource generation so that a new session can drop what it no longer uses.
#pragma once

#include "resources/util.h"

// One mesh of a model: one allocation holding this head, its arrays and its name.
struct model_mesh {
    char* name;             // the name the model was loaded by, in this block
    model_mesh* next;       // next mesh of the same model (level), or null
    int generation;         // cache stamp (base mesh only)
    int has_env;            // env-mapped; on a file's first mesh: any mesh of it is
    int display_list;       // GL display list, or 0
    int vertex_count;       // n
    int triangle_count;     // t
    int bone_count;         // bones of the model file (0 = not skinned)
    float specular[3];      // specular colour
    float reflectivity;     // the file's value when kind < 0, else 1
    float kind;             // >= 0 specular exponent; -1 env-mapped; -2 self-lit
    float* positions;       // 3 floats per vertex (twice n when skinned: current, rest)
    float* normals;         // likewise
    float* tangents;        // likewise
    float* texcoords;       // u, v per vertex (v = 1 - v of the file)
    float* weights;         // 4 per vertex summing to 1, or null
    int* bone_indices;      // 4 per vertex, or null
    int* triangles;         // 3 vertex indices per triangle, each below n
    float lod_distance;     // distance at which this level starts (0 for the base)
    model_mesh* next_lod;   // next lower-detail level, or null
};

// Kinds of mesh below 0.
constexpr float model_kind_env = -1.0f;
constexpr float model_kind_self_lit = -2.0f;
// Largest vertex or triangle count a mesh may have: keeps every index product
// (three floats per vertex, two halves, 3t indices) inside int.
constexpr int model_max_count = 1 << 24;

// Every loaded model (model_mesh pointers), searched in order.
extern grow_array model_cache;
// The generation new lookups are stamped with; 0 before the first session.
extern int model_generation;

// The cached model of that name, loaded (with its levels of detail) on first use;
// null, with no message, when the file is missing or does not read.
model_mesh* model_get(const char* name);
// Reads a model file (header and meshes, or the legacy one-mesh form); null on
// failure. The cache is not touched.
model_mesh* model_read_file(const char* name);
// Reads one mesh from an open file; null when any part of it fails.
model_mesh* model_read_mesh(struct vfs_file* file, const char* name, int bone_count);
// Recomputes the mesh's unit tangents from its positions and texture coordinates.
void model_compute_tangents(model_mesh* mesh);
// Frees the models of generations other than 0 and the current one.
void model_purge();
// Frees a mesh chain, each display list first.
void model_free_meshes(model_mesh* mesh);
// Frees a chain of levels of detail with every level's meshes.
void model_free_lods(model_mesh* level);
// The name the model was loaded by.
const char* model_mesh_name(const model_mesh* mesh);

// Draws a mesh from its arrays with glDrawElements (the current half of a
// skinned mesh; with shaders on, tangents, weights and bone indices on texture
// units 1-3). Also what a mesh's display list holds.
void model_draw_arrays(const model_mesh* mesh);
