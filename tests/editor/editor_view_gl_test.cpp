// The editor screen on a real driver, at 640 x 480 over a small track (2^7
// tiles of 3 ft, 768 ft across, one flat ground colour, two timing gates, two
// statues with models, billboards, decals of two pictures): the panel's
// rectangles in every mode, the backdrop over the map, the brush outline, a
// gate's rings selected and not, and what Gradient Edit and Billboards draw
// without their selections. One picture per mode goes to build-test/editor/.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "editor/view.h"
#include "render/font.h"
#include "render/gfx.h"
#include "resources/image.h"
#include "shell/level.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

constexpr int W = 640, H = 480;
constexpr int S = 257, N = 128;
const char* const folder = "tracks/edmap";

// The frame read back, pixel (x, y) with y from the top.
struct frame {
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[((size_t)(H - 1 - y) * W + (size_t)x) * 3]; }
    bool white(int x, int y) const
    {
        const uint8_t* p = at(x, y);
        return p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
    }
};

struct editor_world {
    testutil::temp_dir home;
    bool open = false, loaded = false;

    void write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = home.path + "/Corvale/" + folder + "/" + name;
        testutil::run_program({"mkdir", "-p", path.substr(0, path.rfind('/'))});
        testutil::write_file(path, bytes);
    }

    bool start()
    {
        testutil::use_generated_data(home.path);
        write("terrain.hf", "7 3.0 0 10\n");  // no samples: every height is 0
        write("shadingx2.ppm", "P6\n257 257\n255\n" + std::string((size_t)S * S * 3, '\x80'));
        write("tilemap", std::string((size_t)N * N, '\0'));
        write("texturelist", std::string(folder) + "/meadow.png\n");
        write("timing_gates", "checkpoints:\n20 [500 0 330] [1 0 0]\n12 [540 0 440] [0 1 0]\n"
                              "firstlap:\n0 1\nnormallap:\n0 100001\n");
        write("statues", "[470 0 420] 0.6 @objects/haybale.tq @objects/haybale.png @objects/haybale.shp\n"
                         "[520 0 400] -1.2 @objects/tuffblock.tq @objects/tuffblock.png null\n");
        write("billboards", "[410 0 320] 28 0.5 @objects/pine.png\n[430 0 300] 31 0.5 #c8ffc8#@objects/pine.png\n"
                            "[650 0 250] 30 0.5 @objects/pine.png\n");
        write("decals", "[420 450] 0.4 8 3.25 @ridevazava/start_box.png\n"
                        "[440 455] 1.5 26 0.07 @ridevazava/tyre_mark.png\n"
                        "[445 460] 1.6 24 0.07 @ridevazava/tyre_mark.png\n");
        std::vector<uint8_t> meadow(64 * 64 * 3);
        for (size_t i = 0; i < meadow.size(); i += 3) {
            meadow[i] = 70;
            meadow[i + 1] = 120;
            meadow[i + 2] = 50;
        }
        const std::string picture = home.path + "/Corvale/" + folder + "/meadow.png";
        if (img_png_write_rgb(picture.c_str(), meadow.data(), 64, 64) != 1) return false;

        open = testutil::gl_context_open(W, H);
        if (!open) return false;
        window_state.size[0] = W;
        window_state.size[1] = H;
        startup_gl();
        font_load_all();
        editor_enabled = 1;
        track_folder = folder;
        loaded = level_load() == 1;
        return loaded;
    }
    ~editor_world()
    {
        if (loaded) level_unload();
        editor_enabled = 0;
        if (open) testutil::gl_context_close();
    }
};

editor_world* world;

