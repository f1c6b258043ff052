// Bike and rider drawing under a real driver (Mesa): what each pass draws in
// every mode, crashed or not, read through the model-draw recorder; the GL
// state left behind and the state of units 1 and 2 without shaders; the body
// transform pushed; the rider body untouched; and a standing bike drawn from
// the side and three-quarters front, judged by its pixels, faded, with the
// debug markers, written as PNG files for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/bike.h"
#include "render/gfx.h"
#include "render/gl.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/shader.h"
#include "resources/image.h"
#include "robots/lines.h"
#include "shell/settings.h"
#include "sim/bike_gfx.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/scene_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/lighting.h"

namespace {

std::vector<model_draw_call> calls;
void keep_call(const model_draw_call& c) { calls.push_back(c); }

constexpr int W = 640, H = 480;

// A rider standing upright on the start area of the default track.
rider* make_rider()
{
    bike_gfx_connect();
    rider* r = rider_create("crf450(2013)", 0, "27", nullptr, nullptr, nullptr, nullptr);
    float at[3];
    testutil::start_posts_centre(at);
    at[1] = terrain_height_at(terrain_current, at[0], at[2]);
    rider_translate(r, at[0], at[1], at[2]);
    return r;
}

// Camera looking at the rider's frame from `yaw` around it.
void camera_for(const rider* r, float yaw, float distance, float eye[3], float rotation[9])
{
    const dReal* f = dBodyGetPosition(r->frame_body);
    gfx_matrix_yaw_pitch(rotation, -0.2f, yaw);
    // The camera looks along -back (column 2).
    for (int i = 0; i < 3; i++) eye[i] = (float)f[i] + rotation[3 * i + 2] * distance;
    eye[1] += 0.5f;
}

// Sets the view and light the way the scene does, over a plain background.
void set_view(const float eye[3], const float rotation[9])
{
    memcpy(scene_camera.position, eye, sizeof scene_camera.position);
    memcpy(scene_camera.rotation, rotation, sizeof scene_camera.rotation);
    gfx_set_projection((float)W, (float)H, 60.0f);
    const float view[16] = {rotation[0], rotation[1], rotation[2], 0, rotation[3], rotation[4], rotation[5], 0,
                            rotation[6], rotation[7], rotation[8], 0, 0,           0,           0,           1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    if (runtime_settings.shaders_on) shader_set_envmat(rotation);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glClearColor(0.2f, 0.4f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    const track_lighting& l = track_light;
    const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0.0f};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1.0f};
    const float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1.0f};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
}

// The window pixel of a world point under the current matrices.
void project(const float p[3], int* x, int* y)
{
    float mv[16], pr[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    float e[4], c[4];
    for (int i = 0; i < 4; i++) e[i] = mv[i] * p[0] + mv[4 + i] * p[1] + mv[8 + i] * p[2] + mv[12 + i];
    for (int i = 0; i < 4; i++) c[i] = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i] * e[3];
    *x = (int)std::lround((c[0] / c[3] * 0.5f + 0.5f) * W);
    *y = (int)std::lround((c[1] / c[3] * 0.5f + 0.5f) * H);
}

