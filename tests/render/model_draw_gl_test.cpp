// Model drawing on a real driver: the mesh2 text, CPU skinning, the sky-map
// coordinates without shaders, which meshes each pass draws and with what
// material, the level of detail, and the three ways of sending a mesh drawing
// the same pixels.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/shader.h"
#include "resources/vfs.h"
#include "shell/settings.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "track/lighting.h"

using testutil::write_file;

namespace {

// One quad (two triangles) in the x-y plane with ordinary texture coordinates.
const char* const quad_mesh =
    "16 0.5 0.1 0.2 0.3 4 2\n"
    "-0.8 -0.8 0  0 0 1  0 0\n"
    "0.8 -0.8 0  0 0 1  1 0\n"
    "0.8 0.8 0  0 0 1  1 1\n"
    "-0.8 0.8 0  0 0 1  0 1\n"
    "0 1 2  0 2 3\n";

// A mesh head and n vertices of a fan round the origin, with n - 2 triangles.
std::string fan_mesh(const char* head, int n)
{
    // The head holds the first five numbers of a mesh line; the vertex and triangle counts are
    // added here and must match the lines written below. With n = 5 the line ends in "5 3".
    std::string text = std::string(head) + " " + std::to_string(n) + " " + std::to_string(n - 2) + "\n";
    for (int i = 0; i < n; i++) {
        const double a = 6.283185307179586 * i / n;
        // The circle has radius 1 in the plane z = 0 with normals along +z, and 0.5 + 0.5 cos maps
        // x from [-1, 1] to texture coordinates in [0, 1].
        text += std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0  0 0 1  " +
                std::to_string(0.5 + 0.5 * std::cos(a)) + " " + std::to_string(0.5 + 0.5 * std::sin(a)) + "\n";
    }
    // Each triangle shares vertex 0: n = 5 gives 0 1 2, 0 2 3 and 0 3 4, the n - 2 triangles
    // announced in the head.
    for (int i = 1; i + 1 < n; i++) text += "0 " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    return text;
}

// Gives each test a temporary data directory, an open GL context, shaders off and a camera at the
// origin. Meshes are released by two routes in TearDown: those from read() through the loaded
// list, those from model_get() through the model cache.
class ModelDrawGl : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    // Holds meshes from read() only. A mesh that model_get() returned belongs to model_cache, and
    // adding it here as well would free it twice.
    std::vector<model_mesh*> loaded;
    void SetUp() override
    {
        // Names starting with "@" are looked up under this directory: the level of detail test
        // writes a.tq into dir and then asks for "@a.tq".
        setenv("KV_HOME", dir.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        ASSERT_TRUE(testutil::gl_context_open());
        // Needs the current context opened on the line before; the texture unit calls made through
        // gl_procs rely on it.
        gl_init_extensions();
        // The settings and the camera are globals that tests change, so each test starts by
        // putting them back.
        runtime_settings.shaders_on = 0;
        scene_camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    }
    void TearDown() override
    {
        shader_use(0);
        for (model_mesh* m : loaded) model_free_meshes(m);
        // The further levels hang off the cached mesh, so next_lod has to be read and released
        // before the mesh itself is freed. The array goes after its elements, and the context
        // closes last because meshes can own display lists.
        for (int i = 0; i < model_cache.count; i++) {
            model_mesh* m = *grow_array_at<model_mesh*>(&model_cache, i);
            model_free_lods(m->next_lod);
            model_free_meshes(m);
        }
        grow_array_free(&model_cache);
        runtime_settings.shaders_on = 0;
        testutil::gl_context_close();
    }
    model_mesh* read(const std::string& name, const std::string& text)
    {
        write_file(dir / name, text);
        model_mesh* m = model_read_file((dir / name).c_str());
        // A failed read returns null and is not recorded, so callers check the result before using
        // it.
        if (m) loaded.push_back(m);
        return m;
    }
    // Exports to a file and reads it back as text. The file must be closed before reading, or
    // buffered output could be absent. The check on f is an EXPECT with a return because a gtest
    // ASSERT cannot be used in a function that returns a value.
    std::string mesh2(const model_mesh* m)
    {
        const std::string path = dir / "out.pov";
        vfs_file* f = vfs_open(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!f) return "";
        model_export_pov(m, f);
        vfs_close(f);
        return testutil::read_file(path);
    }
};

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float origin[3] = {0, 0, 0};

}  // namespace

