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

// ---- drawing ---------------------------------------------------------------------
//
// The callers set the GL state of their pass (lighting, blending, bound
// textures, the current program) before they draw. A placement is a position
// (world feet) and a rotation (row-major 3x3 whose columns are the model's axes
// in world): a rigid model's vertices go to GL in model coordinates under the
// caller's model-view transform, a skinned model's are world positions. Bones
// are a count, rest centres (3 floats each, model coordinates), posed positions
// (3 floats each, world) and frames (9 floats each: unit axes X, Y, Z).

// The level of detail drawn for a model standing at `position`, by its distance
// from scene_camera and the render settings' bias and scale.
const model_mesh* model_level(const model_mesh* model, const float position[3]);
// Lit pass: every mesh of the chosen level up to the first env-mapped one, each
// with its material (self-lit meshes lit by light 0's ambient term alone).
// camera_position is not used by this pass.
void model_draw(model_mesh* model, const float camera_position[3], const float position[3], const float rotation[9],
                const float* bone_centres, const float* bone_positions, const float* bone_frames, int bone_count);
// model_draw of a model without bones.
void model_draw_plain(model_mesh* model, const float camera_position[3], const float position[3],
                      const float rotation[9]);
// Reflection pass: the env-mapped meshes only, coloured by their reflectivity;
// without shaders their sky-map coordinates are computed here.
void model_draw_env(model_mesh* model, const float camera_position[3], const float position[3],
                    const float rotation[9], const float* bone_centres, const float* bone_positions,
                    const float* bone_frames, int bone_count);
// model_draw_env of a model without bones.
void model_draw_env_plain(model_mesh* model, const float camera_position[3], const float position[3],
                          const float rotation[9]);
// True when reflections are on and the model has an env-mapped mesh.
bool model_needs_env(const model_mesh* model);
// Draws one mesh (its display list, else immediate mode or vertex arrays) and
// counts it in render_stats.
void model_draw_mesh(const model_mesh* mesh);
// Poses a skinned mesh on the CPU: its current positions, normals and tangents
// from the rest half and the bones. Nothing happens with shaders on (the
// programs skin) or when the bone count is not the mesh's.
void model_skin_cpu(model_mesh* mesh, const float* bone_centres, const float* bone_positions,
                    const float* bone_frames, int bone_count);
// The sky-map coordinates of a unit world direction: an angular map with the
// zenith at its centre, the horizon at radius 0.25 and straight down on its rim
// (radius 0.5); straight up or down takes the map's +u direction.
void model_env_map_coords(const float direction[3], float* u, float* v);
// Draws a mesh as one line loop per triangle, with no state changes.
void model_draw_wireframe(const model_mesh* mesh);
// Writes the mesh as the text of a POV-Ray "mesh2" object.
void model_export_pov(const model_mesh* mesh, struct vfs_file* file);
// Draws a mesh in immediate mode (with shaders on, tangents, weights and bone
// indices as multi-texture coordinates of units 1-3).
void model_draw_immediate(const model_mesh* mesh);

// What one model_draw or model_draw_env was asked to draw, for a test's
// recorder: the model and its chosen level, the pass, the program current, the
// textures bound on units 0-2 where texturing is on (0 where it is off), and the
// placement.
struct model_draw_call {
    const model_mesh* model;
    const model_mesh* level;
    int env_pass;          // 0 model_draw, 1 model_draw_env
    int program;           // shader_programs.current
    int textures[3];
    float position[3];
    float rotation[9];
    int bone_count;
};
// Receives every model draw when set; null in the game.
extern void (*model_draw_recorder)(const model_draw_call& call);

// Draws a mesh from its arrays with glDrawElements (the current half of a
// skinned mesh; with shaders on, tangents, weights and bone indices on texture
// units 1-3). Also what a mesh's display list holds.
void model_draw_arrays(const model_mesh* mesh);