std::vector<uint8_t> read_pixels()
{
    glFinish();
    std::vector<uint8_t> rgb(W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// Pixels near (x, y) that are not the background.
int covered_near(const std::vector<uint8_t>& rgb, int x, int y, int radius = 2)
{
    int n = 0;
    for (int j = y - radius; j <= y + radius; j++)
        for (int i = x - radius; i <= x + radius; i++) {
            if (i < 0 || j < 0 || i >= W || j >= H) continue;
            const uint8_t* p = &rgb[3 * (j * W + i)];
            if (std::abs(p[0] - 51) + std::abs(p[1] - 102) + std::abs(p[2] - 230) > 24) n++;
        }
    return n;
}

void write_png(const std::vector<uint8_t>& rgb, const std::string& name)
{
    const std::string dir = std::string(CORVALE_BINARY_DIR) + "/scene/";
    testutil::run_program({"mkdir", "-p", dir});
    const std::string path = dir + name + ".png";
    ASSERT_EQ(img_png_write_rgb(path.c_str(), rgb.data(), W, H), 1);
    printf("bike view: %s\n", path.c_str());
}

// The models of a rider in drawing order, with their names for messages.
struct part {
    model_mesh* rider::*field;
    const char* name;
};
const part parts[] = {
    {&rider::frame_model, "frame"},         {&rider::fork_upper_model, "fork upper"},
    {&rider::fork_lower_model, "fork lower"}, {&rider::swingarm_model, "swingarm"},
    {&rider::front_wheel_model, "front wheel"}, {&rider::rear_wheel_model, "rear wheel"},
    {&rider::rider_model, "body"},          {&rider::rider_fp_model, "first-person body"},
    {&rider::head_model, "head"},           {&rider::front_plate_model, "front plate"},
    {&rider::side_plates_model, "side plates"}, {&rider::rider_plate_model, "rider plate"},
};

std::string names_of(const rider* r, int pass)
{
    std::string out;
    for (const model_draw_call& c : calls) {
        if (c.env_pass != pass) continue;
        for (const part& p : parts)
            if (c.model == r->*p.field) {
                out += out.empty() ? "" : ", ";
                out += p.name;
            }
    }
    return out;
}

void expect_end_state()
{
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint src = 0, dst = 0, unit = 0, program = -1;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0_ARB);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(shader_programs.current, 0);
}

void draw_modes(rider* r, const float eye[3])
{
    // Every model counts as env-mapped, so the reflection pass shows its choices.
    std::vector<int> saved;
    for (const part& p : parts) {
        ASSERT_NE(r->*p.field, nullptr) << p.name;
        saved.push_back((r->*p.field)->has_env);
        (r->*p.field)->has_env = 1;
    }
    const struct {
        int mode, crash;
        const char *lit, *env;
    } cases[] = {
        {0, 0,
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, body, head, front plate, side plates, "
         "rider plate",
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, body, head, front plate, side plates, "
         "rider plate"},
        {1, 0, "frame, fork upper, fork lower, front wheel, front plate, side plates",
         "frame, fork upper, front plate, side plates"},
        {2, 0, "frame, fork upper, fork lower, front wheel, first-person body, front plate, side plates",
         "first-person body"},
        {1, 300,
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, front plate, side plates",
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, front plate, side plates"},
        {2, 300,
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, first-person body, front plate, side "
         "plates",
         "first-person body"},
        {0, 300,
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, body, head, front plate, side plates, "
         "rider plate",
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, body, head, front plate, side plates, "
         "rider plate"},
    };
    for (const auto& c : cases) {
        r->crash_timer = c.crash;
        calls.clear();
        model_draw_recorder = keep_call;
        bike_draw(r, c.mode, eye);
        model_draw_recorder = nullptr;
        EXPECT_EQ(names_of(r, 0), c.lit) << "mode " << c.mode << " crash " << c.crash;
        EXPECT_EQ(names_of(r, 1), c.env) << "mode " << c.mode << " crash " << c.crash;
        for (const model_draw_call& call : calls) {
            const bool skinned = call.model == r->rider_model || call.model == r->rider_fp_model ||
                                 call.model == r->rider_plate_model;
            EXPECT_EQ(call.bone_count, skinned ? rider_pose_bones : 0);
            if (call.env_pass) {
                EXPECT_EQ(call.textures[0], track_sky_textures[track_sky_env]);
                if (runtime_settings.shaders_on) {
                    const bool plate = call.model == r->front_plate_model || call.model == r->side_plates_model ||
                                       call.model == r->rider_plate_model;
                    EXPECT_TRUE(call.program == shader_slot_env || (!plate && call.program == shader_slot_norm_env));
                    EXPECT_EQ(call.textures[2], 0) << "no specular map in the reflection";
                }
            } else if (runtime_settings.shaders_on) {
                const bool plate = call.model == r->front_plate_model || call.model == r->side_plates_model ||
                                   call.model == r->rider_plate_model;
                if (plate) {
                    EXPECT_EQ(call.program, shader_slot_lit);
                    EXPECT_EQ(call.textures[0], (int)r->plate_texture);
                    EXPECT_EQ(call.textures[1], 0);
                }
                EXPECT_TRUE(call.program == shader_slot_lit || call.program == shader_slot_norm_lit ||
                            call.program == shader_slot_norm_spec_lit);
            } else {
                EXPECT_EQ(call.program, 0);
            }
        }
        expect_end_state();
    }
    r->crash_timer = 0;
    for (size_t i = 0; i < saved.size(); i++) (r->*parts[i].field)->has_env = saved[i];
}

// Every byte of every body's state.
std::vector<uint8_t> body_bytes(const rider* r)
{
    std::vector<uint8_t> out;
    auto add = [&](const dReal* v, int n) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(v);
        out.insert(out.end(), b, b + n * sizeof(dReal));
    };
    for (int i = 0; i < rider_body_count; i++) {
        dBodyID b = rider_body(r, i);
        add(dBodyGetPosition(b), 3);
        add(dBodyGetQuaternion(b), 4);
        add(dBodyGetRotation(b), 12);
        add(dBodyGetLinearVel(b), 3);
        add(dBodyGetAngularVel(b), 3);
    }
    return out;
}

}  // namespace