class EditorViewGl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        world = new editor_world;
        if (!world->start()) {
            delete world;
            world = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(world, nullptr) << "no GL context or the track did not load";
        editor_state_t& e = editor_state;
        e.centre_x = e.centre_z = 384;
        e.anchor[0] = e.anchor[1] = -1;
        e.hover_widget = -1;
        e.selected_gate = -1;
        e.selected_gradient = -1;
        e.selected_point = -1;
        e.selected_statue = -1;
        e.selected_decal = -1;
        e.decal_group.count = 0;
        e.source_billboard = track_file_billboard_start;
        e.editor_mode = editor_mode_raise;
        gradient_free_all();
        editor_zoom.value = 1;
        editor_radius.value = 64;
        editor_focus.value = 0.5;
        editor_strength.value = 3;
        window_state.mouse_pos[0] = 450;
        window_state.mouse_pos[1] = 200;
    }
};

// One frame as the main loop draws it in the editor view.
frame draw()
{
    gfx_set_projection(W, H, (float)opt_fov.value);
    editor_draw();
    glFinish();
    frame f;
    f.rgb.resize((size_t)W * H * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
    return f;
}

void write_png(const frame& f, const std::string& name)
{
    const std::string dir = std::string(CORVALE_BINARY_DIR) + "/editor/";
    testutil::run_program({"mkdir", "-p", dir});
    const std::string path = dir + name + ".png";
    // The writer takes the rows bottom first, as GL reads them.
    ASSERT_EQ(img_png_write_rgb(path.c_str(), f.rgb.data(), W, H), 1);
    printf("editor screen: %s\n", path.c_str());
}

// Widgets only one mode shows, by mode.
std::vector<int> mode_widgets(int mode)
{
    switch (mode) {
    case editor_mode_gradient_placement: return {24, 25};
    case editor_mode_gradient_edit: return {26, 27, 28, 29};
    case editor_mode_timing_gate: return {30, 31};
    case editor_mode_billboards: return {22, 23};
    case editor_mode_statues: return {33};
    case editor_mode_tilemap: return {32};
    case editor_mode_decals: return {34, 35, 36, 37};
    default: return {};
    }
}

// A gradient from (x0, z0) along +x with a curved hump in its profile.
void add_hump(float x0, float z0)
{
    gradient_new();
    gradient* g = gradient_selected();
    g->x0 = x0;
    g->z0 = z0;
    g->x1 = x0 + 60;
    g->z1 = z0 + 20;
    g->points.count = g->kinds.count = 0;
    const gradient_point points[] = {{0, 0}, {20, 0}, {30, 6}, {40, 0}, {63.2f, 0}};
    const uint8_t kinds[] = {0, 1, 1, 0, 0};
    for (int i = 0; i < 5; i++) {
        grow_array_append(&g->points, &points[i]);
        grow_array_append(&g->kinds, &kinds[i]);
    }
}

}  // namespace

