// The engine sound of a rider without a given skin name follows the rider's bike
// skin texture, as the texture manager names it (a GL context is needed to load
// the texture).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gl.h"
#include "resources/tex.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "support/glcontext.h"
#include "support/testutil.h"

static engine_voice voice;

TEST(EngineSoundGl, DefinitionBesideTheRidersSkin)
{
    testutil::temp_dir dir;
    setenv("KV_HOME", dir.path.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    ASSERT_TRUE(testutil::gl_context_open());
    gl_init_extensions();
    testutil::run_program({"mkdir", "-p", dir / "skins"});
    testutil::write_file(dir / "skins/bike-red.ppm", "P6\n2 2\n255\n" + std::string(12, '\x40'));
    testutil::write_file(dir / "skins/bike.braap", "minrpm 3\n");
    testutil::write_file(dir / "default450f.braap", "minrpm 50\n");

    std::unique_ptr<rider> r(new rider());
    r->bike.bike_class = "450f";
    r->bike_texture = tex_load("@skins/bike-red.ppm");
    ASSERT_NE(r->bike_texture, 0u);
    ASSERT_STREQ(rider_get_bike_texture_name(r.get()), "@skins/bike-red.ppm");
    engine_sound_setup(&voice, r.get(), nullptr);
    EXPECT_EQ(voice.def.minrpm, 3.0f);
    // A name handed in wins over the rider's skin.
    engine_sound_setup(&voice, r.get(), "@skins/other.ppm");
    EXPECT_EQ(voice.def.minrpm, 50.0f);
    testutil::gl_context_close();
}
