// The services the level's lower parts call upward: absent until the program
// (or a tool or test) connects them, then every entry filled.
#include <gtest/gtest.h>

#include "robots/lines.h"
#include "shell/level.h"
#include "terrain/mesh.h"
#include "track/objects.h"

TEST(LevelConnect, EveryServiceIsAbsentUntilConnectedThenFilled)
{
    EXPECT_EQ(lines_hooks.loading_screen, nullptr);
    EXPECT_EQ(track_object_gfx.model, nullptr);
    EXPECT_EQ(track_object_gfx.model_name, nullptr);
    EXPECT_EQ(terrain_gl.use_program, nullptr);
    level_connect();
    EXPECT_EQ(lines_hooks.loading_screen, &level_loading_screen);
    EXPECT_NE(track_object_gfx.model, nullptr);
    EXPECT_NE(track_object_gfx.model_name, nullptr);
    EXPECT_NE(terrain_gl.use_program, nullptr);
    // Headless, the loading screen draws nothing and needs no window.
    lines_hooks.loading_screen("Analyzing lines...");
}