TEST_F(EditorViewGl, EveryModeShowsItsWidgetsInsideTheBackdropAndResetsTheOthers)
{
    // Something to show in every mode: two gradients (the second selected with
    // its third point), a selected gate, statue and decal, a decal group.
    // Zoom 2 about the objects, for the pictures.
    add_hump(450, 300);
    add_hump(400, 420);
    editor_state.selected_point = 2;
    editor_state.selected_gate = 0;
    editor_state.selected_statue = 0;
    editor_state.selected_decal = 0;
    const int grouped = 1;
    grow_array_append(&editor_state.decal_group, &grouped);
    editor_state.anchor[0] = 530;
    editor_state.anchor[1] = 310;
    editor_zoom.value = 2;
    editor_state.centre_x = 440;
    editor_state.centre_z = 380;
    window_state.mouse_pos[0] = 420;
    window_state.mouse_pos[1] = 300;

    for (int mode = 0; mode < editor_mode_count; mode++) {
        editor_state.editor_mode = mode;
        // Decals mode shows the decals about the cursor.
        if (mode == editor_mode_decals) {
            window_state.mouse_pos[0] = 250;
            window_state.mouse_pos[1] = 380;
        }
        const frame f = draw();
        char name[64];
        snprintf(name, sizeof name, "mode-%02d-%s", mode, editor_mode_buttons[mode].label);
        for (char* c = name; *c; c++)
            if (*c == ' ') *c = '-';
        write_png(f, name);

        const std::vector<int> own = mode_widgets(mode);
        for (int i = 0; i < editor_widget_dummy; i++) {
            const widget_rect& r = *editor_widget_list[i];
            const bool shown = i <= editor_widget_radius || std::find(own.begin(), own.end(), i) != own.end();
            if (shown) {
                EXPECT_GE(r.left, 0) << "mode " << mode << ", widget " << i;
                EXPECT_LT(r.left, r.right) << "mode " << mode << ", widget " << i;
                EXPECT_LE(r.right, 157) << "mode " << mode << ", widget " << i;
                EXPECT_GE(r.top, 0) << "mode " << mode << ", widget " << i;
                EXPECT_LT(r.top, r.bottom) << "mode " << mode << ", widget " << i;
                EXPECT_LE(r.bottom, H) << "mode " << mode << ", widget " << i;
            } else {
                EXPECT_EQ(r.left, -1) << "mode " << mode << ", widget " << i;
                EXPECT_EQ(r.top, -1) << "mode " << mode << ", widget " << i;
                EXPECT_EQ(r.right, -1) << "mode " << mode << ", widget " << i;
                EXPECT_EQ(r.bottom, -1) << "mode " << mode << ", widget " << i;
            }
        }
        // The mode buttons run down from the top, a row and a half apart (7.5
        // pixels a unit), each 20 units wide from half a unit in.
        for (int i = 0; i < editor_mode_count; i++) {
            const widget_rect& r = editor_mode_buttons[i].rect;
            EXPECT_EQ(r.left, 3) << i;
            EXPECT_EQ(r.right, 153) << i;
            EXPECT_EQ(r.top, (int)(7.5f * (1.5f * (float)(i + 1) - 1))) << i;
            EXPECT_EQ(r.bottom, (int)(7.5f * 1.5f * (float)(i + 1))) << i;
        }
        EXPECT_EQ(editor_radius.rect.bottom, (int)(7.5f * 1.5f * 22));
        if (mode == editor_mode_gradient_edit) {  // "Set From Terrain" sits two rows lower
            EXPECT_EQ(editor_set_from_terrain.rect.bottom, (int)(7.5f * (1.5f * 26 + 3)));
            EXPECT_EQ(editor_flatten.rect.bottom, (int)(7.5f * (1.5f * 27 + 3)));
        }
        const widget_rect& dummy = editor_dummy.rect;
        EXPECT_EQ(dummy.left, 0);
        EXPECT_EQ(dummy.top, 0);
        EXPECT_EQ(dummy.right, 150);
        EXPECT_EQ(dummy.bottom, 480);
    }
    gradient_free_all();
    editor_state.selected_gradient = -1;
}

TEST_F(EditorViewGl, TheBackdropHalvesTheMapBesideIt)
{
    const frame f = draw();
    // Below the status line the strip holds nothing but the backdrop; just
    // right of it and its shadow the map is the same flat ground.
    const uint8_t* map = f.at(165, 470);
    for (int y : {330, 400, 470})
        for (int x : {2, 60, 120, 150}) {
            const uint8_t* strip = f.at(x, y);
            for (int c = 0; c < 3; c++) EXPECT_NEAR(strip[c], map[c] / 2.0, 2) << x << "," << y << " channel " << c;
        }
    // The ground really is the meadow colour there, not black.
    EXPECT_GT(map[1], 60);
}

