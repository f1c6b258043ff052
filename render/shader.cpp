// Building, selecting and feeding the built-in GLSL programs. Their sources are
// the files of render/shaders/, built into the program by the shader step of the
// build (generated header shader_sources.h).
#include "render/shader.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/log.h"
#include "shader_sources.h"

shader_programs_t shader_programs;

struct shader_source_pair {
    const char* name;
    const char* vertex;
    const char* fragment;
};

// Slots 1-7 in build order.
static const shader_source_pair shader_sources[shader_slot_count] = {
    {"fixed", nullptr, nullptr},
    {"lit", shader_source_lit_vert, shader_source_lit_frag},
    {"env", shader_source_env_vert, shader_source_env_frag},
    {"norm_lit", shader_source_norm_lit_vert, shader_source_norm_lit_frag},
    {"norm_env", shader_source_norm_env_vert, shader_source_norm_env_frag},
    {"norm_spec_lit", shader_source_norm_spec_lit_vert, shader_source_norm_spec_lit_frag},
    {"terrain_normals", shader_source_terrain_normals_vert, shader_source_terrain_normals_frag},
    {"terrain", shader_source_terrain_vert, shader_source_terrain_frag},
};

const char* shader_name(int slot)
{
    if (slot < 0 || slot >= shader_slot_count) return nullptr;
    return shader_sources[slot].name;
}

// Detaches a program's objects and deletes the program and its vertex object,
// and its fragment object too when that is its own; the handles deleted are
// cleared.
static void shader_delete_program(GLhandleARB* program, GLhandleARB* vertex, GLhandleARB* fragment, bool own_fragment)
{
    const gl_procs_t& p = gl_procs;
    if (*program && p.glDetachObjectARB) {
        if (*vertex) p.glDetachObjectARB(*program, *vertex);
        if (*fragment) p.glDetachObjectARB(*program, *fragment);
    }
    if (p.glDeleteObjectARB) {
        if (*program) p.glDeleteObjectARB(*program);
        if (*vertex) p.glDeleteObjectARB(*vertex);
        if (own_fragment && *fragment) p.glDeleteObjectARB(*fragment);
    }
    *program = *vertex = 0;
    if (own_fragment) *fragment = 0;
}

// Detaches and deletes the objects of every slot (its rigid build first: it
// shares the slot's fragment object). The handles are cleared as well, so that
// nothing can later select or query a deleted program.
static void shader_delete_all()
{
    shader_programs_t& s = shader_programs;
    for (int i = 0; i < shader_slot_count; i++) {
        shader_delete_program(&s.rigid[i], &s.rigid_vertex[i], &s.fragment[i], false);
        shader_delete_program(&s.program[i], &s.vertex[i], &s.fragment[i], true);
    }
}

// Logs an object's info log, when it has one, as "<what> for <name>:\n<log>\n".
static void shader_log_info(GLhandleARB object, const char* what, const char* name)
{
    GLint length = 0;
    gl_procs.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length < 1) return;
    char* text = static_cast<char*>(malloc((size_t)length));
    if (!text) return;  // not logged, but the build goes on
    text[0] = '\0';
    gl_procs.glGetInfoLogARB(object, length, nullptr, text);
    text[length - 1] = '\0';
    vorl_log("%s for %s:\n%s\n", what, name, text);
    free(text);
}

