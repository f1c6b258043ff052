// The extension-string test, without a GL context.
#include <gtest/gtest.h>

#include "platform/gl.h"


TEST(GlExtension, WholeWordsOnly)
{
    struct {
        const char* list;
        const char* name;
        int found;
    } cases[] = {
        // A longer word that starts with the name is passed over; the later word is found.
        {"GL_ARB_vertex_shader_tessellated GL_ARB_vertex_shader", "GL_ARB_vertex_shader", 1},
        {"GL_ARB_vertex_shader_tessellated GL_X", "GL_ARB_vertex_shader", 0},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
        {"", "GL_ARB_multitexture", 0},
        {"GL_A  GL_B", "", 0},                // an empty name is never found
        {"GL_A GL_B", "GL_A GL_B", 0},        // nor one holding a blank
        {"GL_A", "GL_A ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(gl_has_extension(c.list, c.name), c.found) << c.list << " / " << c.name;
    EXPECT_EQ(gl_has_extension(nullptr, "GL_A"), 0);
}
