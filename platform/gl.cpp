// The driver's strings, the extension tests and the entry-point lookup.
#include "platform/gl.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/gl.h"
#include "platform/log.h"

gl_caps_t gl_caps;
gl_procs_t gl_procs;

int gl_has_extension(const char* list, const char* name)
{
    if (!list || !name || !*name || strchr(name, ' ')) return 0;
    size_t len = strlen(name);
    const char* start = list;
    for (;;) {
        const char* hit = strstr(start, name);
        if (!hit) return 0;
        const char* end = hit + len;
        if ((hit == list || hit[-1] == ' ') && (*end == '\0' || *end == ' ')) return 1;
        // A longer word that begins with the name: look on past it.
        start = end;
    }
}

static const char* gl_string(GLenum which)
{
    const GLubyte* text = glGetString(which);
    return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// The platform's lookup of a GL function by name (SDL's, over the GL library the
// window loaded).
static void* gl_lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

void gl_init_extensions()
{
    gl_caps.vendor = gl_string(GL_VENDOR);
    gl_caps.renderer = gl_string(GL_RENDERER);
    gl_caps.version = gl_string(GL_VERSION);
    const GLubyte* ext = glGetString(GL_EXTENSIONS);
    gl_caps.extensions = ext ? reinterpret_cast<const char*>(ext) : "NULL";
    // Without an extension string every extension is absent (not even "NULL" is
    // searched).
    const char* list = ext ? gl_caps.extensions : "";

    int major = 0, minor = 0;
    if (sscanf(gl_caps.version, "%d.%d", &major, &minor) == 2) {
        gl_caps.version_major = major;
        gl_caps.version_minor = minor;
    }

    gl_caps.has_generate_mipmap = gl_has_extension(list, "GL_SGIS_generate_mipmap");
    gl_caps.has_framebuffer_object = gl_has_extension(list, "GL_EXT_framebuffer_object");
    gl_caps.has_multitexture = gl_has_extension(list, "GL_ARB_multitexture");
    gl_caps.has_fragment_shader = gl_has_extension(list, "GL_ARB_fragment_shader");
    gl_caps.has_vertex_shader = gl_has_extension(list, "GL_ARB_vertex_shader");

    if (gl_caps.has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        gl_caps.texture_units = units;
        vorl_log("%d texture units\n", gl_caps.texture_units);
    }

    // The lookup may hand out a stub for a function the driver does not have, so a
    // pointer is kept only when its extension is listed. The shader-object calls
    // belong to GL_ARB_shader_objects, which both shader extensions build on.
    int present_multitexture = gl_caps.has_multitexture;
    int present_framebuffer = gl_caps.has_framebuffer_object;
    int present_shader_objects = gl_has_extension(list, "GL_ARB_shader_objects");
    int present_vertex_attrib = gl_caps.has_vertex_shader;
#define GL_PROC_FETCH(group, type, name)                                        \
    gl_procs.name = reinterpret_cast<type>(gl_lookup(#name));                  \
    if (!present_##group) gl_procs.name = nullptr;
    GL_PROC_LIST(GL_PROC_FETCH)
#undef GL_PROC_FETCH
}
