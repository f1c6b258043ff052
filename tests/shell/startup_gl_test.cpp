// The GL part of the start-up on a real driver (Mesa under Xvfb): the driver's
// strings in the log, the capabilities and the settings derived from them, and
// the GL state the frames start from.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gl.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/glcontext.h"
#include "support/testutil.h"

// The log path must be in the environment before startup_gl runs, so that the driver's strings
// land in the temporary folder. The GL state is then read back from the live context, so the
// context stays open until the last check.
TEST(StartupGl, LogsTheDriverAndSetsTheState)
{
    testutil::temp_dir dir;
    setenv("VORL_LOGFILE", (dir / "log.txt").c_str(), 1);
    ASSERT_TRUE(testutil::gl_context_open());
    // Set before startup_gl, since the shade model check at the end expects GL_FLAT with this
    // setting on.
    runtime_settings.fugly = 1;
    startup_gl();

    const std::string log = testutil::read_file(dir / "log.txt");
    // Each search starts where the previous key was found, so the four strings must also appear in
    // this order.
    size_t at = 0;
    for (const char* key : {"GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ", "GL_EXTENSIONS: "}) {
        const size_t found = log.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << "\n" << log;
        // The key ends in a space, so a newline straight after it means the driver returned
        // nothing for that string.
        EXPECT_NE(log[found + strlen(key)], '\n') << key << " is empty";
        at = found;
    }
    // Mesa has both shader extensions, eight units and framebuffer objects.
    EXPECT_EQ(render_texture_available, 1);
    EXPECT_EQ(shaders_available, 1);
    EXPECT_EQ(runtime_settings.shaders_on, 1);

    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The colour is 50, 153 and 204 out of 255; the tolerance allows for rounding in the driver.
    EXPECT_NEAR(clear[0], 0.196078f, 1e-3);
    EXPECT_NEAR(clear[1], 0.6f, 1e-3);
    EXPECT_NEAR(clear[2], 0.8f, 1e-3);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint pack = 0, unpack = 0, shade = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    // Alignment 1 means rows without padding. With GL's default of 4, a row of five RGB pixels
    // would take 16 bytes instead of 15.
    EXPECT_EQ(pack, 1);
    EXPECT_EQ(unpack, 1);
    EXPECT_EQ(shade, GL_FLAT);
    testutil::gl_context_close();
}

TEST(StartupGl, SettingsFromTheCapabilities)
{
    ASSERT_TRUE(testutil::gl_context_open());
    gl_init_extensions();
    // The driver's real capabilities are the base of each case, which then overrides just the two
    // fields it varies.
    const gl_caps_t real = gl_caps;
    struct {
        const char* name;
        int fragment, units, use_shader, mipmaps, method;
        int available, shaders_on, terrain_shaders, ground_mipmaps;
    } cases[] = {
        {"everything", 1, 8, 1, 1, 4, 1, 1, 1, 1},
        {"four units are enough", 1, 4, 1, 1, 3, 1, 1, 1, 1},
        {"three units are not", 1, 3, 1, 1, 4, 0, 0, 0, 1},
        {"no fragment shaders", 0, 8, 1, 1, 4, 0, 0, 0, 1},
        {"shaders not wanted", 1, 8, 0, 1, 4, 1, 0, 0, 1},
        {"terrain by hardware copy", 1, 8, 1, 1, 1, 1, 1, 0, 1},
        {"software terrain", 1, 8, 1, 1, 0, 1, 1, 0, 1},
        {"no ground mipmaps", 1, 8, 1, 0, 0, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gl_caps = real;
        gl_caps.has_fragment_shader = c.fragment;
        gl_caps.texture_units = c.units;
        opt_use_shader.index = c.use_shader;
        opt_ground_mipmaps.index = c.mipmaps;
        opt_render_texture.index = c.method;
        // Starts at 1 so that the "no ground mipmaps" case proves startup_gl_settings turns it
        // off.
        runtime_settings.ground_mipmaps = 1;
        startup_gl_settings();
        EXPECT_EQ(shaders_available, c.available);
        EXPECT_EQ(runtime_settings.shaders_on, c.shaders_on);
        EXPECT_EQ(runtime_settings.terrain_shaders, c.terrain_shaders);
        EXPECT_EQ(runtime_settings.ground_mipmaps, c.ground_mipmaps);
    }
    // The capabilities are global, so the faked ones must not reach a later test.
    gl_caps = real;
    testutil::gl_context_close();
}
