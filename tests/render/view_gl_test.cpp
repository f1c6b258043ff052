// The views on a real driver (Mesa under Xvfb): the screenshot read from the
// frame being drawn before it is shown, the loading screen on windows
// of three shapes, and the track-camera and ride views on the default track.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/app.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "render/view.h"
#include "resources/image.h"
#include "resources/tex.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/frame.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/startup.h"
#include "shell/step.h"
#include "sim/world.h"
#include "support/glcontext.h"
#include "support/scene_fixture.h"
#include "support/testutil.h"
#include "track/lighting.h"

namespace {

// How many console lines hold the text.
int console_lines_with(const std::string& text)
{
    int n = 0;
    for (const auto& line : message_ring.lines)
        if (text == line) n++;
    return n;
}

// A PNG read back with libpng as RGB, rows from the top; empty when unreadable.
std::vector<uint8_t> read_png(const std::string& path, int* width, int* height)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *width = (int)image.width;
    *height = (int)image.height;
    return rgb;
}

// A home folder with the screenshots of an earlier run and names that are no
// screenshot numbers, and a shown 101 x 61 window.
struct screenshots : ::testing::Test {
    testutil::temp_dir home;
    std::string folder;
    vorl_window* window = nullptr;
    static constexpr int w = 101, h = 61;  // rows of 303 bytes: not 4-aligned

    void SetUp() override
    {
        testutil::use_generated_data(home.path);
        folder = home.path + "/Corvale/";
        testutil::run_program({"mkdir", "-p", folder});
        for (const char* name : {"screenshot007.png", "screenshot012.png", "screenshots.txt", "screenshot-1.png",
                                 "screenshot1234567.png"})
            testutil::write_file(folder + name, "x");
    }
    void TearDown() override { vorl_gl_close(window); }

    // Shows a green frame, then draws the next one, cleared to one colour with
    // its top-left 7 x 5 pixels red, without showing it: only the back buffer
    // holds the frame being drawn. end_frame shows it.
    void draw_frame()
    {
        window = vorl_gl_open("Corvale screenshot", w, h, 32, 8, 24, 8, 0);
        ASSERT_NE(window, nullptr);
        window_state.size[0] = w;
        window_state.size[1] = h;
        vorl_frame_info* frame = vorl_frame_begin(window);
        ASSERT_NE(frame, nullptr);
        glViewport(0, 0, w, h);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_EQ(vorl_frame_end(window), 1);
        frame = vorl_frame_begin(window);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->width, w);
        ASSERT_EQ(frame->height, h);
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, h - 5, 7, 5);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);  // the screenshot sets its own
    }
    void end_frame() { vorl_frame_end(window); }
    void expect_shot(const std::string& name)
    {
        int pw = 0, ph = 0;
        const std::vector<uint8_t> rgb = read_png(folder + name, &pw, &ph);
        ASSERT_FALSE(rgb.empty()) << name;
        ASSERT_EQ(pw, w);
        ASSERT_EQ(ph, h);
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
                const bool corner = x < 7 && y < 5;
                const int want[3] = {corner ? 255 : 51, corner ? 0 : 102, corner ? 0 : 153};
                for (int c = 0; c < 3; c++)
                    if (std::abs(p[c] - want[c]) > 1 && wrong++ < 5)
                        ADD_FAILURE() << name << " pixel " << x << "," << y << " channel " << c << " is " << (int)p[c];
            }
        EXPECT_EQ(wrong, 0);
    }
};

