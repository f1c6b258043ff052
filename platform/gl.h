// The layer over the OpenGL driver: the driver's identification strings, the
// extensions the program uses and their entry points.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// What the driver offers, read once by gl_init_extensions.
struct gl_caps_t {
    // The default is the four-letter text rather than a null pointer, so the field can be printed
    // or compared before gl_init_extensions has run. Afterwards it points at the string
    // glGetString returned, which belongs to the driver and must be neither freed nor written to.
    // Absence is recognised by comparing the text, not by testing the pointer.
    const char* vendor = "NULL";      // GL_VENDOR, "NULL" when the driver gives none
    // Filled through the same gl_string helper as vendor, so a null from glGetString, for instance
    // when no context is current, becomes the placeholder text here too.
    const char* renderer = "NULL";    // GL_RENDERER
    // Kept whole as well as parsed, since whatever follows the leading numbers survives only here.
    // The placeholder does not start with a digit, so parsing it leaves the two version fields as
    // they were.
    const char* version = "NULL";     // GL_VERSION
    // A single string with blanks between the names. Test it with gl_has_extension rather than a
    // bare strstr: "GL_EXT_texture" also occurs inside "GL_EXT_texture3D", and only the whole-word
    // check tells the two apart.
    const char* extensions = "NULL";  // GL_EXTENSIONS
    // Assigned together with version_minor, and only when both numbers were read: "2.1.0 build"
    // gives 2 and 1, while "2" alone matches one number and changes neither field. For a minimum
    // version compare this field first and the minor only when it is equal, or 2.0 would fail a
    // test for 1.4.
    int version_major = 0;            // "%d.%d" of the version; 0 when it does not start so
    // Read as a whole decimal integer, not as a fraction: "1.10" gives 10 here, which ranks above
    // the 4 of "1.4".
    int version_minor = 0;
    // This extension works through a texture parameter and adds no functions, so GL_PROC_LIST has
    // no group for it and this flag is the only sign of it. It says nothing about
    // glGenerateMipmapEXT, which comes with the framebuffer group.
    int has_generate_mipmap = 0;      // "GL_SGIS_generate_mipmap"
    // Decides whether the framebuffer group of gl_procs is kept, glGenerateMipmapEXT included. The
    // flag reflects the extension list alone, while a pointer also depends on what the lookup
    // returned for its name.
    int has_framebuffer_object = 0;   // "GL_EXT_framebuffer_object"
    // Gates two things in gl_init_extensions: the multitexture pointers and the query that sets
    // texture_units. The flag must therefore be set before either step runs.
    int has_multitexture = 0;         // "GL_ARB_multitexture"
    // Keeps no entry points by itself. The calls that create, compile and link shaders hang on
    // GL_ARB_shader_objects, which is tested separately and has no field here, so code about to
    // use them should look at the gl_procs pointers as well as this flag.
    int has_fragment_shader = 0;      // "GL_ARB_fragment_shader"
    // Also the condition for the vertex_attrib group, so the glVertexAttrib calls and the
    // attribute location lookups are null when it is 0. As with fragment shaders, the shader
    // object calls depend on their own extension.
    int has_vertex_shader = 0;        // "GL_ARB_vertex_shader"
    // One unit is what plain OpenGL has without the extension, so loops over the units need no
    // special case. Valid unit indexes run from 0 to this value minus 1: with 4 units the last is
    // GL_TEXTURE0_ARB + 3. The query counts fixed-function units; the number of images a fragment
    // shader can sample is a separate limit.
    int texture_units = 1;            // GL_MAX_TEXTURE_UNITS_ARB, with multitexturing only
};
// The one shared instance, defined in gl.cpp and written by gl_init_extensions without any lock,
// so that call has to finish before other code relies on the values. They describe the context
// that was current then. On a repeated call the strings and flags are set afresh, but the version
// numbers and texture_units keep their earlier values when the new context gives nothing to
// replace them.
extern gl_caps_t gl_caps;

