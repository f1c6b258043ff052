// The graphics services of bikes and riders, skin names and their variants.
#include "sim/bike_gfx.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/settings.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"

// Builds the model and map paths for a bike or rider and loads them through the function pointers
// in bike_gfx, which are null until set because the table has static storage. A skin whose file
// name contains two "-" redirects a model to a variant file, tried first beside the plain file and
// then in the skin's own folder. Normal and specular maps share one search that differs only in
// its suffixes.
bike_gfx_services bike_gfx;

int bike_skin_name_ok(const char* skin) { return vfs_is_data_name(skin); }

static char* copy_text(const std::string& text)
{
    // The size includes the terminating null, and the block is a plain heap block because
    // bike_load_model releases it with free().
    char* out = static_cast<char*>(xmalloc(text.size() + 1));
    memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

static const char* last_component(const char* name)
{
    const char* slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// For example, file "@frame.tq", skin "@red/skin-450-blue.png" and ext ".tq" give "@frame-450.tq":
// the first "-" is kept, the second and what follows it are dropped.
char* model_variant_name(const char* file, const char* skin, const char* ext)
{
    if (!file || !skin || !ext) return nullptr;
    const char* dot = strrchr(file, '.');
    // A "/" after the last "." means the dot belongs to a folder name, so there is no extension to
    // replace.
    if (!dot || strchr(dot, '/')) return nullptr;
    const char* first = strchr(last_component(skin), '-');
    if (!first) return nullptr;
    const char* second = strchr(first + 1, '-');
    if (!second) return nullptr;
    std::string out(file, (size_t)(dot - file));
    out.append(first, (size_t)(second - first));
    out += ext;
    return copy_text(out);
}

static model_mesh* load_model(const char* path)
{
    return bike_gfx.model ? bike_gfx.model(path) : nullptr;
}

static void warn_cant_load(const char* name)
{
    char line[1024];
    snprintf(line, sizeof line, "Warning: Can't load %.900s", name);
    console_message(line);
}

static void warn_cant_load_either(const char* a, const char* b)
{
    char line[1024];
    // At most 450 bytes of each name leave room for the fixed words, so a long first name cannot
    // push out the second.
    snprintf(line, sizeof line, "Warning: Can't load %.450s or %.450s", a, b);
    console_message(line);
}

model_mesh* bike_load_model(const char* file, const char* skin, int warn)
{
    // Without a model service there is nothing to load and nothing to report.
    if (!bike_gfx.model || !file) return nullptr;
    // Null covers both a missing skin and one without a variant part, so past the next branch skin
    // is non-null and variant must be freed.
    char* variant = skin ? model_variant_name(file, skin, ".tq") : nullptr;
    if (!variant) {
        model_mesh* m = load_model(file);
        if (!m && warn) warn_cant_load(file);
        return m;
    }
    // Once a variant exists the plain file is not tried: a skin names its own models.
    model_mesh* m = load_model(variant);
    if (!m) {
        const char* slash = strrchr(skin, '/');
        if (slash) {
            // The variant loses its folder or leading "@" because the skin's folder already
            // supplies the start: "@frame-450.tq" becomes "@red/frame-450.tq".
            const char* base = strchr(variant, '/') ? last_component(variant)
                                                    : (variant[0] == '@' ? variant + 1 : variant);
            std::string in_folder(skin, (size_t)(slash + 1 - skin));
            in_folder += base;
            m = load_model(in_folder.c_str());
            if (!m && warn) warn_cant_load_either(variant, in_folder.c_str());
        } else if (warn) {
            warn_cant_load(variant);
        }
    }
    free(variant);
    return m;
}

// The first of name a, then name b, with the part from the last "." replaced by
// each suffix in turn that loads as a texture.
static unsigned load_map(const char* a, const char* b, const char* const suffixes[3])
{
    if (!runtime_settings.shaders_on || !bike_gfx.texture) return 0;
    const char* names[2] = {a, b};
    for (const char* name : names) {
        // A null name or one without a "." is skipped, so b can still supply the map when a
        // cannot.
        const char* dot = name ? strrchr(name, '.') : nullptr;
        if (!dot) continue;
        for (int i = 0; i < 3; i++) {
            std::string path(name, (size_t)(dot - name));
            path += suffixes[i];
            unsigned tid = bike_gfx.texture(path.c_str());
            if (tid) return tid;
        }
    }
    return 0;
}

unsigned bike_load_normal_map(const char* a, const char* b)
{
    static const char* const suffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return load_map(a, b, suffixes);
}

unsigned bike_load_specular_map(const char* a, const char* b)
{
    static const char* const suffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return load_map(a, b, suffixes);
}