// Compiles source, after the prefix lines when there are any.
static int shader_compile(GLhandleARB object, const char* source, const char* what, const char* name,
                          const char* prefix = nullptr)
{
    const GLcharARB* text[2] = {prefix ? prefix : "", source};
    gl_procs.glShaderSourceARB(object, 2, text, nullptr);
    gl_procs.glCompileShaderARB(object);
    shader_log_info(object, what, name);
    GLint status = 0;
    gl_procs.glGetObjectParameterivARB(object, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    return status != 0;
}

// The shader-object calls shader_build needs, all present or not.
static int shader_calls_present()
{
    const gl_procs_t& p = gl_procs;
    return p.glCreateShaderObjectARB && p.glShaderSourceARB && p.glCompileShaderARB && p.glCreateProgramObjectARB &&
           p.glAttachObjectARB && p.glLinkProgramARB && p.glUseProgramObjectARB && p.glDetachObjectARB &&
           p.glDeleteObjectARB && p.glGetObjectParameterivARB && p.glGetInfoLogARB && p.glGetUniformLocationARB &&
           p.glUniform1iARB && p.glUniform3fvARB && p.glUniformMatrix3fvARB;
}

int shader_build(GLhandleARB* program, GLhandleARB* vertex, GLhandleARB* fragment, const char* vertex_source,
                 const char* fragment_source, const char* name)
{
    if (!shader_calls_present()) return 0;
    const gl_procs_t& p = gl_procs;
    *vertex = p.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment = p.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    if (!*vertex || !*fragment || !shader_compile(*vertex, vertex_source, "vertex shader status", name) ||
        !shader_compile(*fragment, fragment_source, "fragment shader status", name)) {
        shader_delete_all();
        return 0;
    }
    *program = p.glCreateProgramObjectARB();
    if (!*program) {
        shader_delete_all();
        return 0;
    }
    p.glAttachObjectARB(*program, *vertex);
    p.glAttachObjectARB(*program, *fragment);
    p.glLinkProgramARB(*program);
    shader_log_info(*program, "link status", name);
    GLint status = 0;
    p.glGetObjectParameterivARB(*program, GL_OBJECT_LINK_STATUS_ARB, &status);
    if (!status) {
        shader_delete_all();
        return 0;
    }
    return 1;
}

// The slot's rigid build: its vertex source with RIGID defined, linked with the
// slot's fragment object. A failure only leaves the slot without one (its own
// program draws those parts too), so it is logged and not fatal.
static void shader_build_rigid(int slot, const char* vertex_source, const char* name)
{
    const gl_procs_t& p = gl_procs;
    shader_programs_t& s = shader_programs;
    GLhandleARB& program = s.rigid[slot];
    GLhandleARB& vertex = s.rigid_vertex[slot];
    vertex = p.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    if (vertex && shader_compile(vertex, vertex_source, "vertex shader status", name, "#define RIGID\n"))
        program = p.glCreateProgramObjectARB();
    if (program) {
        p.glAttachObjectARB(program, vertex);
        p.glAttachObjectARB(program, s.fragment[slot]);
        p.glLinkProgramARB(program);
        shader_log_info(program, "link status", name);
    }
    GLint status = 0;
    if (program) p.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &status);
    if (!status) shader_delete_program(&program, &vertex, &s.fragment[slot], false);
}

// Sets sampler `uniform` of a slot's program (and its rigid build) to a
// texture unit, where it has one.
static void shader_bind_sampler(int slot, const char* uniform, int unit)
{
    const shader_programs_t& s = shader_programs;
    for (GLhandleARB program : {s.program[slot], s.rigid[slot]}) {
        if (!program) continue;
        gl_procs.glUseProgramObjectARB(program);
        GLint location = gl_procs.glGetUniformLocationARB(program, uniform);
        if (location != -1) gl_procs.glUniform1iARB(location, unit);
    }
    gl_procs.glUseProgramObjectARB(s.program[s.current]);
    shader_programs.rigid_bound = false;
}

int shader_build_all()
{
    if (!gl_caps.has_fragment_shader || !gl_caps.has_vertex_shader || !shader_calls_present()) return 0;
    shader_programs_t& s = shader_programs;
    for (int i = 0; i < shader_slot_count; i++) {
        s.program[i] = s.vertex[i] = s.fragment[i] = 0;
        s.rigid[i] = s.rigid_vertex[i] = 0;
        s.loc_nbones[i] = s.loc_bone_c[i] = s.loc_bone_t[i] = s.loc_bone_r[i] = -1;
        s.loc_rigid_envmat[i] = -1;
    }
    s.rigid_bound = false;
    for (int i = 1; i < shader_slot_count; i++) {
        const shader_source_pair& src = shader_sources[i];
        if (!shader_build(&s.program[i], &s.vertex[i], &s.fragment[i], src.vertex, src.fragment, src.name))
            return 0;  // shader_build has deleted every program
        // Most parts have no bones: the second build saves their vertices the
        // skinning, which a software renderer would run for every one.
        if (strstr(src.vertex, "uniform int nbones")) shader_build_rigid(i, src.vertex, src.name);
    }
    const int nmap_slots[] = {shader_slot_norm_lit, shader_slot_norm_env, shader_slot_norm_spec_lit,
                              shader_slot_terrain};
    for (int slot : nmap_slots) shader_bind_sampler(slot, "nmap", 1);
    shader_bind_sampler(shader_slot_norm_spec_lit, "smap", 2);
    shader_bind_sampler(shader_slot_terrain, "smap", 2);
    shader_bind_sampler(shader_slot_terrain_normals, "base", 1);
    return 1;
}

