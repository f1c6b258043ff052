// A standing bike and rider drawn under a real driver (Mesa) from the side
// and three-quarters front, with shaders and without: judged by the pixels at
// the frame and the head, faded to half, and with the debug markers of a
// path; written as PNG files for a person to look at.
#include "bike_fixtures.h"

#include "robots/robot.h"

using namespace bike_fixtures;

TEST(BikeViewGl, StandingBikeFromTheSideAndFrontFadedAndMarked)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(W, H));
    rider* r = make_rider();
    const struct {
        float yaw;
        const char* name;
    } views[] = {{1.5707963f, "side"}, {0.7f, "three-quarter-front"}};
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
            render_stats = {};
            bike_draw(r, 0, eye);
            const std::vector<uint8_t> solid = read_pixels();
            EXPECT_GT(covered_near(solid, fx, fy), 20) << "frame at " << fx << "," << fy;
            EXPECT_GT(covered_near(solid, hx, hy), 20) << "head at " << hx << "," << hy;
            write_png(solid, std::string("bike-") + v.name + (shaders ? "" : "-fixed"));
            if (v.yaw < 1.0f) {
                // The front plate faces the camera: the race number reads dark
                // on its white backing (the plate picture is clear around the digits).
                const dReal* p = dBodyGetPosition(r->fork_upper_body);
                const dReal* m = dBodyGetRotation(r->fork_upper_body);
                const double local[3] = {0, 0.12, -0.3};
                float plate[3];
                for (int i = 0; i < 3; i++)
                    plate[i] = (float)(p[i] + m[4 * i] * local[0] + m[4 * i + 1] * local[1] + m[4 * i + 2] * local[2]);
                int px, py, dark = 0, white = 0;
                project(plate, &px, &py);
                for (int j = std::max(py - 12, 0); j <= std::min(py + 12, H - 1); j++)
                    for (int i = std::max(px - 12, 0); i <= std::min(px + 12, W - 1); i++) {
                        const uint8_t* c = &solid[3 * (j * W + i)];
                        if (c[0] < 70 && c[1] < 70 && c[2] < 70) dark++;
                        if (c[0] > 190 && c[1] > 190 && c[2] > 190) white++;
                    }
                EXPECT_GT(dark, 40) << "digits at " << px << "," << py;
                EXPECT_GT(white, 150) << "plate at " << px << "," << py;
            }

            // Half faded (the material's alpha, with and without the
            // programs): the background shows through the bike.
            set_view(eye, rotation);
            draw_alpha = 0.5f;
            bike_draw(r, 0, eye);
            draw_alpha = 1.0f;
            const std::vector<uint8_t> faded = read_pixels();
            const int bg[3] = {51, 102, 230};
            int solid_pixels = 0, blended = 0;
            for (int j = std::max(fy - 6, 0); j <= std::min(fy + 6, H - 1); j++)
                for (int i = std::max(fx - 6, 0); i <= std::min(fx + 6, W - 1); i++) {
                    const uint8_t* s = &solid[3 * (j * W + i)];
                    const uint8_t* h = &faded[3 * (j * W + i)];
                    int off = 0, to_background = 0, to_solid = 0;
                    for (int c = 0; c < 3; c++) {
                        off += std::abs(s[c] - bg[c]);
                        to_background += std::abs(h[c] - bg[c]);
                        to_solid += std::abs(h[c] - s[c]);
                    }
                    if (off < 60) continue;
                    solid_pixels++;
                    // Parts over parts blend twice, and parts drawn again in
                    // the reflection pass add to themselves: judge only that
                    // the background comes through over a good share.
                    if (to_background < off * 0.85 && to_solid > 10) blended++;
                }
            EXPECT_GT(solid_pixels, 20);
            EXPECT_GT(blended, solid_pixels / 3);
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
        p.z = (float)f[2] - 2.0f + 2.0f * k;
        p.y = (float)f[1] - 1.0f;  // a foot or so above the ground, in view
        p.speed = k == 2 ? -1.0f : 10.0f;
        points.push_back(p);
        grow_array_append(&robot_of(r)->path, &p);
    }
    robot_of(r)->path_index = 1;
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
        ASSERT_TRUE(at[k].first >= 0 && at[k].first < W && at[k].second >= 0 && at[k].second < H) << "marker " << k;
        const uint8_t* p = &marked[3 * (at[k].second * W + at[k].first)];
        // Grey on the ground, light blue where airborne, the current point white.
        const int want[3] = {k == 1 ? 255 : 128, 128, k == 1 || k == 2 ? 255 : 128};
        EXPECT_NEAR(p[0], want[0], 40) << "marker " << k;
        EXPECT_NEAR(p[2], want[2], 40) << "marker " << k;
    }
    robot_of(r)->path.count = 0;
    rider_free(r);
    sim_world_close();
}
