// The GL tests of what a rider sees at 1280 x 720 on the default track: a
// session fixture with that window, the bike graphics, fonts and HUD pictures
// loaded, and the frame read back or kept for a person to look at.
#pragma once

#include <GL/gl.h>

#include <string>

#include "game/window.h"
#include "render/font.h"
#include "resources/tex.h"
#include "shell/frame.h"
#include "shell/hooks.h"
#include "shell/hud.h"
#include "support/frame_capture.h"
#include "support/session_fixture.h"

namespace testutil {

constexpr int W = 1280, H = 720;

struct ride_view_test : session_track_test {
    ride_view_test()
    {
        window_width = W;
        window_height = H;
    }
    void SetUp() override
    {
        session_track_test::SetUp();
        if (HasFatalFailure()) return;
        hooks_connect_bike_gfx();
        frame_connect();
        font_load_all();
        hud_tach_texture = tex_load("!@tach.png");
        hud_shifter_texture = tex_load("!@shifter.png");
        hud_pitboard_texture = tex_load("!@pitboard.png");
        window_state.size[0] = W;
        window_state.size[1] = H;
        glClearColor(0.196078f, 0.6f, 0.8f, 0);
        glEnable(GL_CULL_FACE);
    }
};

inline frame read_frame() { return read_back_buffer(W, H); }

inline void keep(const frame& f, const std::string& name) { keep_frame(f, W, H, name); }

}  // namespace testutil
