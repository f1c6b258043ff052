// Sessions on the shipped default track: the generated data with a fresh home
// folder, a GL context, the physics world and the default track as the only
// Track entry; at the end every rider, the track and the world are freed.
#pragma once

#include <gtest/gtest.h>

#include "net/net.h"
#include "shell/demo.h"
#include "shell/level.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "tools/datagen/course.h"
#include "track/lighting.h"
#include "track/track.h"

namespace testutil {

// The Track entry's folder, and the name it shows.
inline const char* session_track_folders[1] = {course_track_folder};
inline const char* session_track_titles[1] = {"The Default Course"};

struct session_track_test : ::testing::Test {
    temp_dir home;
    int window_width = 64, window_height = 64;  // the context's window

    void SetUp() override
    {
        use_generated_data(home.path);
        ASSERT_TRUE(gl_context_open(window_width, window_height));
        level_connect();
        grow_array_init(&track_camera_list, sizeof(track_camera), 16);
        ASSERT_EQ(sim_world_open(), 1);
        track_folder_names = session_track_folders;
        opt_track.names = session_track_titles;
        opt_track.count = 1;
        opt_track.index = 0;
        net_connection = net_connection_t{};
    }
    void TearDown() override
    {
        session_close_demos();
        for (rider* r : race_session.rider_slots) rider_free(r);
        race_session = race_session_t{};
        dJointGroupEmpty(ode_contacts);
        level_unload();
        sim_world_close();
        grow_array_free(&track_camera_list);
        gl_context_close();
    }
};

}  // namespace testutil
