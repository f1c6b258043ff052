// Riders created with the real texture manager and model reader over the shipped
// data: every bike gets its own pictures and models, and none draws a complaint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "render/model.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "shell/console.h"
#include "shell/hooks.h"
#include "sim/bike_gfx.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/glcontext.h"
#include "support/testutil.h"

// Walks the null-terminated bike_types table, creates one rider per bike, and checks that the
// names behind its four texture handles match those in the bike's own record. The data path, GL
// context, world and graphics hooks are set up in that order before the first rider, and each
// rider is freed before the next is made. Lines added to message_ring along the way count as
// failures, so a rider that is created but causes a message still fails the test.
TEST(RiderGfxGl, EveryBikeGetsItsShippedPictures)
{
    testutil::temp_dir home;
    testutil::use_generated_data(home.path);
    ASSERT_TRUE(testutil::gl_context_open());
    ASSERT_EQ(sim_world_open(), 1);
    hooks_connect_bike_gfx();
    for (int i = 0; bike_types[i]; i++) {
        const bike_type& b = *bike_types[i];
        const int before = message_ring.write_index;
        rider* r = rider_create(b.name, i, "12", nullptr, nullptr, nullptr, nullptr);
        const unsigned textures[4] = {r->bike_texture, r->wheel_texture, r->rider_texture, r->head_texture};
        const char* names[4] = {b.bike_texture_name, b.wheel_texture_name, b.rider_texture_name, b.head_texture_name};
        for (int k = 0; k < 4; k++) {
            // A zero handle ends the test here, before its name is looked up.
            ASSERT_NE(textures[k], 0u) << b.name << " " << names[k];
            EXPECT_STREQ(tex_name(textures[k]), names[k]);
        }
        const model_mesh* models[] = {r->frame_model, r->fork_upper_model, r->fork_lower_model, r->swingarm_model,
                                      r->front_wheel_model, r->rear_wheel_model, r->rider_model, r->head_model, r->rider_fp_model, r->side_plates_model, r->front_plate_model, r->rider_plate_model};
        for (const model_mesh* m : models) EXPECT_NE(m, nullptr) << b.name;
        for (int line = before; line < message_ring.write_index; line++) ADD_FAILURE() << message_ring.lines[line];
        rider_free(r);
    }
    sim_world_close();
    testutil::gl_context_close();
}