TEST_F(EditorViewGl, TheBrushOutlineIsTwoCirclesAboutTheCursor)
{
    window_state.mouse_pos[0] = 400;
    window_state.mouse_pos[1] = 240;
    const frame f = draw();
    const float cx = 400, cy = 240, outer = 64, inner = 32;
    auto near_circle = [&](int x, int y) {
        const float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
        return std::fabs(d - outer) <= 1 || std::fabs(d - inner) <= 1;
    };
    int white = 0;
    for (int y = 0; y < H; y++)
        for (int x = 170; x < W; x++)
            if (f.white(x, y)) {
                white++;
                EXPECT_TRUE(near_circle(x, y)) << "white pixel at " << x << "," << y;
            }
    EXPECT_GT(white, 200);
    // Both circles are whole: a white pixel within a pixel of every point.
    for (float r : {outer, inner})
        for (int k = 0; k < 48; k++) {
            const float a = (float)k * 6.2831853f / 48;
            const float px = cx + r * std::sin(a), py = cy + r * std::cos(a);
            bool found = false;
            for (int y = (int)py - 2; y <= (int)py + 2 && !found; y++)
                for (int x = (int)px - 2; x <= (int)px + 2 && !found; x++)
                    found = f.white(x, y) && std::hypot((float)x + 0.5f - px, (float)y + 0.5f - py) <= 1.5f;
            EXPECT_TRUE(found) << "radius " << r << ", angle " << a;
        }
}

TEST_F(EditorViewGl, AGatesRingsShowWhetherItIsSelected)
{
    // Zoom 6 on 768 ft: 12 ft over 480 pixels, so the marker unit is 1 ft and a
    // ring's radius 20 pixels: the wide ring from 12.5 to 27.5 pixels, the
    // narrow one over it from 15 to 25. Gate 0 faces +x, so its lines run
    // straight up and down through its centre and its number stands up and
    // right of it: the rings are probed down and to the left.
    editor_state.editor_mode = editor_mode_timing_gate;
    editor_zoom.value = 6;
    const track_checkpoint* gate = grow_array_at<track_checkpoint>(&track_checkpoint_list, 0);
    editor_state.centre_x = gate->centre[0];
    editor_state.centre_z = gate->centre[2];
    ASSERT_FLOAT_EQ(editor_marker_unit(), 1);
    auto probe = [](const frame& f, float r) {
        const uint8_t* p = f.at((int)(320 - r / std::sqrt(2.0f)), (int)(240 + r / std::sqrt(2.0f)));
        return std::vector<int>{p[0], p[1], p[2]};
    };
    struct {
        int selected;
        int narrow, wide;
    } cases[] = {{0, 255, 0}, {1, 0, 128}, {-1, 0, 128}};
    for (const auto& c : cases) {
        editor_state.selected_gate = c.selected;
        const frame f = draw();
        for (float r : {17.0f, 20.0f, 23.0f})
            for (int v : probe(f, r)) EXPECT_NEAR(v, c.narrow, 2) << "selected " << c.selected << ", radius " << r;
        for (float r : {13.75f, 26.25f})
            for (int v : probe(f, r)) EXPECT_NEAR(v, c.wide, 2) << "selected " << c.selected << ", radius " << r;
        // Outside the rings: the ground.
        EXPECT_GT(probe(f, 31)[1], probe(f, 31)[0]) << "selected " << c.selected;
    }
}

TEST_F(EditorViewGl, GradientEditWithoutASelectionDrawsNoGradients)
{
    editor_state.editor_mode = editor_mode_gradient_edit;
    const frame empty = draw();
    add_hump(400, 420);
    add_hump(450, 300);
    editor_state.selected_gradient = -1;
    const frame unselected = draw();
    editor_state.selected_gradient = 0;
    const frame selected = draw();
    int same = 0, differ = 0;
    for (int y = 0; y < H; y++)
        for (int x = 160; x < W; x++) {
            const bool a = memcmp(empty.at(x, y), unselected.at(x, y), 3) == 0;
            same += a;
            differ += memcmp(empty.at(x, y), selected.at(x, y), 3) != 0;
        }
    EXPECT_EQ(same, H * (W - 160));
    EXPECT_GT(differ, 100);  // with a selection the gradients and the profile show
}

TEST_F(EditorViewGl, ASourceBillboardBeyondTheListIsNotHighlighted)
{
    editor_state.editor_mode = editor_mode_billboards;
    auto white_pixels = [](const frame& f) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 160; x < W; x++) n += f.white(x, y);
        return n;
    };
    editor_state.source_billboard = track_file_billboard_start;
    EXPECT_GT(white_pixels(draw()), 20);
    for (int source : {track_billboard_list.count, track_billboard_list.count + 5}) {
        editor_state.source_billboard = source;
        EXPECT_EQ(white_pixels(draw()), 0) << source;
    }
}