TEST_F(ModelDrawGl, Mesh2TextOfOneVertexAndOfTwoTriangles)
{
    model_mesh* one = read("one.tq", "TQ1\n8 1 1 1 1 1 0\n1.5 -2 0.25  0 1 0  0.25 0.75\n");
    ASSERT_NE(one, nullptr);
    // The v coordinate comes out flipped: 0.75 in the model file is written as 1 - 0.75 = 0.25. A
    // mesh without triangles still gets a face list, holding just the count 0.
    EXPECT_EQ(mesh2(one),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t1\n\t\t<1.500000,-2.000000,0.250000>\n\t}\n"
              "\tnormal_vectors {\n\t\t1\n\t\t<0.000000,1.000000,0.000000>\n\t}\n"
              "\tuv_vectors {\n\t\t1\n\t\t<0.250000,0.250000>\n\t}\n"
              "\tface_indices {\n\t\t0\n\t}\n"
              "}\n");
    model_mesh* quad = read("quad.tq", std::string("TQ1\n") + quad_mesh);
    ASSERT_NE(quad, nullptr);
    // Entries are separated by commas with none after the last. The flip shows here too: the
    // corners with v = 0 are written with v = 1.
    EXPECT_EQ(mesh2(quad),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t4\n"
              "\t\t<-0.800000,-0.800000,0.000000>,\n\t\t<0.800000,-0.800000,0.000000>,\n"
              "\t\t<0.800000,0.800000,0.000000>,\n\t\t<-0.800000,0.800000,0.000000>\n\t}\n"
              "\tnormal_vectors {\n\t\t4\n"
              "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>\n\t}\n"
              "\tuv_vectors {\n\t\t4\n"
              "\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<1.000000,0.000000>,\n"
              "\t\t<0.000000,0.000000>\n\t}\n"
              "\tface_indices {\n\t\t2\n\t\t<0,1,2>,\n\t\t<0,2,3>\n\t}\n"
              "}\n");
}

