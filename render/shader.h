// The seven built-in GLSL programs: building them at start-up, switching between
// them while drawing, and the per-draw uniforms (environment matrix, bones).
#pragma once

#include "platform/gl.h"

// Program slots: 0 is the fixed-function pipeline.
constexpr int shader_slot_fixed = 0;
constexpr int shader_slot_lit = 1;
constexpr int shader_slot_env = 2;
constexpr int shader_slot_norm_lit = 3;
constexpr int shader_slot_norm_env = 4;
constexpr int shader_slot_norm_spec_lit = 5;
constexpr int shader_slot_terrain_normals = 6;
constexpr int shader_slot_terrain = 7;
constexpr int shader_slot_count = 8;
// Bones a skinned draw may pass (the sources declare their arrays with it).
constexpr int MAX_BONE = 10;

// The program objects and what the drawing code caches about them.
struct shader_programs_t {
    GLhandleARB program[shader_slot_count] = {};   // 0 = none
    GLhandleARB vertex[shader_slot_count] = {};
    GLhandleARB fragment[shader_slot_count] = {};
    int current = 0;                               // slot in use
    int loc_nbones[shader_slot_count] = {-1, -1, -1, -1, -1, -1, -1, -1};  // -1 = not looked up
    int loc_bone_c[shader_slot_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int loc_bone_t[shader_slot_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int loc_bone_r[shader_slot_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int loc_envmat_env = -1;       // "envmat" in program 2
    int loc_envmat_norm_env = -1;  // "envmat" in program 4
    // The same program built with RIGID defined, for draws without bones (its
    // vertex stage leaves the skinning out; the fragment object is shared), or
    // 0 where the program has no bones or that build failed.
    GLhandleARB rigid[shader_slot_count] = {};
    GLhandleARB rigid_vertex[shader_slot_count] = {};
    int loc_rigid_envmat[shader_slot_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool rigid_bound = false;      // the current slot's rigid build is the one in use
    int switches = 0;              // program changes (a render statistic)
};
extern shader_programs_t shader_programs;

// The label of a slot's program in the build log ("lit" ... "terrain"; "fixed" for 0).
const char* shader_name(int slot);

// Builds programs 1-7 and binds their samplers; 1 on success, 0 when a shader
// extension is missing or any program fails (then no program object is left).
int shader_build_all();
// Compiles and links one program into the given slot entries, logging the
// driver's messages; on failure deletes every slot's objects and returns 0.
int shader_build(GLhandleARB* program, GLhandleARB* vertex, GLhandleARB* fragment, const char* vertex_source,
                 const char* fragment_source, const char* name);
// Makes slot 0-7 current (its own program, not the rigid build); another slot
// or the current one changes nothing.
void shader_use(int slot);
// Uploads the 3x3 environment matrix (row by row) to programs 2 and 4.
void shader_set_envmat(const float* m);
// Uploads count bone centres, translations and rotations (each rotation as its
// three axis columns) to the current program, when it is one of 1-7. With no
// bones the slot's rigid build is put in use where it has one, with bones the
// slot's own program again.
void shader_set_bones(int count, const float* centres, const float* translations, const float* rotations);