TEST_F(EditorViewGl, DecalArrowsNearTheCursorAndHideDifferent)
{
    // Zoom 2 over the three decals (a start box and two tyre marks of another
    // picture), counting the pure greys of their markers.
    editor_state.editor_mode = editor_mode_decals;
    editor_zoom.value = 2;
    editor_state.centre_x = 440;
    editor_state.centre_z = 380;
    auto marker_pixels = [](const frame& f) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 160; x < W; x++) {
                const uint8_t* p = f.at(x, y);
                n += p[0] == p[1] && p[1] == p[2];
            }
        return n;
    };
    window_state.mouse_pos[0] = 250;  // map (392, 416): every decal within 100 ft
    window_state.mouse_pos[1] = 330;
    editor_hide_different.index = 0;
    editor_state.selected_decal = 0;
    const int all = marker_pixels(draw());
    editor_hide_different.index = 1;
    const int same_picture = marker_pixels(draw());
    editor_state.selected_decal = 1;
    const int tyre_marks = marker_pixels(draw());
    editor_state.selected_decal = -1;
    const int none = marker_pixels(draw());
    // A few pure greys belong to the ground and the statues: `none` counts them.
    EXPECT_GT(all, same_picture);
    EXPECT_GT(same_picture, none + 50);
    EXPECT_GT(all, tyre_marks);
    EXPECT_GT(tyre_marks, same_picture);  // two arrows against one
    EXPECT_LT(none, 50);                  // nothing selected: no decal has its picture
    // More than 100 ft from the cursor no decal is marked.
    editor_hide_different.index = 0;
    editor_state.selected_decal = 0;
    window_state.mouse_pos[0] = 630;  // map (592, 416)
    EXPECT_EQ(marker_pixels(draw()), none);
}

TEST_F(EditorViewGl, AProfileOfHugeDistancesStillDraws)
{
    // Stepping 0.25 ft along a curve 10^9 ft long (or past 2^24 ft, where the
    // step is lost in rounding) would never end: such a segment and its grid
    // are sampled more coarsely instead.
    editor_state.editor_mode = editor_mode_gradient_edit;
    add_hump(400, 420);
    gradient* g = gradient_selected();
    g->points.count = g->kinds.count = 0;
    const gradient_point points[] = {{0, 0}, {3e7f, 40}, {1e9f, 0}, {1e9f + 500, 20}};
    const uint8_t kinds[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; i++) {
        grow_array_append(&g->points, &points[i]);
        grow_array_append(&g->kinds, &kinds[i]);
    }
    const frame f = draw();
    // The backdrop and grid still cover the map from the first end on.
    int brightest = 0;
    for (int x = 500; x < 520; x++) brightest = std::max(brightest, (int)f.at(x, 180)[0]);
    EXPECT_GT(brightest, 100);  // meadow red 70 under a quarter of white
}

TEST_F(EditorViewGl, TilemapEditShowsTheTilePictureUnderTheTileSlider)
{
    // 24 rows above the Tile slider (row 25); the picture's lower-left corner
    // is 4.5 units under the slider's and half a unit in, 4 units a side:
    // pixels 7.5-37.5 across and 285-315 down, the tile's own colour.
    editor_state.editor_mode = editor_mode_tilemap;
    editor_tile.value = 0;
    const frame f = draw();
    for (int y : {289, 300, 311})
        for (int x : {11, 22, 33}) {
            const uint8_t* p = f.at(x, y);
            EXPECT_EQ(p[0], 70) << x << "," << y;
            EXPECT_EQ(p[1], 120) << x << "," << y;
            EXPECT_EQ(p[2], 50) << x << "," << y;
        }
    // Just outside it, the backdrop.
    EXPECT_LT(f.at(22, 283)[1], 100);
    EXPECT_LT(f.at(42, 300)[1], 100);
}
