// Statues under a real driver (Mesa), read through the model-draw recorder:
// the model-detail cut, face-camera turning (with the camera straight above),
// the program and maps of each pass, texture changes between statues, the
// state left behind; and the default track's start area drawn with and without
// shaders, written as PNG files for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "render/gfx.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/shader.h"
#include "render/statue.h"
#include "resources/image.h"
#include "shell/frame.h"
#include "shell/settings.h"
#include "sim/world.h"
#include "support/scene_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// The draws the recorder reported, in drawing order. The hook is a plain function with no place
// for a test's own data, so the list is shared by the tests in this file, and each clears it
// before drawing, directly or through draw_from.
std::vector<model_draw_call> calls;
void keep_call(const model_draw_call& c) { calls.push_back(c); }

// Replaces the track's statues with a test's own for the scope of the object.
struct statue_list_swap {
    grow_array saved;
    statue_list_swap()
    {
        // Taken before grow_array_init resets the list, because from then on this copy is the only
        // hold on the track's own statues.
        saved = track_statue_list;
        grow_array_init(&track_statue_list, sizeof(track_statue));
    }
    ~statue_list_swap()
    {
        // The test's array is freed before the saved one is put back; the other way round would
        // free the track's statues. This happens at the end of the test's scope, before the
        // fixture takes the world down.
        grow_array_free(&track_statue_list);
        track_statue_list = saved;
    }
};

track_statue make_statue(model_mesh* model, int texture, float x, float z)
{
    // All other fields start at zero: no normal or specular map, height 0 and no face-camera
    // distance. The orientation is the exception, as an all-zero matrix would flatten the model.
    track_statue s{};
    s.model = model;
    s.texture = texture;
    s.x = x;
    s.z = z;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) s.orientation[i] = identity[i];
    return s;
}

// Points into the list itself, so a test can see what drawing changes in a statue. It is not valid
// once the statue_list_swap has gone.
track_statue* statue(int i) { return grow_array_at<track_statue>(&track_statue_list, i); }

void draw_from(const float camera[3])
{
    // Clearing first means that calls holds the draws of this camera alone.
    calls.clear();
    scene_draw_statues(camera);
}

// The state every statue drawing leaves behind.
void expect_end_state()
{
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    // Starts at -1 so that a query that writes nothing does not look like program 0.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    // The driver and the table's own record must agree. If current named another slot, a later
    // shader_use of that slot could be skipped as already selected while the fixed functions were
    // in use.
    EXPECT_EQ(shader_programs.current, 0);
}

// Every statue-program choice the recorder saw, as (pass, program) pairs.
std::set<std::pair<int, int>> programs_seen()
{
    // A set, because many statues share the same pair and the tests ask only whether a pair
    // occurred.
    std::set<std::pair<int, int>> seen;
    for (const model_draw_call& c : calls) seen.insert({c.env_pass, c.program});
    return seen;
}

// Starts a small world with two models that differ in having reflecting parts, and records every
// model drawn. The settings that tests change are globals, so TearDown puts them back.
class StatueGl : public ::testing::Test {
protected:
    testutil::scene_world world;
    model_mesh* plain = nullptr;    // no reflecting parts
    model_mesh* chrome = nullptr;   // with a reflecting mesh
    GLuint tex[5] = {};
    void SetUp() override
    {
        ASSERT_TRUE(world.start(64, 64));
        ASSERT_EQ(runtime_settings.shaders_on, 1) << "Mesa runs the programs";
        plain = model_get("@objects/tuffblock.tq");
        chrome = model_get("@startgate.tq");
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(chrome, nullptr);
        // The expected numbers of draws rest on these two facts: a plain statue gives one draw, a
        // chrome one gives a second in the reflection pass.
        ASSERT_FALSE(plain->has_env);
        ASSERT_TRUE(chrome->has_env);
        // Only the names are reserved and no image is loaded, since the tests compare texture
        // names and never look at pixels.
        glGenTextures(5, tex);
        model_draw_recorder = keep_call;
    }
    void TearDown() override
    {
        // Taken off first, so nothing is recorded once the test is over.
        model_draw_recorder = nullptr;
        glDeleteTextures(5, tex);
        opt_model_detail.value = 50;
        runtime_settings.reflections = 1;
    }
};

}  // namespace

