// What a rider sees on the default track at 1280 x 720: the ride and chase
// views with the HUD and overlay from two places of the track, and the rider's
// own view on the grid with the first-person body shown. Frames are written
// into the build's "ride_views/" for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/font.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "render/view.h"
#include "resources/tex.h"
#include "shell/frame.h"
#include "shell/hud.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/hooks.h"
#include "sim/bike_gfx.h"
#include "render/bike.h"
#include "sim/rider.h"
#include "terrain/terrain.h"
#include "support/ride_view_fixture.h"

namespace {

using testutil::frame;
using testutil::H;
using testutil::keep;
using testutil::read_frame;
using testutil::ride_view_test;
using testutil::W;

// The watched rider's view: 0 ride (its own eyes), 3 chase; the HUD over it
// when `hud` is set.
frame draw_view(int view, bool hud)
{
    rider* r = race_session.rider_slots[race_session.watched_slot];
    gfx_set_projection(W, H, (float)opt_fov.value);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (view == 0) {
        frame_ride_view(rider_get_rider_body(r), race_session.watched_slot);
    } else {
        dBodyID body = rider_get_frame_body(r);
        dVector3 p;
        dBodyGetRelPointPos(body, chase_center[0], chase_center[1], chase_center[2], p);
        const dReal* m = dBodyGetRotation(body);
        const float target[3] = {(float)p[0], (float)p[1], (float)p[2]};
        const float forward[3] = {(float)-m[2], (float)-m[6], (float)-m[10]};
        const float still[3] = {0, 0, 0};
        float eye[3], rotation[9];
        main_loop_third_person_camera(target, forward, still, 1, terrain_current, eye, rotation);
        frame_render(eye, rotation, (float)opt_fov.value, view == 4 ? race_session.watched_slot : -1);
    }
    if (hud) {
        draw_hud(race_session.watched_slot);
        draw_overlay(race_session.watched_slot);
    }
    return read_frame();
}

// The watched rider's first-person body alone, from the eyes of the last ride
// view drawn: the bike's parts and every other rider left out, on black.
// Returns the mask of the pixels it covers, rows from the top.
std::vector<bool> first_person_body()
{
    rider* r = race_session.rider_slots[race_session.watched_slot];
    model_mesh** parts[] = {&r->frame_model,       &r->fork_upper_model,  &r->fork_lower_model,
                            &r->swingarm_model,    &r->front_wheel_model, &r->rear_wheel_model,
                            &r->side_plates_model, &r->front_plate_model};
    model_mesh* kept[8];
    for (int i = 0; i < 8; i++) {
        kept[i] = *parts[i];
        *parts[i] = nullptr;
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gfx_set_projection(W, H, (float)opt_fov.value);
    const float* m = scene_camera.rotation;
    const float* p = scene_camera.position;
    const GLfloat view[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    glTranslatef(-p[0], -p[1], -p[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    bike_draw(r, 2, p);
    glLoadIdentity();
    for (int i = 0; i < 8; i++) *parts[i] = kept[i];
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    const frame f = read_frame();
    std::vector<bool> mask((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t* c = &f[((size_t)(H - 1 - y) * W + x) * 3];
            mask[(size_t)y * W + x] = c[0] | c[1] | c[2];
        }
    return mask;
}

// The rider's own view of each rider of a grid of five bikes, standing at the
// gate and riding off: the arms, reaching forward to the grips, and the legs
// are seen only in the lower third of the frame and in its outer sixths, never
// across the top of the view.
TEST_F(ride_view_test, TheFirstPersonBodyStaysBelowAndBesideTheView)
{
    int32_t lineup[rider_slot_count] = {2, 2, 1, 3, 4, 2};
    start_session(lineup, 0, 0, 0, 3, 0);
    opt_hide_rider.index = 0;
    int seen = 0;
    for (int moment = 0; moment < 2; moment++) {
        for (int s = 0; s < 6; s++) {
            race_session.watched_slot = s;
            const frame shown = draw_view(0, false);
            const std::vector<bool> body = first_person_body();
            int inside = 0, total = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    if (!body[(size_t)y * W + x]) continue;
                    total++;
                    const bool lower_third = y >= 2 * H / 3, outer_sixth = x < W / 6 || x >= 5 * W / 6;
                    if (y < H / 3 || !(lower_third || outer_sixth)) inside++;
                }
            seen += total;
            const std::string name =
                "first-person-" + std::to_string(moment) + "-" + race_session.rider_slots[s]->bike.name;
            EXPECT_EQ(inside, 0) << name << ": " << total << " body pixels";
            if (inside || s == 0) keep(shown, name);
        }
        for (int i = 0; i < 2048; i++) race_tick();
    }
    EXPECT_GT(seen, 0) << "the body is drawn at all";
}

// The pixels of `layered` (the frame with the HUD and overlay) that are darker
// than in `bare` (the scene alone) in every channel, rows from the top. The
// HUD's own panels are left out: the dial at the bottom right, the pit board
// at the bottom left, the map at the top right and the console lines along the
// top, each a fixed place by design.
std::vector<bool> darkened(const frame& layered, const frame& bare)
{
    const int dial = (int)(2 * 0.23340251f * H / 2) + 2, map = (int)(0.46680503f * H / 2) + 2;
    const int board_w = (int)(0.62271790f * H / 2) + 2, board_h = (int)(0.8125f * 0.62271790f * H / 2) + 2;
    std::vector<bool> dark((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if ((x >= W - dial && y >= H - dial) || (x >= W - map && y < map) || (x < board_w && y >= H - board_h) ||
                y < H / 10)
                continue;
            const size_t i = ((size_t)(H - 1 - y) * W + x) * 3;
            int drop = 0;
            bool lower = true;
            for (int c = 0; c < 3; c++) {
                lower = lower && layered[i + c] <= bare[i + c];
                drop += bare[i + c] - layered[i + c];
            }
            dark[(size_t)y * W + x] = lower && drop >= 12;
        }
    return dark;
}

// A robot rides the default track; its ride and chase views with the HUD and
// overlay are taken at two places. Nothing darkens one place of the screen in
// both, beyond what stays put by design: the lean indicator's ring, a
// translucent black sector from the side the bike leans to that is seen at
// every lean (its radii are 0.47 and 0.93 of the half height around the
// centre). With the indicator off no darkened patch is left at all.
TEST_F(ride_view_test, NoDarkPatchKeepsItsPlaceBeyondTheLeanIndicator)
{
    int32_t lineup[rider_slot_count] = {2};
    start_session(lineup, 0, 0, 0, 3, 0);
    race_session.watched_slot = 0;
    opt_lens_flare.index = 0;
    const char* names[2] = {"ride", "chase"};
    frame bare[2][2], with_ring[2][2], without_ring[2][2];
    float lean[2];
    for (int place = 0; place < 2; place++) {
        for (int i = 0; i < (place ? 768 : 2560); i++) race_tick();
        lean[place] = hud_lean_angle(race_session.rider_slots[0]);
        for (int v = 0; v < 2; v++) {
            bare[place][v] = draw_view(v ? 3 : 0, false);
            opt_lean_indicator.index = 1;
            with_ring[place][v] = draw_view(v ? 3 : 0, true);
            opt_lean_indicator.index = 0;
            without_ring[place][v] = draw_view(v ? 3 : 0, true);
            keep(with_ring[place][v], std::string(names[v]) + "-place" + std::to_string(place));
        }
    }
    const float inner = 0.5f * 0.93361005f * H / 2 - 2, outer = 0.93361005f * H / 2 + 2;
    for (int v = 0; v < 2; v++) {
        SCOPED_TRACE(names[v]);
        const std::vector<bool> ring0 = darkened(with_ring[0][v], bare[0][v]);
        const std::vector<bool> ring1 = darkened(with_ring[1][v], bare[1][v]);
        const std::vector<bool> plain0 = darkened(without_ring[0][v], bare[0][v]);
        const std::vector<bool> plain1 = darkened(without_ring[1][v], bare[1][v]);
        int on_ring = 0, off_ring = 0, plain = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const size_t i = (size_t)y * W + x;
                if (plain0[i] && plain1[i]) plain++;
                if (!(ring0[i] && ring1[i])) continue;
                const float r = std::hypot(x + 0.5f - W / 2.0f, y + 0.5f - H / 2.0f);
                (r >= inner && r <= outer ? on_ring : off_ring)++;
            }
        printf("%s: leans %.3f and %.3f rad; darkened at both places: %d px on the ring, %d off it, %d without it\n",
               names[v], lean[0], lean[1], on_ring, off_ring, plain);
        EXPECT_LT(off_ring, 200);
        EXPECT_LT(plain, 200);
    }
}

}  // namespace