void shader_use(int slot)
{
    shader_programs_t& s = shader_programs;
    if ((unsigned)slot > 7u || slot == s.current) return;
    s.current = slot;
    s.rigid_bound = false;
    if (gl_procs.glUseProgramObjectARB) gl_procs.glUseProgramObjectARB(s.program[slot]);
    s.switches++;
}

// Uploads the envmat uniform of one slot (and its rigid build), looking each
// location up once.
static void shader_upload_envmat(int slot, int* location, const float* columns)
{
    shader_programs_t& s = shader_programs;
    if (!s.program[slot]) return;  // not built: nothing to feed
    shader_use(slot);
    if (*location == -1) *location = gl_procs.glGetUniformLocationARB(s.program[slot], "envmat");
    if (*location != -1) gl_procs.glUniformMatrix3fvARB(*location, 1, GL_FALSE, columns);
    if (!s.rigid[slot]) return;
    gl_procs.glUseProgramObjectARB(s.rigid[slot]);
    s.rigid_bound = true;
    int& rigid = s.loc_rigid_envmat[slot];
    if (rigid == -1) rigid = gl_procs.glGetUniformLocationARB(s.rigid[slot], "envmat");
    if (rigid != -1) gl_procs.glUniformMatrix3fvARB(rigid, 1, GL_FALSE, columns);
}

void shader_set_envmat(const float* m)
{
    if (!shader_calls_present()) return;
    // GL takes the matrix column by column.
    float columns[9];
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) columns[col * 3 + row] = m[row * 3 + col];
    shader_programs_t& s = shader_programs;
    shader_upload_envmat(shader_slot_env, &s.loc_envmat_env, columns);
    shader_upload_envmat(shader_slot_norm_env, &s.loc_envmat_norm_env, columns);
    shader_use(shader_slot_fixed);
}

void shader_set_bones(int count, const float* centres, const float* translations, const float* rotations)
{
    shader_programs_t& s = shader_programs;
    int slot = s.current;
    if (slot < 1 || slot > 7 || !s.program[slot] || !shader_calls_present()) return;
    const gl_procs_t& p = gl_procs;
    const bool rigid = count <= 0 && s.rigid[slot];
    if (rigid != s.rigid_bound) {
        p.glUseProgramObjectARB(rigid ? s.rigid[slot] : s.program[slot]);
        s.rigid_bound = rigid;
    }
    if (rigid) return;
    if (s.loc_nbones[slot] == -1) {
        s.loc_nbones[slot] = p.glGetUniformLocationARB(s.program[slot], "nbones");
        s.loc_bone_c[slot] = p.glGetUniformLocationARB(s.program[slot], "bone_c");
        s.loc_bone_t[slot] = p.glGetUniformLocationARB(s.program[slot], "bone_t");
        s.loc_bone_r[slot] = p.glGetUniformLocationARB(s.program[slot], "bone_r");
    }
    if (s.loc_nbones[slot] != -1) p.glUniform1iARB(s.loc_nbones[slot], count);
    if (count <= 0) return;
    if (s.loc_bone_c[slot] != -1) p.glUniform3fvARB(s.loc_bone_c[slot], count, centres);
    if (s.loc_bone_t[slot] != -1) p.glUniform3fvARB(s.loc_bone_t[slot], count, translations);
    // Each matrix is given as its columns, which is GL's own order.
    if (s.loc_bone_r[slot] != -1) p.glUniformMatrix3fvARB(s.loc_bone_r[slot], count, GL_FALSE, rotations);
}