TEST(BikeDrawGl, PassesStateAndBodiesWithShadersOnAndOff)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(W, H));
    const bool shaders_built = runtime_settings.shaders_on != 0;
    ASSERT_TRUE(shaders_built) << "Mesa runs the programs";
    rider* r = make_rider();
    float eye[3], rotation[9];
    camera_for(r, 1.5707963f, 9, eye, rotation);
    for (int shaders : {1, 0}) {
        SCOPED_TRACE(shaders);
        runtime_settings.shaders_on = shaders;
        set_view(eye, rotation);
        // Units 1 and 2 as the test leaves them: without shaders nothing touches them.
        GLuint marks[2];
        glGenTextures(2, marks);
        gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, marks[0]);
        glEnable(GL_TEXTURE_2D);
        gl_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, marks[1]);
        glDisable(GL_TEXTURE_2D);
        gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);

        const std::vector<uint8_t> before = body_bytes(r);
        draw_modes(r, eye);
        EXPECT_TRUE(body_bytes(r) == before) << "the drawing never writes a body";

        if (!shaders) {
            GLint id = 0;
            gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
            EXPECT_EQ(id, (GLint)marks[0]);
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
            gl_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
            EXPECT_EQ(id, (GLint)marks[1]);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
            gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        }
        gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        glDeleteTextures(2, marks);
    }

    // The pushed matrix is the camera's times the body's transform.
    set_view(eye, rotation);
    float camera_mv[16], pushed[16], position[3], body_rotation[9];
    glGetFloatv(GL_MODELVIEW_MATRIX, camera_mv);
    bike_draw_push_body(r->fork_upper_body, position, body_rotation);
    glGetFloatv(GL_MODELVIEW_MATRIX, pushed);
    glPopMatrix();
    const dReal* p = dBodyGetPosition(r->fork_upper_body);
    const dReal* R = dBodyGetRotation(r->fork_upper_body);
    float body[16] = {};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(position[i], (float)p[i]);
        for (int k = 0; k < 3; k++) {
            body[4 * k + i] = (float)R[4 * i + k];
            EXPECT_EQ(body_rotation[3 * i + k], (float)R[4 * i + k]);
        }
        body[12 + i] = (float)p[i];
    }
    body[15] = 1;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += camera_mv[4 * k + i] * body[4 * j + k];
            EXPECT_NEAR(pushed[4 * j + i], sum, 1e-3f * (1 + std::fabs(sum)));
        }
    rider_free(r);
}

