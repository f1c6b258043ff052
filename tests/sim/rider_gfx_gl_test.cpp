// Riders created with the real texture manager over the shipped data: every
// bike gets its own pictures, and none of them draws a complaint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/tex.h"
#include "resources/util.h"
#include "shell/sim_world.h"
#include "sim/bike_gfx.h"
#include "sim/rider.h"
#include "support/glcontext.h"
#include "support/testutil.h"

TEST(RiderGfxGl, EveryBikeGetsItsShippedPictures)
{
    testutil::temp_dir home;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("KV_HOME", (std::string(CORVALE_BINARY_DIR) + "/data").c_str(), 1);
    ASSERT_TRUE(testutil::gl_context_open());
    ASSERT_EQ(sim_world_open(), 1);
    bike_gfx_connect();
    for (int i = 0; bike_types[i]; i++) {
        const bike_type& b = *bike_types[i];
        const int before = message_ring.write_index;
        rider* r = rider_create(b.name, i, "12", nullptr, nullptr, nullptr, nullptr);
        const unsigned textures[4] = {r->bike_texture, r->wheel_texture, r->rider_texture, r->head_texture};
        const char* names[4] = {b.bike_texture_name, b.wheel_texture_name, b.rider_texture_name, b.head_texture_name};
        for (int k = 0; k < 4; k++) {
            ASSERT_NE(textures[k], 0u) << b.name << " " << names[k];
            EXPECT_STREQ(tex_name(textures[k]), names[k]);
        }
        // Only the models may still be missing (until model files are read);
        // no picture is reported.
        for (int line = before; line < message_ring.write_index; line++) {
            const std::string text = message_ring.lines[line];
            EXPECT_EQ(text.find(".png"), std::string::npos) << text;
            EXPECT_EQ(text.rfind("Warning: Can't load @", 0), 0u) << text;
        }
        rider_free(r);
    }
    sim_world_close();
    testutil::gl_context_close();
}