TEST_F(StatueGl, ModelDetailDropsFarStatues)
{
    statue_list_swap swap;
    track_statue s = make_statue(plain, (int)tex[0], 0, 0);
    grow_array_append(&track_statue_list, &s);
    // At detail 10 the limit lies between 1999 and 2001. At 11 a statue 4500 away is still drawn,
    // so the limit does not just grow in proportion, which would give about 2200. At detail 0 even
    // a distance of 1 draws nothing.
    const struct {
        double detail;
        float distance;
        size_t drawn;
    } cases[] = {{10, 2001, 0}, {10, 1999, 1}, {11, 2001, 1}, {11, 4500, 1}, {0, 1, 0}, {50, 4500, 1}};
    for (const auto& c : cases) {
        opt_model_detail.value = c.detail;
        // The statue stands at the origin, so the camera's z is the distance between them.
        const float camera[3] = {0, 0, c.distance};
        draw_from(camera);
        EXPECT_EQ(calls.size(), c.drawn) << "detail " << c.detail << " at " << c.distance;
    }
}

TEST_F(StatueGl, FaceCameraStatuesTurnFromAfarAndKeepTheirLastTurn)
{
    statue_list_swap swap;
    track_statue s = make_statue(plain, (int)tex[0], 0, 0);
    s.face_camera_distance = 16;
    grow_array_append(&track_statue_list, &s);
    track_statue* t = statue(0);

    // Straight above before any turn: it keeps the orientation it has.
    const float above[3] = {0, 1000, 0};
    // The camera has no horizontal offset here, so there is no direction to turn to, and dividing
    // by that zero length would fill the matrix with invalid numbers.
    draw_from(above);
    // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, so this expects the identity.
    for (int i = 0; i < 9; i++) EXPECT_EQ(t->orientation[i], i % 4 == 0 ? 1.0f : 0.0f) << i;

    // 20 ft away along (3, 0, 4) / 5: its +z axis faces the camera.
    const float far[3] = {12, 0, 16};
    draw_from(far);
    ASSERT_EQ(calls.size(), 1u);
    // The camera is at (12, 16) in x and z, 20 away, so its direction is (0.6, 0.8). The matrix is
    // stored row by row and its third column, the statue's z axis, is (0.6, 0, 0.8).
    const float want[9] = {0.8f, 0, 0.6f, 0, 1, 0, -0.6f, 0, 0.8f};
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(t->orientation[i], want[i], 1e-6f) << i;
        // Compared exactly: the draw must use the stored matrix, turned before the draw and not
        // after it.
        EXPECT_EQ(calls[0].rotation[i], t->orientation[i]) << "drawn as turned";
    }
    // Nearer than 16 ft, elsewhere, and then straight above: the last turn stays.
    const float near[3] = {-10, 0, 0};
    // The first camera is 10 away, inside the limit of 16. The second is 1000 away but straight
    // above, so it is the missing direction, not the distance, that keeps the turn.
    for (const float* camera : {near, above}) {
        draw_from(camera);
        for (int i = 0; i < 9; i++) {
            EXPECT_TRUE(std::isfinite(t->orientation[i]));
            EXPECT_NEAR(t->orientation[i], want[i], 1e-6f) << i;
        }
    }
}