// The shots are taken in a child of its own, on an Xvfb of its own, so that no
// other test's window covers the test's window, on the default driver.
bool in_screenshot_child(const char* test)
{
    if (testutil::in_child()) return true;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    const testutil::child_result r =
        testutil::run_program({"xvfb-run", "-a", "-s", "-screen 0 320x240x24", self, std::string("--gtest_filter=") + test},
                              {"CORVALE_CHILD=1"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    return false;
}

TEST_F(screenshots, TheRunsShotsFollowTheHighestNumberAndHoldTheShownFrame)
{
    if (!in_screenshot_child("screenshots.TheRunsShotsFollowTheHighestNumberAndHoldTheShownFrame")) return;
    draw_frame();
    gfx_save_screenshot();
    EXPECT_EQ(console_lines_with("Saved \"screenshot013.png\""), 1);
    expect_shot("screenshot013.png");
    GLint pack = 0, read_buffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    EXPECT_EQ(pack, 4) << "the read leaves the pack alignment as it was";
    EXPECT_EQ(read_buffer, GL_BACK);

    gfx_save_screenshot();
    EXPECT_EQ(console_lines_with("Saved \"screenshot014.png\""), 1);
    expect_shot("screenshot014.png");
    EXPECT_EQ(screenshot_number, 15);
    end_frame();
}

TEST_F(screenshots, AShotThatCannotBeWrittenSaysSo)
{
    if (!in_screenshot_child("screenshots.AShotThatCannotBeWrittenSaysSo")) return;
    ASSERT_EQ(mkdir((folder + "screenshot013.png").c_str(), 0755), 0);
    draw_frame();
    gfx_save_screenshot();
    EXPECT_EQ(console_lines_with("Can't save \"screenshot013.png\""), 1);
    for (const auto& line : message_ring.lines) EXPECT_EQ(strstr(line, "Saved"), nullptr) << line;
    // The next one takes the next number and is saved.
    gfx_save_screenshot();
    EXPECT_EQ(console_lines_with("Saved \"screenshot014.png\""), 1);
    expect_shot("screenshot014.png");
    end_frame();
}

// ---- loading screen ------------------------------------------------------------

// What the text drawing sends: each batch's vertices taken to window pixels.
struct text_batch {
    std::vector<float> x, y;
};
std::vector<text_batch> batches;

void record_batch(int count, const float* vertices, const float* texcoords, const unsigned* indices,
                  const float* colours)
{
    GLfloat modelview[16], projection[16];
    GLint viewport[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    text_batch b;
    for (int v = 0; v < count * 4; v++) {
        const float* p = vertices + v * 3;
        float eye[4], clip[4];
        for (int r = 0; r < 4; r++)
            eye[r] = modelview[r] * p[0] + modelview[4 + r] * p[1] + modelview[8 + r] * p[2] + modelview[12 + r];
        for (int r = 0; r < 4; r++)
            clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                      projection[12 + r] * eye[3];
        b.x.push_back(viewport[0] + (clip[0] / clip[3] + 1) / 2 * viewport[2]);
        b.y.push_back(viewport[1] + (clip[1] / clip[3] + 1) / 2 * viewport[3]);
    }
    batches.push_back(b);
    text_flush(count, vertices, texcoords, indices, colours);
}

std::vector<uint8_t> read_back(int w, int h)
{
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

TEST(LoadingScreenGl, TheTitlePictureTheMessageAndTheBuildText)
{
    testutil::temp_dir home;
    setenv("VORL_LOGFILE", (home / "log.txt").c_str(), 1);
    testutil::use_generated_data(home.path);
    // The title picture's middle, as the generator wrote it.
    uint8_t* title = nullptr;
    char* text = nullptr;
    int tw = 0, th = 0, bpp = 0;
    ASSERT_EQ(img_png_read_texture("@title.png", &title, &tw, &th, &bpp, &text), 1);
    ASSERT_EQ(tw, 1024);
    ASSERT_EQ(th, 512);
    float middle[3] = {0, 0, 0};
    for (int y = th / 2 - 1; y <= th / 2; y++)
        for (int x = tw / 2 - 1; x <= tw / 2; x++)
            for (int c = 0; c < 3; c++) middle[c] += title[((size_t)y * tw + x) * bpp + c] / 4.0f;
    free(title);
    free(text);

    const std::string dir = std::string(CORVALE_BINARY_DIR) + "/view/";
    testutil::run_program({"mkdir", "-p", dir});
    const struct {
        int w, h;
    } windows[] = {{400, 300}, {640, 360}, {700, 300}};  // 4:3, 16:9 and wider than 2:1
    const char* message = "Loading terrain...";
    // One window as large as the largest; each shape is drawn in its lower left.
    ASSERT_TRUE(testutil::gl_context_open(700, 360));
    startup_gl();
    font_load_all();
    title_texture = tex_load("!@title.png");
    ASSERT_NE(title_texture, 0u);
    for (const auto& win : windows) {
        const int w = win.w, h = win.h;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        window_state.size[0] = w;
        window_state.size[1] = h;
        gfx_set_projection((float)w, (float)h, 90);

        view_loading_screen("");
        const std::vector<uint8_t> bare = read_back(w, h);
        batches.clear();
        text_batch_sink = record_batch;
        view_loading_screen(message);
        text_batch_sink = text_flush;
        const std::vector<uint8_t> shown = read_back(w, h);
        const std::string path = dir + "loading-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        ASSERT_EQ(img_png_write_rgb(path.c_str(), shown.data(), w, h), 1);
        printf("loading screen: %s\n", path.c_str());

        // The window's middle shows the picture's middle.
        const uint8_t* centre = &shown[((size_t)(h / 2) * w + w / 2) * 3];
        for (int c = 0; c < 3; c++) EXPECT_NEAR(centre[c], middle[c], 3) << "channel " << c;

        // The message is drawn in white on the top row of a 25-row overlay,
        // and nothing else changes below that row.
        const int row = h / 25;
        int white = 0, changed_below = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t i = ((size_t)y * w + x) * 3;
                const bool differs = memcmp(&bare[i], &shown[i], 3) != 0;
                const int from_top = h - 1 - y;
                const int brighter = shown[i] + shown[i + 1] + shown[i + 2] - bare[i] - bare[i + 1] - bare[i + 2];
                if (from_top < row && shown[i] > 200 && shown[i + 1] > 200 && shown[i + 2] > 200 && brighter > 60)
                    white++;
                if (from_top > row + 1 && differs) changed_below++;
            }
        EXPECT_GT(white, 20);
        EXPECT_EQ(changed_below, 0);

        // The build text (the last batch, over its shadow) ends at the
        // bottom-right corner.
        ASSERT_GE(batches.size(), 3u);
        const text_batch& build = batches.back();
        EXPECT_NEAR(*std::max_element(build.x.begin(), build.x.end()), (float)w, 0.5f);
        EXPECT_NEAR(*std::min_element(build.y.begin(), build.y.end()), 0.0f, 0.5f);
        // One text row of 1/16 of the half height.
        EXPECT_NEAR(*std::max_element(build.y.begin(), build.y.end()), h / 32.0f, 0.5f);
    }
    testutil::gl_context_close();
    // The message went to the log once a frame it was shown in, the empty one never.
    const std::string log = testutil::read_file(home / "log.txt");
    size_t lines = 0;
    for (size_t at = log.find(std::string(message) + "\n"); at != std::string::npos;
         at = log.find(std::string(message) + "\n", at + 1))
        lines++;
    EXPECT_EQ(lines, 3u);
}

// ---- the track-camera and ride views -------------------------------------------

TEST(ViewsGl, TrackCameraKeyframeAndRideViewsPlaceTheSceneCamera)
{
    testutil::scene_world world;
    constexpr int w = 640, h = 480;
    ASSERT_TRUE(world.start(w, h));
    font_load_all();
    ASSERT_GT(track_camera_list.count, 0);
    grow_array_init(&camera_keyframes, sizeof(camera_keyframe));
    frame_connect();
    app.watched_velocity[0] = 5;

    // Track camera 0 with its overlays: nobody listed, so blank cells along
    // the top and a green lap board at the top right.
    camera_index = 0;
    race_session.order_count = 0;
    const track_camera* camera = grow_array_at<track_camera>(&track_camera_list, 0);
    gfx_set_projection(w, h, 90);
    frame_track_camera_view();
    EXPECT_EQ(scene_camera.position[0], camera->x);
    EXPECT_EQ(scene_camera.position[2], camera->z);
    EXPECT_EQ(app.watched_velocity[0], 0.0f);
    std::vector<uint8_t> rgb = read_back(w, h);
    const std::string path = std::string(CORVALE_BINARY_DIR) + "/view/track-camera.png";
    testutil::run_program({"mkdir", "-p", std::string(CORVALE_BINARY_DIR) + "/view"});
    ASSERT_EQ(img_png_write_rgb(path.c_str(), rgb.data(), w, h), 1);
    printf("track camera: %s\n", path.c_str());
    // One overlay unit is 12 pixels; the board spans 580-640 across and
    // 15-27 down from the top, the strip's black row 0-27.
    auto at = [&](int x, int from_top) {
        const uint8_t* p = &rgb[((size_t)(h - 1 - from_top) * w + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(583, 21), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(5, 5), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(at(300, 20), (std::vector<int>{0, 0, 0}));

    // The keyframe camera takes over, with nothing drawn over the scene.
    camera_keyframe k = {100, 80, -50, 0, 0, 0, 1, 60, 0};
    ASSERT_EQ(grow_array_append(&camera_keyframes, &k), 1);
    keyframe_camera = 1;
    frame_track_camera_view();
    EXPECT_EQ(scene_camera.position[0], 100.0f);
    EXPECT_EQ(scene_camera.position[1], 80.0f);
    rgb = read_back(w, h);
    EXPECT_NE(at(583, 21), (std::vector<int>{0, 255, 0}));
    keyframe_camera = 0;
    grow_array_free(&camera_keyframes);

    // The ride view from a body: the listener takes its velocity.
    ASSERT_EQ(sim_world_open(), 1);
    dBodyID body = dBodyCreate(ode_world);
    dBodySetPosition(body, camera->x, camera->y, camera->z);
    dBodySetLinearVel(body, 3, -2, 40);
    frame_ride_view(body, -1);
    EXPECT_NEAR(scene_camera.position[0], camera->x, 1e-4);
    EXPECT_NEAR(scene_camera.position[1], camera->y + 0.5f, 1e-4);
    EXPECT_NEAR(scene_camera.position[2], camera->z - 0.4f, 1e-4);
    EXPECT_EQ(app.watched_velocity[0], 3.0f);
    EXPECT_EQ(app.watched_velocity[1], -2.0f);
    EXPECT_EQ(app.watched_velocity[2], 40.0f);
    dBodyDestroy(body);
    sim_world_close();
}

}  // namespace