TEST(BikeDrawGl, StandingBikeFromTheSideAndFrontFadedAndMarked)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(W, H));
    rider* r = make_rider();
    const struct {
        float yaw;
        const char* name;
    } views[] = {{1.5707963f, "side"}, {3.14159265f + 0.7f, "three-quarter-front"}};
    for (int shaders : {1, 0}) {
        runtime_settings.shaders_on = shaders;
        for (const auto& v : views) {
            SCOPED_TRACE(std::string(v.name) + (shaders ? " shaders" : " fixed"));
            float eye[3], rotation[9];
            camera_for(r, v.yaw, 9, eye, rotation);
            set_view(eye, rotation);
            int fx, fy, hx, hy;
            const dReal* f = dBodyGetPosition(r->frame_body);
            const float frame[3] = {(float)f[0], (float)f[1], (float)f[2]};
            float head[3];
            rider_pose_frame body;
            bike_draw_lean(r, &body);
            float head_frame[9];
            bike_draw_head_frame(r, &body, head, head_frame);
            project(frame, &fx, &fy);
            project(head, &hx, &hy);
            draw_alpha = 1.0f;
            bike_draw(r, 0, eye);
            const std::vector<uint8_t> solid = read_pixels();
            EXPECT_GT(covered_near(solid, fx, fy), 20) << "frame at " << fx << "," << fy;
            EXPECT_GT(covered_near(solid, hx, hy), 20) << "head at " << hx << "," << hy;
            write_png(solid, std::string("bike-") + v.name + (shaders ? "" : "-fixed"));

            // Half faded: between the solid bike and the background.
            set_view(eye, rotation);
            draw_alpha = 0.5f;
            bike_draw(r, 0, eye);
            draw_alpha = 1.0f;
            const std::vector<uint8_t> faded = read_pixels();
            int between = 0, changed = 0;
            for (int j = fy - 2; j <= fy + 2; j++)
                for (int i = fx - 2; i <= fx + 2; i++) {
                    const uint8_t* s = &solid[3 * (j * W + i)];
                    const uint8_t* h = &faded[3 * (j * W + i)];
                    const int bg[3] = {51, 102, 230};
                    bool ok = true;
                    for (int c = 0; c < 3; c++) {
                        const int lo = std::min<int>(s[c], bg[c]) - 3, hi = std::max<int>(s[c], bg[c]) + 3;
                        if (h[c] < lo || h[c] > hi) ok = false;
                    }
                    if (std::abs(s[2] - bg[2]) > 30 && std::abs(h[2] - s[2]) > 10) changed++;
                    between += ok;
                }
            EXPECT_GE(between, 20);
            EXPECT_GT(changed, 5) << "the faded bike lets the background through";
        }
    }

    // Debug level 2: a marker at each point of the followed path.
    runtime_settings.shaders_on = 1;
    float eye[3], rotation[9];
    camera_for(r, 1.5707963f, 9, eye, rotation);
    const dReal* f = dBodyGetPosition(r->frame_body);
    std::vector<line_point> points;
    for (int k = 0; k < 3; k++) {
        line_point p{};
        p.x = (float)f[0] - 3.0f;
        p.z = (float)f[2] - 6.0f + 5.0f * k;
        p.y = terrain_height_at(terrain_current, p.x, p.z);
        p.speed = k == 2 ? -1.0f : 10.0f;
        points.push_back(p);
        grow_array_append(&r->path, &p);
    }
    runtime_settings.debug_level = 2;
    set_view(eye, rotation);
    std::vector<std::pair<int, int>> at;
    for (const line_point& p : points) {
        const float w[3] = {p.x, p.y + 0.125f, p.z};
        int x, y;
        project(w, &x, &y);
        at.push_back({x, y});
    }
    bike_draw(r, 0, eye);
    runtime_settings.debug_level = 0;
    const std::vector<uint8_t> marked = read_pixels();
    write_png(marked, "bike-path-markers");
    for (size_t k = 0; k < at.size(); k++) {
        const uint8_t* p = &marked[3 * (at[k].second * W + at[k].first)];
        // Grey on the ground, light blue where airborne.
        const int want[3] = {128, 128, k == 2 ? 255 : 128};
        EXPECT_NEAR(p[0], want[0], 40) << "marker " << k;
        EXPECT_NEAR(p[2], want[2], 40) << "marker " << k;
    }
    r->path.count = 0;
    rider_free(r);
}
