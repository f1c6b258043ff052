// The extension loading and the built-in programs on a real driver (Mesa under
// Xvfb): building, selecting, uniforms, failure clean-up and one lit pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gl.h"
#include "render/shader.h"
#include "support/glcontext.h"
#include "support/testutil.h"

namespace {

// Gives each test an open GL context with its entry points loaded, and closes the context
// afterwards. No program is built here: a test that needs them calls shader_build_all or
// shader_build itself, then reads the results from the global shader_programs table and checks
// them against what the driver reports.
class ShaderGl : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    void SetUp() override
    {
        // Each test runs in its own process, so the log opens here, on first use.
        setenv("VORL_LOGFILE", (dir / "log.txt").c_str(), 1);
        // A fatal failure here returns from SetUp before the entry points are looked up, and gtest
        // then skips the test body. TearDown still runs.
        ASSERT_TRUE(testutil::gl_context_open());
        gl_init_extensions();
    }
    void TearDown() override { testutil::gl_context_close(); }
    // Reads the file afresh on each call, so a test sees what was logged up to that moment.
    std::string log_text() { return testutil::read_file(dir / "log.txt"); }
};

// The object still exists in the driver.
bool gl_object_alive(GLhandleARB object)
{
    // glGetError hands back one recorded error at a time. Errors left from earlier calls are
    // drained first, or they would be taken for the answer to the query below.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint type = 0;
    // A deleted handle makes this query raise a GL error, so the error state is the answer and the
    // value written to type is ignored.
    gl_procs.glGetObjectParameterivARB(object, GL_OBJECT_TYPE_ARB, &type);
    return glGetError() == GL_NO_ERROR;
}

}  // namespace

TEST_F(ShaderGl, ExtensionsAndEntryPoints)
{
    // These compare the text of the strings with the word NULL, not the pointers with a null
    // pointer.
    EXPECT_STRNE(gl_caps.renderer, "NULL");
    EXPECT_STRNE(gl_caps.extensions, "NULL");
    EXPECT_GE(gl_caps.version_major, 2);
    EXPECT_EQ(gl_caps.has_multitexture, 1);
    EXPECT_EQ(gl_caps.has_vertex_shader, 1);
    EXPECT_EQ(gl_caps.has_fragment_shader, 1);
    EXPECT_GE(gl_caps.texture_units, 4);
    EXPECT_NE(gl_procs.glActiveTextureARB, nullptr);
    EXPECT_NE(gl_procs.glCreateProgramObjectARB, nullptr);
    EXPECT_NE(gl_procs.glVertexAttribPointerARB, nullptr);
    // Each framebuffer entry point is there exactly when its extension is listed.
    EXPECT_EQ(gl_procs.glGenFramebuffersEXT != nullptr, gl_caps.has_framebuffer_object == 1);
    EXPECT_EQ(gl_procs.glGenerateMipmapEXT != nullptr, gl_caps.has_framebuffer_object == 1);
    // The newline is part of the search, so the words have to end their log line.
    EXPECT_NE(log_text().find("texture units\n"), std::string::npos);
}