// The vertex arrays have two halves: floats 0 to 3n - 1 are the current pose, and the rest pose
// follows from 3n on. Skinning reads the second half and writes the first. The last two numbers of
// each vertex line are its weights for bones 0 and 1.
TEST_F(ModelDrawGl, CpuSkinningFollowsTheBones)
{
    // Two vertices on bone 0, one on bone 1 (centre (0, 0.5, 0)).
    model_mesh* m = read("skin.tq",
                         "TQ2 2 bones\n16 1 1 1 1 3 1\n"
                         "0 0 0  0 0 1  0 0  1 0\n"
                         "1 0 0  0 0 1  1 0  1 0\n"
                         "0 1 0  0 0 1  0 1  0 1\n"
                         "0 1 2\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->bone_count, 2);
    // A display list keeps the vertices as they were when it was compiled, so a mesh that bones
    // move has none.
    EXPECT_EQ(m->display_list, 0);
    const int n = 3;
    // Three floats per bone for the centres and nine for the frames, bone 0 first.
    const float centres[6] = {0, 0, 0, 0, 0.5f, 0};
    const float frames_rest[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Scramble the current half: skinning must rebuild it from the rest half.
    for (int i = 0; i < 9; i++) m->positions[i] = m->normals[i] = m->tangents[i] = 7.0f;
    // The same centres at rest and in the pose, with identity frames, amount to no movement, so
    // the result must equal the rest half.
    model_skin_cpu(m, centres, centres, frames_rest, 2);
    for (int i = 0; i < 3 * n; i++) {
        EXPECT_NEAR(m->positions[i], m->positions[3 * n + i], 1e-6f) << i;
        EXPECT_NEAR(m->normals[i], m->normals[3 * n + i], 1e-6f) << i;
        EXPECT_NEAR(m->tangents[i], m->tangents[3 * n + i], 1e-6f) << i;
    }

    // Bone 1 moved to (5, 0, 0) and turned 90 degrees about x: y goes to z, z to -y.
    const float posed[6] = {0, 0, 0, 5, 0, 0};
    // Each group of three is where one model axis goes: for bone 1, x stays x, y becomes (0, 0, 1)
    // and z becomes (0, -1, 0).
    const float frames[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, -1, 0};
    model_skin_cpu(m, centres, posed, frames, 2);
    // The file gives no tangents, so the expected value is derived from the rest tangent of vertex
    // 2, at index n + 2 in the array.
    const float* rest_t = m->tangents + 3 * (n + 2);
    // Vertex 2 rests at (0, 1, 0), which is (0, 0.5, 0) from its bone's centre. The turn makes
    // that (0, 0, 0.5), and the new centre (5, 0, 0) gives (5, 0, 0.5). The normal (0, 0, 1) turns
    // to (0, -1, 0).
    const float want_p[3] = {5, 0, 0.5f}, want_n[3] = {0, -1, 0};
    const float want_t[3] = {rest_t[0], -rest_t[2], rest_t[1]};
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(m->positions[6 + a], want_p[a], 1e-6f) << a;
        EXPECT_NEAR(m->normals[6 + a], want_n[a], 1e-6f) << a;
        EXPECT_NEAR(m->tangents[6 + a], want_t[a], 1e-6f) << a;
        EXPECT_NEAR(m->positions[3 + a], m->positions[3 * n + 3 + a], 1e-6f) << "bone 0 stays";
    }

    // Another bone count, or shaders on: the current half stays as it was.
    std::vector<float> before(m->positions, m->positions + 3 * n);
    // The current half still holds the turned pose, while these arguments describe the rest pose.
    // Had the call done its work, vertex 2 would have gone back to (0, 1, 0), so equality proves
    // that it was skipped.
    model_skin_cpu(m, centres, centres, frames_rest, 1);
    EXPECT_EQ(std::vector<float>(m->positions, m->positions + 3 * n), before);
    runtime_settings.shaders_on = 1;
    model_skin_cpu(m, centres, centres, frames_rest, 2);
    EXPECT_EQ(std::vector<float>(m->positions, m->positions + 3 * n), before);
}

TEST_F(ModelDrawGl, SkyMapCoordinatesWithoutShaders)
{
    // A direction maps to a disc around (0.5, 0.5): x moves u, z moves v, and the distance from
    // the centre grows from 0 straight up to 0.25 at the horizon and 0.5 straight down.
    const struct {
        float w[3];
        float u, v;
    } cases[] = {
        {{1, 0, 0}, 0.75f, 0.5f},   // the horizon, along +x
        {{0, 1, 0}, 0.5f, 0.5f},    // straight up: the centre
        {{0, -1, 0}, 1.0f, 0.5f},   // straight down: the rim, along +u
        {{0, 0, -1}, 0.5f, 0.25f},  // the horizon, along -z
    };
    for (const auto& c : cases) {
        // The start value -1 lies outside the expected range, so an output that is never written
        // fails the check.
        float u = -1, v = -1;
        model_env_map_coords(c.w, &u, &v);
        EXPECT_NEAR(u, c.u, 1e-6f) << c.w[0] << " " << c.w[1] << " " << c.w[2];
        EXPECT_NEAR(v, c.v, 1e-6f) << c.w[0] << " " << c.w[1] << " " << c.w[2];
    }

    // Through the reflection pass: a model turned so that its +y is world +x,
    // its one vertex at the origin facing a camera on +x, reflects along +x.
    model_mesh* m = read("env.tq", "TQ1\n-1 1 1 1 1 1 0\n0 0 0  0 1 0  0 0\n");
    ASSERT_NE(m, nullptr);
    const float turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const float camera[3] = {10, 0, 0};
    model_draw_env_plain(m, camera, origin, turned);
    // The pass writes its result into the mesh's own texture coordinates, replacing those from the
    // file. The values are those of the +x row in the table above.
    EXPECT_NEAR(m->texcoords[0], 0.75f, 1e-6f);
    EXPECT_NEAR(m->texcoords[1], 0.5f, 1e-6f);
    // From straight above an upright model the reflection points straight up.
    const float above[3] = {0, 10, 0};
    model_draw_env_plain(m, above, origin, identity);
    EXPECT_NEAR(m->texcoords[0], 0.5f, 1e-6f);
    EXPECT_NEAR(m->texcoords[1], 0.5f, 1e-6f);
    // Straight up has no horizontal part, so dividing by its length would give NaN; the centre
    // must come out as finite numbers.
    EXPECT_TRUE(std::isfinite(m->texcoords[0]) && std::isfinite(m->texcoords[1]));
}

TEST_F(ModelDrawGl, EachPassDrawsItsMeshesWithTheirMaterial)
{
    ASSERT_EQ(shader_build_all(), 1);
    for (int shaders : {0, 1}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        runtime_settings.shaders_on = shaders;
        // Lit (5 vertices), env-mapped (6), plain (7): told apart by their counts.
        model_mesh* m = read("chain.tq", "TQ1\n" + fan_mesh("0 1 1 1 1", 5) + fan_mesh("-1 0.5 1 1 1", 6) +
                                             fan_mesh("32 1 1 1 1", 7));
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->has_env, 1);
        if (shaders) shader_use(shader_slot_lit);
        // The counters add up over draws and are cleared before each pass. The 7-vertex mesh
        // behind the env-mapped one appears in neither count: the plain pass reports 5 vertices,
        // not 12, and the reflection pass 6.
        render_stats = {};
        model_draw_plain(m, origin, origin, identity);
        EXPECT_EQ(render_stats.vertices, 5);
        EXPECT_EQ(render_stats.triangles, 3);
        float shininess = -1;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        // An exact comparison works because 0.125 is a power of two and has no rounding as a
        // float.
        EXPECT_EQ(shininess, 0.125f) << "kind 0";
        if (shaders) shader_use(shader_slot_env);
        render_stats = {};
        model_draw_env_plain(m, origin, origin, identity);
        EXPECT_EQ(render_stats.vertices, 6);
        EXPECT_EQ(render_stats.triangles, 4);
        shader_use(0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(ModelDrawGl, SelfLitMeshLeavesTheTrackLighting)
{
    track_light = track_lighting_defaults;
    // These differ from GL's initial values, 0.2 for the global ambient and 0 for the ambient of
    // light 0. The test never sends them to GL itself, so finding them there afterwards shows that
    // drawing did.
    const float global[3] = {0.1f, 0.2f, 0.3f}, ambient[3] = {0.4f, 0.5f, 0.6f};
    memcpy(track_light.global_ambient, global, sizeof global);
    memcpy(track_light.ambient, ambient, sizeof ambient);
    model_mesh* m = read("glow.tq", "TQ1\n" + fan_mesh("-2 1 0.9 0.8 0.7", 4) + fan_mesh("8 1 1 1 1", 4));
    ASSERT_NE(m, nullptr);
    // A diffuse colour that neither mesh should leave behind: reading back 1 at the end shows that
    // drawing replaced it.
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, half);
    render_stats = {};
    model_draw_plain(m, origin, origin, identity);
    EXPECT_EQ(render_stats.vertices, 8) << "both meshes";
    float v[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
    for (int a = 0; a < 3; a++) EXPECT_NEAR(v[a], global[a], 1e-6f);
    EXPECT_EQ(v[3], 1.0f);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
    for (int a = 0; a < 3; a++) EXPECT_NEAR(v[a], ambient[a], 1e-6f);
    EXPECT_EQ(v[3], 1.0f);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
    for (int a = 0; a < 4; a++) EXPECT_EQ(v[a], 1.0f);
    track_light = track_lighting_defaults;
}

namespace {
// Filled by keep_call, which receives nothing but the call itself, so the list lives outside the
// fixture and the test clears it before each draw.
std::vector<model_draw_call> calls;
void keep_call(const model_draw_call& c) { calls.push_back(c); }
}  // namespace

TEST_F(ModelDrawGl, LevelOfDetailByDistanceFromTheCamera)
{
    write_file(dir / "a.tq", std::string("TQ1\n") + quad_mesh);
    write_file(dir / "a_lod1.tq", std::string("TQ1\n") + quad_mesh);
    // There is no a_lod2.tq: the chain must step over the gap, so that the second next_lod is the
    // mesh of a_lod3.tq.
    write_file(dir / "a_lod3.tq", std::string("TQ1\n") + quad_mesh);
    model_mesh* m = model_get("@a.tq");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_lod, nullptr);
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    const model_mesh* want[3] = {m, m->next_lod, m->next_lod->next_lod};
    const float distances[3] = {1, 3, 10};
    // The models stand at x = 2 as well, so their distance from the camera is just z: 1, 3 or 10.
    // Measured from the world origin, the first would be about 2.24.
    scene_camera.position[0] = 2;
    model_draw_recorder = keep_call;
    for (int k = 0; k < 3; k++) {
        const float at[3] = {2, 0, distances[k]};
        EXPECT_EQ(model_level(m, at), want[k]) << distances[k];
        calls.clear();
        render_stats = {};
        model_draw_plain(m, origin, at, identity);
        ASSERT_EQ(calls.size(), 1u);
        // The record names both the model asked for and the level drawn in its place, so the two
        // differ for the farther distances.
        EXPECT_EQ(calls[0].model, m);
        EXPECT_EQ(calls[0].level, want[k]);
        EXPECT_EQ(calls[0].env_pass, 0);
        EXPECT_EQ(calls[0].position[2], distances[k]);
        EXPECT_EQ(render_stats.vertices, 4);
    }
    // The recorder is global; left set, it would go on collecting the draws of later tests.
    model_draw_recorder = nullptr;
}

TEST_F(ModelDrawGl, DisplayListArraysAndImmediateModeDrawTheSamePixels)
{
    ASSERT_EQ(shader_build_all(), 1);
    // A 4 x 4 texture of coloured cells and a bumpy normal map.
    std::vector<uint8_t> texels(16 * 4), bumps(16 * 4);
    for (int i = 0; i < 16; i++) {
        // The factors keep the values within a byte: at i = 15 red is 60 + 180 = 240 and blue 255
        // - 150 = 105. Neighbouring cells differ, so wrong texture coordinates change the picture.
        texels[4 * i] = (uint8_t)(60 + 12 * i);
        texels[4 * i + 1] = (uint8_t)(i % 3 * 90);
        texels[4 * i + 2] = (uint8_t)(255 - 10 * i);
        texels[4 * i + 3] = 255;
        bumps[4 * i] = (uint8_t)(i % 2 ? 200 : 60);
        bumps[4 * i + 1] = (uint8_t)(i % 4 < 2 ? 90 : 170);
        bumps[4 * i + 2] = 220;
        bumps[4 * i + 3] = 255;
    }
    GLuint tex[2];
    glGenTextures(2, tex);
    for (int k = 0; k < 2; k++) {
        glBindTexture(GL_TEXTURE_2D, tex[k]);
        // GL's default minifying filter expects mipmaps. With level 0 alone the texture would be
        // incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, (k ? bumps : texels).data());
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float sun[4] = {0.3f, 0.4f, 0.866f, 0}, white[4] = {1, 1, 1, 1}, dim[4] = {0.2f, 0.2f, 0.2f, 1};
    // GL transforms a light position by the modelview matrix in force at this call, so the
    // identity must be loaded first. The fourth component 0 makes it a direction.
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, dim);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    // The three ways draw at the same depth and only the colour buffer is cleared between them; a
    // depth test could reject the second and third.
    glDisable(GL_DEPTH_TEST);

    for (int shaders : {0, 1}) {
        SCOPED_TRACE(shaders ? "normal-mapped program" : "fixed function");
        runtime_settings.shaders_on = shaders;
        model_mesh* m = read("lit.tq", std::string("TQ1\n") + quad_mesh);
        ASSERT_NE(m, nullptr);
        // Calling list 0 would draw nothing and raise no GL error, so a missing list has to be
        // caught here.
        ASSERT_NE(m->display_list, 0);
        // The normal map goes to unit 1, then unit 0 is made active again so that the colour
        // texture and later texture calls apply to it.
        gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, shaders ? tex[1] : 0);
        gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        shader_use(shaders ? shader_slot_norm_lit : 0);
        // The material is set once, outside the loop over the three ways, so that they start from
        // the same state.
        const float specular[4] = {0.5f, 0.5f, 0.5f, 1};
        glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glMaterialf(GL_FRONT, GL_SHININESS, 16);
        std::vector<uint8_t> frames[3];
        for (int way = 0; way < 3; way++) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            if (way == 0) glCallList((GLuint)m->display_list);
            if (way == 1) model_draw_arrays(m);
            if (way == 2) model_draw_immediate(m);
            glFinish();
            frames[way].resize(64 * 64 * 4);
            glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, frames[way].data());
        }
        shader_use(0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        int lit = 0;
        for (size_t i = 0; i < frames[0].size(); i++) {
            // Counts pixels, not bytes: the test on i % 4 picks the red byte, and a colour sum
            // above 30 tells the quad from the black background.
            if (i % 4 == 0 && frames[0][i] + frames[0][i + 1] + frames[0][i + 2] > 30) lit++;
            // A difference of 1 in 255 allows for rounding between the paths. ASSERT stops at the
            // first bad byte instead of reporting thousands.
            for (int way : {1, 2})
                ASSERT_LE(std::abs(frames[way][i] - frames[0][i]), 1) << "way " << way << " byte " << i;
        }
        // Three empty pictures would also be equal. The quad spans 1.6 of the 2 units each way,
        // about 51 of 64 pixels, so some 2600 pixels should be lit against the 2048 required.
        EXPECT_GT(lit, 64 * 64 / 2) << "the quad covers most of the window";
    }
    glDeleteTextures(2, tex);
}
