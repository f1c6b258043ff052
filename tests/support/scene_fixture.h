// The drawing tests' world: a window of the test's size with its GL context,
// the start-up's own GL set-up, and the default track loaded from the shipped
// data (the home folder, searched first, is a fresh temporary one).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/level.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "tools/datagen/course.h"
#include "track/gates.h"
#include "track/track.h"

namespace testutil {

struct scene_world {
    temp_dir home;
    std::string home_folder;
    bool open = false;
    bool loaded = false;
    int shaders = -1;  // 0 or 1: replaces the start-up's choice before the track loads

    // Points the file layer at the shipped data and the empty home folder, where
    // a test may put files before the start (the file index is built once).
    void prepare()
    {
        if (!home_folder.empty()) return;
        use_generated_data(home.path);
        home_folder = home.path + "/Corvale/";
        run_program({"mkdir", "-p", home_folder});
    }
    // Opens the window and loads the track; false when either fails.
    bool start(int width, int height)
    {
        prepare();
        open = gl_context_open(width, height);
        if (!open) return false;
        window_state.size[0] = width;
        window_state.size[1] = height;
        startup_gl();
        if (shaders >= 0) runtime_settings.shaders_on = shaders;
        track_folder = course_track_folder;
        loaded = level_load() == 1;
        return loaded;
    }
    ~scene_world()
    {
        if (loaded) level_unload();
        if (open) gl_context_close();
    }
};

// The mean position of the loaded track's start posts (y 0).
inline void start_posts_centre(float out[3])
{
    out[0] = out[1] = out[2] = 0;
    for (int i = 0; i < track_start_post_count; i++) {
        out[0] += track_start_posts[i].x / (float)track_start_post_count;
        out[2] += track_start_posts[i].z / (float)track_start_post_count;
    }
}

}  // namespace testutil