TEST_F(ShaderGl, BuildAllAndSelectEach)
{
    ASSERT_EQ(shader_build_all(), 1) << log_text();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    shader_programs_t& s = shader_programs;
    // Slot 0 has no program and stands for the fixed functions, which is why the loops over the
    // programs start at 1.
    EXPECT_EQ(s.program[0], 0u);
    for (int slot = 1; slot < shader_slot_count; slot++) {
        ASSERT_NE(s.program[slot], 0u) << shader_name(slot);
        GLint linked = 0;
        gl_procs.glGetObjectParameterivARB(s.program[slot], GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_EQ(linked, 1) << shader_name(slot);
    }
    // The samplers are bound to their units.
    struct {
        int slot;
        const char* sampler;
        int unit;
    } samplers[] = {{3, "nmap", 1}, {4, "nmap", 1}, {5, "nmap", 1}, {7, "nmap", 1},
                    {5, "smap", 2}, {7, "smap", 2}, {6, "base", 1}, {1, "tex", 0}};
    for (const auto& c : samplers) {
        GLint location = gl_procs.glGetUniformLocationARB(s.program[c.slot], c.sampler);
        ASSERT_NE(location, -1) << c.sampler;
        // Starts at a value no sampler can have, so a query that writes nothing cannot pass for
        // unit 0.
        GLint unit = -1;
        // Reads the value stored in the program object itself; the program need not be in use for
        // this.
        gl_procs.glGetUniformivARB(s.program[c.slot], location, &unit);
        EXPECT_EQ(unit, c.unit) << shader_name(c.slot) << " " << c.sampler;
    }

    EXPECT_EQ(s.current, 0);
    // The count is compared with its value at this point, so the test does not depend on what
    // building the programs added to it.
    int switches = s.switches;
    for (int slot = 1; slot < shader_slot_count; slot++) {
        shader_use(slot);
        EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), s.program[slot]);
        // A small draw with the program in use must be accepted by the driver.
        glBegin(GL_TRIANGLES);
        glVertex3f(0, 0, -1);
        glVertex3f(1, 0, -1);
        glVertex3f(0, 1, -1);
        // GL allows no glGetError between glBegin and glEnd, so the draw is closed before the
        // check.
        glEnd();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << shader_name(slot);
    }
    // Slots 1 to 7 were each selected once, starting from slot 0, so every call was a real change:
    // seven in all.
    EXPECT_EQ(s.switches, switches + 7);
    shader_use(7);   // already current
    shader_use(8);   // no such slot
    shader_use(-1);  // taken unsigned: no such slot either
    EXPECT_EQ(s.switches, switches + 7);
    // The two calls with a bad slot leave the selection as it was instead of falling back to slot
    // 0.
    EXPECT_EQ(s.current, 7);
    shader_use(0);
    EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    // Going back to the fixed functions counts as a change too, the eighth.
    EXPECT_EQ(s.switches, switches + 8);
}