// Every extension entry point the program fetches: X(group, pointer type, name).
// The group names the extension that must be listed for the pointer to be kept.
#define GL_PROC_LIST(X) \
    X(multitexture, PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
    X(multitexture, PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
    X(multitexture, PFNGLMULTITEXCOORD1DARBPROC, glMultiTexCoord1dARB) \
    X(multitexture, PFNGLMULTITEXCOORD1DVARBPROC, glMultiTexCoord1dvARB) \
    X(multitexture, PFNGLMULTITEXCOORD1FARBPROC, glMultiTexCoord1fARB) \
    X(multitexture, PFNGLMULTITEXCOORD1FVARBPROC, glMultiTexCoord1fvARB) \
    X(multitexture, PFNGLMULTITEXCOORD1IARBPROC, glMultiTexCoord1iARB) \
    X(multitexture, PFNGLMULTITEXCOORD1IVARBPROC, glMultiTexCoord1ivARB) \
    X(multitexture, PFNGLMULTITEXCOORD1SARBPROC, glMultiTexCoord1sARB) \
    X(multitexture, PFNGLMULTITEXCOORD1SVARBPROC, glMultiTexCoord1svARB) \
    X(multitexture, PFNGLMULTITEXCOORD2DARBPROC, glMultiTexCoord2dARB) \
    X(multitexture, PFNGLMULTITEXCOORD2DVARBPROC, glMultiTexCoord2dvARB) \
    X(multitexture, PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB) \
    X(multitexture, PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB) \
    X(multitexture, PFNGLMULTITEXCOORD2IARBPROC, glMultiTexCoord2iARB) \
    X(multitexture, PFNGLMULTITEXCOORD2IVARBPROC, glMultiTexCoord2ivARB) \
    X(multitexture, PFNGLMULTITEXCOORD2SARBPROC, glMultiTexCoord2sARB) \
    X(multitexture, PFNGLMULTITEXCOORD2SVARBPROC, glMultiTexCoord2svARB) \
    X(multitexture, PFNGLMULTITEXCOORD3DARBPROC, glMultiTexCoord3dARB) \
    X(multitexture, PFNGLMULTITEXCOORD3DVARBPROC, glMultiTexCoord3dvARB) \
    X(multitexture, PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB) \
    X(multitexture, PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB) \
    X(multitexture, PFNGLMULTITEXCOORD3IARBPROC, glMultiTexCoord3iARB) \
    X(multitexture, PFNGLMULTITEXCOORD3IVARBPROC, glMultiTexCoord3ivARB) \
    X(multitexture, PFNGLMULTITEXCOORD3SARBPROC, glMultiTexCoord3sARB) \
    X(multitexture, PFNGLMULTITEXCOORD3SVARBPROC, glMultiTexCoord3svARB) \
    X(multitexture, PFNGLMULTITEXCOORD4DARBPROC, glMultiTexCoord4dARB) \
    X(multitexture, PFNGLMULTITEXCOORD4DVARBPROC, glMultiTexCoord4dvARB) \
    X(multitexture, PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB) \
    X(multitexture, PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB) \
    X(multitexture, PFNGLMULTITEXCOORD4IARBPROC, glMultiTexCoord4iARB) \
    X(multitexture, PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB) \
    X(multitexture, PFNGLMULTITEXCOORD4SARBPROC, glMultiTexCoord4sARB) \
    X(multitexture, PFNGLMULTITEXCOORD4SVARBPROC, glMultiTexCoord4svARB) \
    X(framebuffer, PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT) \
    X(framebuffer, PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
    X(framebuffer, PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
    X(framebuffer, PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
    X(framebuffer, PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
    X(framebuffer, PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT) \
    X(framebuffer, PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT) \
    X(framebuffer, PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
    X(framebuffer, PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
    X(framebuffer, PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
    X(framebuffer, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
    X(framebuffer, PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT) \
    X(framebuffer, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
    X(framebuffer, PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT) \
    X(framebuffer, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
    X(framebuffer, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
    X(framebuffer, PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT) \
    X(shader_objects, PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB) \
    X(shader_objects, PFNGLGETHANDLEARBPROC, glGetHandleARB) \
    X(shader_objects, PFNGLDETACHOBJECTARBPROC, glDetachObjectARB) \
    X(shader_objects, PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB) \
    X(shader_objects, PFNGLSHADERSOURCEARBPROC, glShaderSourceARB) \
    X(shader_objects, PFNGLCOMPILESHADERARBPROC, glCompileShaderARB) \
    X(shader_objects, PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB) \
    X(shader_objects, PFNGLATTACHOBJECTARBPROC, glAttachObjectARB) \
    X(shader_objects, PFNGLLINKPROGRAMARBPROC, glLinkProgramARB) \
    X(shader_objects, PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB) \
    X(shader_objects, PFNGLVALIDATEPROGRAMARBPROC, glValidateProgramARB) \
    X(shader_objects, PFNGLUNIFORM1FARBPROC, glUniform1fARB) \
    X(shader_objects, PFNGLUNIFORM1IARBPROC, glUniform1iARB) \
    X(shader_objects, PFNGLUNIFORM2FARBPROC, glUniform2fARB) \
    X(shader_objects, PFNGLUNIFORM2IARBPROC, glUniform2iARB) \
    X(shader_objects, PFNGLUNIFORM3FARBPROC, glUniform3fARB) \
    X(shader_objects, PFNGLUNIFORM3IARBPROC, glUniform3iARB) \
    X(shader_objects, PFNGLUNIFORM4FARBPROC, glUniform4fARB) \
    X(shader_objects, PFNGLUNIFORM4IARBPROC, glUniform4iARB) \
    X(shader_objects, PFNGLUNIFORM1FVARBPROC, glUniform1fvARB) \
    X(shader_objects, PFNGLUNIFORM1IVARBPROC, glUniform1ivARB) \
    X(shader_objects, PFNGLUNIFORM2FVARBPROC, glUniform2fvARB) \
    X(shader_objects, PFNGLUNIFORM2IVARBPROC, glUniform2ivARB) \
    X(shader_objects, PFNGLUNIFORM3FVARBPROC, glUniform3fvARB) \
    X(shader_objects, PFNGLUNIFORM3IVARBPROC, glUniform3ivARB) \
    X(shader_objects, PFNGLUNIFORM4FVARBPROC, glUniform4fvARB) \
    X(shader_objects, PFNGLUNIFORM4IVARBPROC, glUniform4ivARB) \
    X(shader_objects, PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB) \
    X(shader_objects, PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB) \
    X(shader_objects, PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB) \
    X(shader_objects, PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB) \
    X(shader_objects, PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB) \
    X(shader_objects, PFNGLGETINFOLOGARBPROC, glGetInfoLogARB) \
    X(shader_objects, PFNGLGETATTACHEDOBJECTSARBPROC, glGetAttachedObjectsARB) \
    X(shader_objects, PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB) \
    X(shader_objects, PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB) \
    X(shader_objects, PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB) \
    X(shader_objects, PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB) \
    X(shader_objects, PFNGLGETSHADERSOURCEARBPROC, glGetShaderSourceARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB) \
    X(vertex_attrib, PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB) \
    X(vertex_attrib, PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB) \
    X(vertex_attrib, PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB) \
    X(vertex_attrib, PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB) \
    X(vertex_attrib, PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB) \
    X(vertex_attrib, PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB) \
    X(vertex_attrib, PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB) \
    X(vertex_attrib, PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB) \
    X(vertex_attrib, PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB) \
    X(vertex_attrib, PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB) \

// The extension entry points; each is null when its extension is not listed.
struct gl_procs_t {
// Turns a list entry into a member and drops the group, which matters only when fetching: the
// first entry becomes PFNGLACTIVETEXTUREARBPROC glActiveTextureARB = nullptr. The member name must
// be the exact GL function name, because gl_init_extensions turns that same token into the string
// it looks up.
#define GL_PROC_MEMBER(group, type, name) type name = nullptr;
    // The same list is expanded here and in gl_init_extensions, so one new X line adds both the
    // member and its fetch and the two cannot drift apart. A new group also needs a local named
    // present_ plus the group in gl_init_extensions, or the fetch does not compile. The list's
    // last entry ends in a backslash, so the blank line after it has to stay; otherwise the next
    // line would be drawn into the macro.
    GL_PROC_LIST(GL_PROC_MEMBER)
#undef GL_PROC_MEMBER
};
// Calls go through the members, as in gl_procs.glActiveTextureARB(unit), and calling a null one is
// undefined, so check the pointer or its extension first. Everything is null until
// gl_init_extensions has run. Each run assigns every member again, either the looked-up address or
// null, so no pointer from an earlier context is left behind.
extern gl_procs_t gl_procs;

// Reads the GL strings, tests the extensions, counts the texture units and fetches
// the entry points. Needs a current GL context.
void gl_init_extensions();

// 1 when name occurs in the blank-separated list as a whole word; an empty name
// or one holding a blank is never found.
int gl_has_extension(const char* list, const char* name);