TEST_F(StatueGl, EachPassChoosesItsProgramByTheMapsBound)
{
    statue_list_swap swap;
    // The map columns are indices into tex, with 0 for no map. A specular map alone still chooses
    // the program with both maps, as there is none for specular only, and the reflection program
    // depends on the normal map alone.
    const struct {
        model_mesh* model;
        int normal, specular;
        int lit, env;  // programs; env -1: no reflection draw
    } cases[] = {
        {plain, 0, 0, shader_slot_lit, -1},
        {plain, 1, 0, shader_slot_norm_lit, -1},
        {plain, 1, 2, shader_slot_norm_spec_lit, -1},
        {plain, 0, 2, shader_slot_norm_spec_lit, -1},
        {chrome, 1, 0, shader_slot_norm_lit, shader_slot_norm_env},
        {chrome, 0, 0, shader_slot_lit, shader_slot_env},
        {chrome, 1, 2, shader_slot_norm_spec_lit, shader_slot_norm_env},
    };
    for (const auto& c : cases) {
        track_statue s = make_statue(c.model, (int)tex[0], 0, 0);
        s.normal_map = c.normal ? (int)tex[c.normal] : 0;
        s.specular_map = c.specular ? (int)tex[c.specular] : 0;
        grow_array_append(&track_statue_list, &s);
    }
    const float camera[3] = {0, 5, 30};
    for (int reflections : {1, 0}) {
        SCOPED_TRACE(reflections ? "reflections on" : "reflections off");
        runtime_settings.reflections = reflections;
        draw_from(camera);
        std::vector<model_draw_call> lit, env;
        // Splitting by pass keeps the drawing order within each, so the lit draws line up with the
        // cases one to one.
        for (const model_draw_call& c : calls) (c.env_pass ? env : lit).push_back(c);
        ASSERT_EQ(lit.size(), 7u);
        // Walks the reflection draws separately, because plain statues have none: cases 4, 5 and 6
        // match env[0], env[1] and env[2].
        size_t e = 0;
        for (int i = 0; i < 7; i++) {
            const auto& c = cases[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(lit[i].program, c.lit);
            EXPECT_EQ(lit[i].textures[0], (int)tex[0]);
            EXPECT_EQ(lit[i].textures[1], c.normal ? (int)tex[c.normal] : 0);
            EXPECT_EQ(lit[i].textures[2], c.specular ? (int)tex[c.specular] : 0);
            if (c.env < 0 || !reflections) continue;
            // Fatal, so that a missing draw ends the test instead of reading past the end of the
            // vector.
            ASSERT_LT(e, env.size());
            EXPECT_EQ(env[e].model, c.model);
            EXPECT_EQ(env[e].program, c.env);
            EXPECT_EQ(env[e].textures[0], track_sky_textures[track_sky_env]);
            EXPECT_EQ(env[e].textures[1], c.normal ? (int)tex[c.normal] : 0);
            // Holds for the last case too, whose lit draw had a specular map: the reflection pass
            // must not leave it bound.
            EXPECT_EQ(env[e].textures[2], 0);
            e++;
        }
        // The loop checks the draws it expects; the total also catches extra ones.
        EXPECT_EQ(env.size(), reflections ? 3u : 0u);
        expect_end_state();
    }
}

TEST_F(StatueGl, TexturesChangeOnlyBetweenStatuesThatDiffer)
{
    const float camera[3] = {0, 5, 30};
    for (int shaders : {1, 0}) {
        runtime_settings.shaders_on = shaders;
        const struct {
            int a, b, c;
            int changes;  // the lit pass's, then the sky's for the reflection pass
        } cases[] = {{0, 0, 0, 1 + 1}, {0, 1, 0, 3 + 1}, {1, 1, 2, 2 + 1}};
        // The first figure counts runs of equal textures: 0 0 0 is one, 0 1 0 is three because the
        // first comes back, and 1 1 2 is two. The sky adds one even though no statue here has
        // reflecting parts.
        for (const auto& k : cases) {
            // Made anew for each case, so every case starts from an empty list.
            statue_list_swap swap;
            for (int which : {k.a, k.b, k.c}) {
                track_statue s = make_statue(plain, (int)tex[which], 0, 0);
                grow_array_append(&track_statue_list, &s);
            }
            // The counts add up across draws, so they are cleared to measure this one alone.
            render_stats = {};
            draw_from(camera);
            EXPECT_EQ(calls.size(), 3u);
            EXPECT_EQ(render_stats.texture_changes, k.changes) << k.a << k.b << k.c << " shaders " << shaders;
            expect_end_state();
        }
    }
}

namespace {

// A frame of the start area at riding height, looking at the lap line with its
// banners: from behind the start gates (along 0) or that fraction of the way
// to the line; written as a PNG and its path printed.
void start_area_frame(const char* name, float along = 0.0f)
{
    // A fatal check in a helper leaves only the helper; the calling test goes on with its own
    // checks.
    ASSERT_GT(track_start_post_count, 0);
    ASSERT_GT(track_checkpoint_list.count, 0);
    float posts[3];
    testutil::start_posts_centre(posts);
    const track_checkpoint* line = grow_array_at<track_checkpoint>(&track_checkpoint_list, 0);
    float ahead[2] = {line->centre[0] - posts[0], line->centre[2] - posts[2]};
    const float length = std::sqrt(ahead[0] * ahead[0] + ahead[1] * ahead[1]);
    ahead[0] /= length;
    ahead[1] /= length;
    // The distance behind the posts: 14 at along 0, and minus the length, which is the line
    // itself, at along 1. With a length of 100, along 0.75 gives 14 - 85.5 = -71.5, so the eye is
    // 71.5 past the posts.
    const float back = 14 - along * (length + 14);
    float eye[3] = {posts[0] - back * ahead[0], 0, posts[2] - back * ahead[1]};
    // The ground height depends on the eye's x and z, so it is filled in after them.
    eye[1] = terrain_height_at(terrain_current, eye[0], eye[2]) + 6.0f;
    float rotation[9];
    gfx_matrix_yaw_pitch(rotation, -0.1f, std::atan2(ahead[0], ahead[1]));
    sim_tick = 0;
    frame_render(eye, rotation, 80.0f, -1);
    glFinish();
    // A row is 640 * 3 = 1920 bytes, a multiple of 4, so GL's default pack alignment adds no
    // padding and the buffer fits exactly.
    std::vector<uint8_t> rgb(640 * 480 * 3);
    glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    const std::string dir = std::string(CORVALE_BINARY_DIR) + "/scene/";
    testutil::run_program({"mkdir", "-p", dir});
    const std::string path = dir + name + ".png";
    ASSERT_EQ(img_png_write_rgb(path.c_str(), rgb.data(), 640, 480), 1);
    printf("statue frame: %s\n", path.c_str());
}

}  // namespace

TEST(StatueGlTrack, DefaultTrackStatuesUseEveryProgram)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(640, 480));
    ASSERT_EQ(runtime_settings.shaders_on, 1) << "Mesa runs the programs";
    model_draw_recorder = keep_call;
    calls.clear();
    start_area_frame("start-area");
    // Recording stops before the second frame, so the checks below cover the start-area picture
    // alone.
    model_draw_recorder = nullptr;
    start_area_frame("lap-line", 0.75f);
    const std::set<std::pair<int, int>> seen = programs_seen();
    for (int lit : {shader_slot_lit, shader_slot_norm_lit, shader_slot_norm_spec_lit})
        EXPECT_TRUE(seen.count({0, lit})) << "lit pass, program " << lit;
    for (int env : {shader_slot_env, shader_slot_norm_env})
        EXPECT_TRUE(seen.count({1, env})) << "reflection pass, program " << env;
    EXPECT_GT(render_stats.triangles, 0);
}

TEST(StatueGlTrack, DefaultTrackStatuesWithoutShaders)
{
    testutil::scene_world world;
    // Has to be set before start, which is when the world is brought up with or without programs.
    world.shaders = 0;
    ASSERT_TRUE(world.start(640, 480));
    model_draw_recorder = keep_call;
    calls.clear();
    start_area_frame("start-area-fixed");
    model_draw_recorder = nullptr;
    start_area_frame("lap-line-fixed", 0.75f);
    size_t env = 0;
    for (const model_draw_call& c : calls) {
        EXPECT_EQ(c.program, 0);
        EXPECT_EQ(c.textures[1], 0) << "no maps without shaders";
        // Statues still reflect the sky without shaders, so the reflection pass has to appear
        // among the draws even though their program is 0.
        if (c.env_pass) env++;
    }
    EXPECT_GT(env, 0u) << "start gates and banners reflect the sky";
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
}