TEST_F(ShaderGl, EnvmatAndBones)
{
    ASSERT_EQ(shader_build_all(), 1);
    shader_programs_t& s = shader_programs;
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Called while slot 0 is selected: the matrix has to reach both reflecting programs, slots 2
    // and 4, although neither is in use, and the selection must stay at 0.
    shader_set_envmat(m);
    EXPECT_EQ(s.current, 0);
    for (int slot : {2, 4}) {
        GLint location = gl_procs.glGetUniformLocationARB(s.program[slot], "envmat");
        float got[9];
        gl_procs.glGetUniformfvARB(s.program[slot], location, got);
        // Read back column by column: m's first row is envmat's first row.
        const float want[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
        for (int i = 0; i < 9; i++) EXPECT_EQ(got[i], want[i]) << "slot " << slot << " value " << i;
    }

    float c[6] = {1, 2, 3, 4, 5, 6}, t[6] = {0, 0, 0, 1, 1, 1};
    // Two 3x3 matrices, nine values each: the identity, then a quarter turn about z whose first
    // three values (0, 1, 0) are where the x axis goes.
    float r[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    shader_set_bones(2, c, t, r);  // slot 0: nothing happens
    // With no program in slot 0 there is no uniform to find, and -1 is GL's location for that.
    EXPECT_EQ(s.loc_nbones[0], -1);
    shader_use(1);
    shader_set_bones(2, c, t, r);
    ASSERT_NE(s.loc_nbones[1], -1);
    GLint nbones = 0;
    gl_procs.glGetUniformivARB(s.program[1], s.loc_nbones[1], &nbones);
    EXPECT_EQ(nbones, 2);
    // The second matrix arrives as given: its first column is the frame's x axis.
    GLint second = gl_procs.glGetUniformLocationARB(s.program[1], "bone_r[1]");
    ASSERT_NE(second, -1);
    float got[9];
    gl_procs.glGetUniformfvARB(s.program[1], second, got);
    // GL returns the matrix column by column, so equality with r in the same order shows the bones
    // are sent without transposing. The envmat above, given row by row, comes back as 1, 4, 7 and
    // so on.
    for (int i = 0; i < 9; i++) EXPECT_EQ(got[i], r[9 + i]) << i;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderGl, RigidBuildsDrawPartsWithoutBones)
{
    ASSERT_EQ(shader_build_all(), 1) << log_text();
    shader_programs_t& s = shader_programs;
    // The programs that skin have a rigid build sharing their fragment stage;
    // the ground's programs have none.
    for (int slot = 0; slot < shader_slot_count; slot++) {
        SCOPED_TRACE(shader_name(slot));
        // Relies on the skinning programs having consecutive slot numbers, from shader_slot_lit to
        // shader_slot_norm_spec_lit. A slot added between them is expected to have a rigid build
        // as well.
        const bool skins = slot >= shader_slot_lit && slot <= shader_slot_norm_spec_lit;
        EXPECT_EQ(s.rigid[slot] != 0, skins);
        if (!skins) continue;
        EXPECT_NE(s.rigid[slot], s.program[slot]);
        GLint linked = 0;
        gl_procs.glGetObjectParameterivARB(s.rigid[slot], GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_EQ(linked, 1);
        // It has no bones to be fed.
        EXPECT_EQ(gl_procs.glGetUniformLocationARB(s.rigid[slot], "bone_r"), -1);
    }
    // Its samplers and environment matrix are set like the program's own.
    for (const char* sampler : {"nmap", "smap"}) {
        GLint location = gl_procs.glGetUniformLocationARB(s.rigid[shader_slot_norm_spec_lit], sampler);
        ASSERT_NE(location, -1) << sampler;
        GLint unit = -1;
        gl_procs.glGetUniformivARB(s.rigid[shader_slot_norm_spec_lit], location, &unit);
        // The first letter tells the two names apart: nmap belongs on unit 1, smap on unit 2.
        EXPECT_EQ(unit, sampler[0] == 'n' ? 1 : 2) << sampler;
    }
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    shader_set_envmat(m);
    // Uniform calls write to the program in use, so filling several programs means selecting each
    // in turn. Afterwards none may be left in use, as it was before the call.
    EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    for (int slot : {shader_slot_env, shader_slot_norm_env}) {
        GLint location = gl_procs.glGetUniformLocationARB(s.rigid[slot], "envmat");
        ASSERT_NE(location, -1);
        float got[9];
        gl_procs.glGetUniformfvARB(s.rigid[slot], location, got);
        // One value is enough to tell the order: element 1 is 4 when m's rows arrive as rows, and
        // would be 2 if they arrived as columns.
        EXPECT_EQ(got[1], 4.0f) << shader_name(slot);
    }

    // No bones: the rigid build; bones: the program itself, with its count.
    float c[3] = {0, 0, 0}, t[3] = {0, 0, 0}, r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A newly selected slot starts with its full program; the bone count given before each draw
    // then decides between the two builds.
    shader_use(shader_slot_norm_lit);
    EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), s.program[shader_slot_norm_lit]);
    const int switches = s.switches;
    // The sequence goes from the program to the rigid build, repeats the rigid build, then crosses
    // back and forth, so both directions are taken twice and a draw without a change once.
    struct {
        int bones;
        bool rigid;
    } draws[] = {{0, true}, {0, true}, {1, false}, {0, true}, {1, false}};
    for (const auto& d : draws) {
        shader_set_bones(d.bones, c, t, r);
        EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB),
                  d.rigid ? s.rigid[shader_slot_norm_lit] : s.program[shader_slot_norm_lit])
            << d.bones;
        // current names the slot, not the program object, so it stays the same whichever build is
        // in use.
        EXPECT_EQ(s.current, shader_slot_norm_lit);
    }
    GLint nbones = 0;
    gl_procs.glGetUniformivARB(s.program[shader_slot_norm_lit], s.loc_nbones[shader_slot_norm_lit], &nbones);
    // The last draw had one bone. The count is read from the full program, the build that takes
    // bones.
    EXPECT_EQ(nbones, 1);
    EXPECT_EQ(s.switches, switches) << "a build is not a program change";
    // Selecting the slot again after a rigid draw keeps the rigid build (the
    // next draw chooses); another slot takes its own program.
    shader_set_bones(0, c, t, r);
    shader_use(shader_slot_norm_lit);
    EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), s.rigid[shader_slot_norm_lit]);
    shader_use(shader_slot_terrain);
    // This slot has no rigid build, so a bone count of 0 must leave its own program in use rather
    // than select handle 0.
    shader_set_bones(0, c, t, r);
    EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), s.program[shader_slot_terrain]);
    shader_use(shader_slot_fixed);
    EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderGl, FailedProgramLeavesNothingBehind)
{
    shader_programs_t& s = shader_programs;
    // Four good programs first, then a fifth whose fragment stage does not compile.
    const char* good_vertex = "void main() { gl_Position = ftransform(); }\n";
    const char* good_fragment = "void main() { gl_FragColor = vec4(1.0); }\n";
    GLhandleARB built[4];
    for (int slot = 1; slot <= 4; slot++) {
        // The handles are written straight into the shared table, which is how a later failure can
        // find and delete the programs built before it.
        ASSERT_EQ(shader_build(&s.program[slot], &s.vertex[slot], &s.fragment[slot], good_vertex, good_fragment,
                               shader_name(slot)),
                  1);
        // Copied now because the failure below clears the table, and the old handles are needed to
        // ask the driver about them.
        built[slot - 1] = s.program[slot];
    }
    EXPECT_EQ(shader_build(&s.program[5], &s.vertex[5], &s.fragment[5], good_vertex,
                           "void main() { gl_FragColor = undefined_thing; }\n", "broken"),
              0);
    // One failure empties the whole table, including the four slots that had built well, so there
    // is never a mix of working and absent programs.
    for (int slot = 0; slot < shader_slot_count; slot++) {
        EXPECT_EQ(s.program[slot], 0u);
        EXPECT_EQ(s.vertex[slot], 0u);
        EXPECT_EQ(s.fragment[slot], 0u);
    }
    // Clearing the table is not enough: the driver must have dropped the objects too, or they
    // would leak.
    for (GLhandleARB program : built) EXPECT_FALSE(gl_object_alive(program));
    // Selecting a slot afterwards draws with the fixed functions.
    shader_use(3);
    EXPECT_EQ(gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::string log = log_text();
    EXPECT_NE(log.find("] fragment shader status for broken:\n"), std::string::npos) << log;
}

TEST_F(ShaderGl, LitProgramLightsOnePixel)
{
    ASSERT_EQ(shader_build_all(), 1);
    // A white texture, light 0 along the normal: ambient 0.25 + diffuse 0.5.
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minifying filter needs mipmaps. With only level 0 loaded the texture would be
    // incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float light_pos[4] = {0, 0, 1, 0}, quarter[4] = {0.25f, 0.25f, 0.25f, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
    const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 1};
    // GL transforms a light's position by the modelview matrix current at this call, so the
    // identity has to be loaded first. The last value of 0 makes it a directional light, along +z.
    glLightfv(GL_LIGHT0, GL_POSITION, light_pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, quarter);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
    // GL's default scene ambient is 0.2, which would add to the expected brightness.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    glMaterialfv(GL_FRONT, GL_AMBIENT, one);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, one);
    glMaterialfv(GL_FRONT, GL_SPECULAR, zero);
    glFogf(GL_FOG_DENSITY, 0.0f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(shader_slot_lit);
    // With a count of 0 there are no bones to read, so the arrays may be null.
    shader_set_bones(0, nullptr, nullptr, nullptr);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(0.5f, 0.5f);
    // This test sets no projection, so the identity of a new context applies and corners at -1 and
    // 1 cover the whole viewport.
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    shader_use(0);
    unsigned char pixel[4] = {};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // (0.25 + 0.5) * 255 = 191.25; the margin of 2 leaves room for rounding in the driver.
    EXPECT_NEAR(pixel[0], 191, 2);
    EXPECT_NEAR(pixel[1], 191, 2);
    EXPECT_NEAR(pixel[2], 191, 2);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glDeleteTextures(1, &texture);
}

namespace {

// Makes a 1x1 texture that gives the same colour at any coordinate. It stays bound to whichever
// texture unit is active, and the caller has to delete it.
GLuint one_texel(const unsigned char rgba[4])
{
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

}  // namespace

TEST_F(ShaderGl, SpecularMapAlphaPicksTheExponent)
{
    ASSERT_EQ(shader_build_all(), 1);
    // Only the specular term lights the pixel: no ambient, no diffuse, fog off.
    // Light 0 is tilted so the reflection meets it at cos = 0.99.
    const float light_y = std::sqrt(1.0f - 0.99f * 0.99f);
    const float light_pos[4] = {0, light_y, 0.99f, 0}, white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, 0, 100);  // the eye direction is almost exactly -z everywhere
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, light_pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glMaterialfv(GL_FRONT, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
    glMaterialf(GL_FRONT, GL_SHININESS, 1.0f);
    glFogf(GL_FOG_DENSITY, 0.0f);

    // A byte cannot hold an exact zero for a normal's x and y: 128 decodes to about 0.004, not 0.
    // The expected values below therefore follow the same decoding.
    const unsigned char colour[4] = {255, 255, 255, 255}, flat_normal[4] = {128, 128, 255, 255};
    GLuint tex = one_texel(colour), nmap = one_texel(flat_normal);
    // The map's normal, as the program decodes it, and the reflection's cosine.
    const float m = 128.0f / 255.0f * 2.0f - 1.0f;
    const float len = std::sqrt(2 * m * m + 1);
    const float n[3] = {m / len, m / len, 1 / len};
    const float r[3] = {2 * n[2] * n[0], 2 * n[2] * n[1], 2 * n[2] * n[2] - 1};  // reflect((0,0,-1), n)
    // About 0.9910 instead of 0.99. The small tilt matters at a high exponent: to the power 127.6
    // it gives a pixel of about 81, where 0.99 would give about 71, far outside the margin of 3.
    const float rdl = r[1] * light_y + r[2] * 0.99f;

    struct {
        unsigned char alpha;
        float exponent;
    } cases[] = {
        {255, 1.0f},                            // alpha 1: the material's shininess
        {254, 254.0f / 255.0f * 128 + 0.125f},  // about 127.6
        {0, 0.125f},
    };
    for (const auto& c : cases) {
        const unsigned char spec[4] = {255, 255, 255, c.alpha};
        // This binds the new map to unit 0, the active one, in place of the colour texture, so all
        // three units are bound again in each round.
        GLuint smap = one_texel(spec);
        gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_2D, tex);
        gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, nmap);
        gl_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, smap);
        // Unit 0 must be active again before the next round, because one_texel binds to the active
        // unit.
        gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        glClear(GL_COLOR_BUFFER_BIT);
        shader_use(shader_slot_norm_spec_lit);
        shader_set_bones(0, nullptr, nullptr, nullptr);
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        // The normal, tangent and texture coordinate are current values that each glVertex3f picks
        // up, so they are set before the first corner.
        gl_procs.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, 1, 0, 0);  // the tangent
        glTexCoord2f(0.5f, 0.5f);
        // Any depth between the ortho planes at 0 and 100 would do; this is halfway.
        glVertex3f(-1, -1, -50);
        glVertex3f(1, -1, -50);
        glVertex3f(1, 1, -50);
        glVertex3f(-1, 1, -50);
        glEnd();
        shader_use(0);
        unsigned char pixel[4] = {};
        glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // The expected pixels are about 253 for alpha 255, 81 for alpha 254 and 255 for alpha 0.
        // Alpha 255 is the special case: it takes the material's shininess of 1 instead of
        // continuing the scale up from 127.6.
        EXPECT_NEAR(pixel[0], 255 * std::pow(rdl, c.exponent), 3) << "alpha " << (int)c.alpha;
        glDeleteTextures(1, &smap);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
