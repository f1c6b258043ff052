// Texture creation and upload, and the texture manager: the texture, image,
// animation and alias lists, the file formats by magic, and the purge of older
// generations. Everything runs on the main thread with the GL context current.
#include "resources/tex.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/settings.h"
#include "platform/gl.h"
#include "resources/image.h"
#include "resources/util.h"
#include "resources/vfs.h"

int tex_memory_bytes;
int tex_generation;

// ---- creation and upload ------------------------------------------------------

int tex_is_pow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

static size_t level_bytes(int w, int h, int bpp)
{
    return (size_t)(w > 1 ? w : 1) * (size_t)(h > 1 ? h : 1) * (size_t)bpp;
}

size_t tex_drop_levels(int* w, int* h, int bpp, int drop)
{
    size_t offset = 0;
    for (int i = 0; i < drop && *w > tex_drop_min_side && *h > tex_drop_min_side; i++) {
        offset += level_bytes(*w, *h, bpp);
        *w = *w / 2 > 1 ? *w / 2 : 1;
        *h = *h / 2 > 1 ? *h / 2 : 1;
    }
    return offset;
}

static int next_pow2(int n)
{
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

uint8_t* tex_stretch(const uint8_t* level0, int w, int h, int bpp, int* out_w, int* out_h)
{
    if ((bpp != 3 && bpp != 4) || w < 1 || h < 1 || w > img_max_side || h > img_max_side) return nullptr;
    int nw = next_pow2(w), nh = next_pow2(h);
    size_t bytes = img_chain_bytes(nw, nh, bpp);
    if (!bytes) return nullptr;
    uint8_t* chain = static_cast<uint8_t*>(xmalloc(bytes));
    for (int y = 0; y < nh; y++) {
        int sy = (int)((int64_t)y * h / nh);
        for (int x = 0; x < nw; x++) {
            int sx = (int)((int64_t)x * w / nw);
            memcpy(chain + ((size_t)y * nw + x) * bpp, level0 + ((size_t)sy * w + sx) * bpp, (size_t)bpp);
        }
    }
    if (bpp == 4) img_build_mips_rgba(chain, nw, nh);
    else img_build_mips_rgb(chain, nw, nh);
    *out_w = nw;
    *out_h = nh;
    return chain;
}

void tex_border_class(const uint8_t* rgb, int w, int h, int out_class[3])
{
    int counts[512] = {};
    auto count = [&](int x, int y) {
        const uint8_t* p = rgb + ((size_t)y * w + x) * 3;
        counts[(p[0] * 7 / 255) + 8 * (p[1] * 7 / 255) + 64 * (p[2] * 7 / 255)]++;
    };
    if (w > 0 && h > 0) {
        for (int x = 0; x < w; x++) {
            count(x, 0);
            count(x, h - 1);
        }
        for (int y = 0; y < h; y++) {
            count(0, y);
            count(w - 1, y);
        }
    }
    // Blue outermost, red innermost; only a strictly greater count wins, so ties
    // go to the first class in that order.
    int best = 0;
    for (int b = 0; b < 8; b++)
        for (int g = 0; g < 8; g++)
            for (int r = 0; r < 8; r++) {
                int c = r + 8 * g + 64 * b;
                if (counts[c] > counts[best]) best = c;
            }
    out_class[0] = best % 8;
    out_class[1] = best / 8 % 8;
    out_class[2] = best / 64;
}

// The lowest alpha of a chain's texels, over level 0 alone or every level
// down to 1 x 1; 255 for RGB.
static int chain_lowest_alpha(const uint8_t* chain, int w, int h, int bpp, bool every_level)
{
    if (bpp != 4) return 255;
    int lowest = 255;
    const uint8_t* data = chain;
    do {
        const size_t texels = (size_t)(w > 1 ? w : 1) * (size_t)(h > 1 ? h : 1);
        for (size_t i = 0; i < texels; i++)
            if (data[4 * i + 3] < lowest) lowest = data[4 * i + 3];
        if (!every_level) break;
        data += level_bytes(w, h, bpp);
        w >>= 1;
        h >>= 1;
    } while (w > 0 || h > 0);
    return lowest;
}

// By texture id, the lowest alpha sampling can give for the textures made
// here; 0 (could be anything) for ids never made here.
static std::vector<uint8_t> lowest_alphas;

static void set_lowest_alpha(unsigned tid, int alpha)
{
    if (tid == 0) return;  // no texture: it stays unknown
    if (tid >= lowest_alphas.size()) lowest_alphas.resize((size_t)tid + 1, 0);
    lowest_alphas[tid] = (uint8_t)alpha;
}

int tex_lowest_alpha(unsigned tid) { return tid < lowest_alphas.size() ? lowest_alphas[tid] : 0; }

static void gl_clear_errors()
{
    // Bounded: without a context some drivers report an error forever.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

unsigned tex_create(const uint8_t* chain, int w, int h, int bpp, int flags)
{
    if (bpp != 3 && bpp != 4) return 0;
    bool compress = (flags & tex_compress) && gl_caps.version_major >= 2;
    GLenum format = bpp == 4 ? GL_RGBA : GL_RGB;
    GLint internal = (GLint)format;
    if (compress) internal = bpp == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;

    GLuint tid = 0;
    glGenTextures(1, &tid);
    glBindTexture(GL_TEXTURE_2D, tid);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & tex_repeat_s) ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & tex_repeat_t) ? GL_REPEAT : GL_CLAMP);
    // Edge clamping may be missing from old drivers: try it and see.
    gl_clear_errors();
    if (!(flags & tex_repeat_s)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!(flags & tex_repeat_t)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    bool edge_clamp = glGetError() == GL_NO_ERROR;

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint min_filter;
    if (edge_clamp) min_filter = (flags & tex_level0_only) ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else min_filter = (flags & tex_level0_only) ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);

    float border[4] = {0, 0, 0, 0};
    if (bpp == 3 && chain) {
        int cls[3];
        tex_border_class(chain, w, h, cls);
        for (int i = 0; i < 3; i++) border[i] = (float)cls[i] / 7.0f;
    }
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    // Chain levels have no row padding.
    GLint old_alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A clamp without edge clamping filters in the clear border, and a
    // compressed alpha need not keep its values: nothing is known then.
    const bool border_seen = !edge_clamp && (flags & (tex_repeat_s | tex_repeat_t)) != (tex_repeat_s | tex_repeat_t);
    const bool known = chain && w > 0 && h > 0 && !border_seen && !(compress && bpp == 4);
    set_lowest_alpha(tid, known ? chain_lowest_alpha(chain, w, h, bpp, !(flags & tex_level0_only)) : 0);
    if (chain && w > 0 && h > 0) {
        const uint8_t* data = chain;
        int level = 0;
        do {
            int lw = w > 1 ? w : 1, lh = h > 1 ? h : 1;
            glTexImage2D(GL_TEXTURE_2D, level, internal, lw, lh, 0, format, GL_UNSIGNED_BYTE, data);
            GLint size = lw * lh * bpp;
            // A generic compressed format may still be stored plainly; only a level
            // the driver did compress has a compressed size to ask for.
            GLint compressed = 0;
            if (compress) glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &compressed);
            if (compressed) glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
            tex_memory_bytes += size;
            if (flags & tex_level0_only) break;
            data += level_bytes(w, h, bpp);
            w >>= 1;
            h >>= 1;
            level++;
        } while (w > 0 || h > 0);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tid;
}

unsigned tex_create_mipmapped(const uint8_t* chain, int w, int h, int bpp) { return tex_create(chain, w, h, bpp, 0); }

unsigned tex_create_nomip(const uint8_t* chain, int w, int h, int bpp)
{
    return tex_create(chain, w, h, bpp, tex_level0_only);
}

unsigned tex_upload(const uint8_t* chain, int w, int h, int bpp, int drop, int flags)
{
    if (!chain || w < 1 || h < 1 || (bpp != 3 && bpp != 4)) return 0;
    if (tex_is_pow2(w) && tex_is_pow2(h)) {
        size_t offset = tex_drop_levels(&w, &h, bpp, drop);
        return tex_create(chain + offset, w, h, bpp, flags);
    }
    // Stretched first, so the levels are dropped from the stretched chain.
    int sw, sh;
    uint8_t* stretched = tex_stretch(chain, w, h, bpp, &sw, &sh);
    if (!stretched) return 0;
    size_t offset = tex_drop_levels(&sw, &sh, bpp, drop);
    unsigned tid = tex_create(stretched + offset, sw, sh, bpp, flags);
    free(stretched);
    return tid;
}

uint8_t* tex_reduce_image(uint8_t* chain, int* w, int* h, int bpp, int drop)
{
    if (!chain || *w < 1 || *h < 1 || (bpp != 3 && bpp != 4)) return nullptr;
    // Levels first, then stretching of what remains (tex_upload goes the other way).
    int rw = *w, rh = *h;
    size_t offset = tex_drop_levels(&rw, &rh, bpp, drop);
    if (!tex_is_pow2(rw) || !tex_is_pow2(rh)) {
        int sw, sh;
        uint8_t* stretched = tex_stretch(chain + offset, rw, rh, bpp, &sw, &sh);
        if (!stretched) return nullptr;
        free(chain);
        *w = sw;
        *h = sh;
        return stretched;
    }
    if (offset == 0) return chain;
    size_t bytes = img_chain_bytes(rw, rh, bpp);
    if (!bytes) return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(xmalloc(bytes));
    memcpy(copy, chain + offset, bytes);
    free(chain);
    *w = rw;
    *h = rh;
    return copy;
}

// ---- the manager's records ----------------------------------------------------

// One cached texture; the name is stored inline after the record.
struct tex_entry {
    unsigned tid;
    int generation;  // of the last use; 0 = permanent
    int bytes;       // texture memory added while it loaded
    char* text;      // PNG text and ".info" text, owned; null for other formats
    char name[];
};

// One cached CPU image (always RGBA).
struct tex_image {
    int width, height, depth;
    uint8_t* pixels;  // the whole chain, owned
    int generation;
    int bytes;        // width * height * 4
    char name[];
};

struct tex_frame {
    int width, height, depth;
    uint8_t* pixels;  // mip chain, owned
};

// One animated texture; frames and sequence live in the same allocation.
struct tex_anim {
    unsigned tid;
    int length;      // sequence steps
    int current;     // image shown now
    int frame_time;  // ticks per step, at least 1
    int loop;
    int start_tick;
    int paused;
    tex_frame* frames;
    int* sequence;   // image index per step, each below image_count
    int image_count;
};

// One alias: the texture a "LINK" name stands for.
struct tex_link {
    const char* name;    // interned
    const char* target;  // interned
};

static grow_array tex_cache;   // tex_entry*, in load order
static grow_array tex_anims;   // tex_anim*
static grow_array tex_links;   // tex_link
static grow_array tex_images;  // tex_image*

static const char white_texture[] = "@colors/white.png";

static void tex_lists_init()
{
    if (tex_cache.items) return;
    grow_array_init(&tex_cache, sizeof(tex_entry*));
    grow_array_init(&tex_anims, sizeof(tex_anim*));
    grow_array_init(&tex_links, sizeof(tex_link));
}


static void remove_at(grow_array* list, int i)
{
    char* items = static_cast<char*>(list->items);
    size_t size = (size_t)list->element_size;
    memmove(items + i * size, items + (i + 1) * size, (size_t)(list->count - i - 1) * size);
    list->count--;
}

int tex_is_stale(int generation) { return generation != 0 && generation != tex_generation; }

// The first entry whose name matches exactly or ignoring case (with a warning).
template <typename T>
static T* cache_find(grow_array* list, const char* name)
{
    for (int i = 0; i < list->count; i++) {
        T* entry = *grow_array_at<T*>(list, i);
        if (strcmp(entry->name, name) == 0) return entry;
        if (strcasecmp(entry->name, name) == 0) {
            console_printf("Warning: case mismatch on '%.900s'", name);
            return entry;
        }
    }
    return nullptr;
}

static int name_flags(const char* name)
{
    int flags = 0;
    if (strstr(name, "-hrepeat.")) flags |= tex_repeat_s;
    if (strstr(name, "-vrepeat.")) flags |= tex_repeat_t;
    if (strstr(name, "-repeat.")) flags |= tex_repeat_s | tex_repeat_t;
    return flags;
}

static void add_entry(unsigned tid, int bytes, char* text, const char* name)
{
    size_t len = strlen(name);
    tex_entry* entry = static_cast<tex_entry*>(xmalloc(sizeof(tex_entry) + len + 1));
    entry->tid = tid;
    entry->generation = tex_generation;
    entry->bytes = bytes;
    entry->text = text;
    memcpy(entry->name, name, len + 1);
    if (!grow_array_append(&tex_cache, &entry)) {
        free(text);
        free(entry);
    }
}

// Removes white space from both ends, in place.
static char* trim(char* text)
{
    while (isspace((unsigned char)*text)) text++;
    size_t len = strlen(text);
    while (len > 0 && isspace((unsigned char)text[len - 1])) text[--len] = '\0';
    return text;
}

// ---- aliases --------------------------------------------------------------------

static unsigned link_load(vfs_file* file, const char* name)
{
    // Registered before the target loads: a chain of aliases that comes back to
    // this name meets the white picture and ends there.
    tex_link link = {intern_string(name), intern_string(white_texture)};
    if (!grow_array_append(&tex_links, &link)) {
        // Without the alias a cycle could not end: give up on this one.
        vfs_close(file);
        return 0;
    }
    int index = tex_links.count - 1;
    char buffer[1024];
    int got = vfs_read(file, buffer, sizeof buffer - 1);
    buffer[got > 0 ? got : 0] = '\0';
    vfs_close(file);
    // The target is read from a picture file: a data name only, never a real path.
    const char* target = trim(buffer);
    if (!vfs_is_data_name(target)) {
        console_printf("Can't open texture \"%.900s\": its link \"%.900s\" is not a data name", name, target);
        return 0;
    }
    unsigned tid = tex_load(target);
    if (tid) {
        const char* real = tex_name(tid);
        if (real) grow_array_at<tex_link>(&tex_links, index)->target = intern_string(real);
    }
    return tid;
}

// ---- animations ----------------------------------------------------------------

static void free_frames(std::vector<tex_frame>& frames)
{
    for (tex_frame& f : frames) free(f.pixels);
    frames.clear();
}

static unsigned anim_load(vfs_file* file, const char* name, int flags, int bytes_before)
{
    int length, count, frame_time, loop;
    if (vfs_scanf(file, "%d %d %d %d", &length, &count, &frame_time, &loop) != 4 || length <= 0 || count <= 0) {
        vfs_close(file);
        return 0;
    }
    // A frame time below 1 would divide by zero while playing.
    if (frame_time < 1) {
        console_printf("Bad frame time %d reading .seq", frame_time);
        vfs_close(file);
        return 0;
    }
    // Read before anything is allocated for them, so a huge count in a short
    // file costs nothing.
    std::vector<int> sequence;
    for (int i = 0; i < length; i++) {
        int image;
        if (vfs_scanf(file, "%d", &image) != 1) {
            vfs_close(file);
            return 0;
        }
        if (image < 0 || image >= count) {
            console_printf("Bad image index %d at step %d reading .seq", image, i);
            vfs_close(file);
            return 0;
        }
        sequence.push_back(image);
    }

    std::vector<tex_frame> frames;
    for (int i = 0; i < count; i++) {
        tex_frame frame = {0, 0, 0, nullptr};
        char token[16] = "";
        bool ok = false;
        if (vfs_scanf(file, "%15s", token) == 1 && strcmp(token, "Q7") == 0) {
            ok = img_read_predictive("Q7", file, 4, &frame.pixels, &frame.width, &frame.height) != 0;
            frame.depth = 4;
            if (!ok) console_printf("Error reading .seq frame %d", i);
        } else if (strcmp(token, "PNG") == 0) {
            char line[1024];
            if (!vfs_gets(file, line, sizeof line)) {
                console_printf("EOF while reading .seq");
            } else {
                const char* path = trim(line);
                char* text = nullptr;
                ok = img_png_read_texture(path, &frame.pixels, &frame.width, &frame.height, &frame.depth, &text) != 0;
                free(text);
                if (!ok) console_printf("Can't read %.900s", path);
            }
        } else {
            console_printf("Error reading .seq frame %d", i);
        }
        if (!ok) {
            free(frame.pixels);
            free_frames(frames);
            vfs_close(file);
            return 0;
        }
        frames.push_back(frame);
    }
    vfs_close(file);

    for (const tex_frame& f : frames) {
        const char* problem = nullptr;
        if (f.width != frames[0].width || f.height != frames[0].height) problem = "Width/height mismatch reading .seq";
        else if (f.depth != frames[0].depth) problem = "Depth mismatch reading .seq";
        if (problem) {
            console_message(problem);
            free_frames(frames);
            return 0;
        }
    }

    size_t size = sizeof(tex_anim) + (size_t)count * sizeof(tex_frame) + (size_t)length * sizeof(int);
    tex_anim* anim = static_cast<tex_anim*>(xmalloc(size));
    anim->frames = reinterpret_cast<tex_frame*>(anim + 1);
    anim->sequence = reinterpret_cast<int*>(anim->frames + count);
    memcpy(anim->frames, frames.data(), (size_t)count * sizeof(tex_frame));
    memcpy(anim->sequence, sequence.data(), (size_t)length * sizeof(int));
    anim->length = length;
    anim->image_count = count;
    anim->frame_time = frame_time;
    anim->loop = loop;
    anim->start_tick = 0;
    anim->paused = 0;
    anim->current = sequence[0];

    // Straight from the frame: no detail reduction, stretching or compression.
    const tex_frame& shown = anim->frames[anim->current];
    anim->tid = tex_create(shown.pixels, shown.width, shown.height, shown.depth,
                           flags & (tex_repeat_s | tex_repeat_t));
    unsigned tid = anim->tid;
    // Every frame is shown in turn.
    if (tid && tex_lowest_alpha(tid) > 0)
        for (int i = 0; i < count; i++) {
            const tex_frame& f = anim->frames[i];
            const int lowest = chain_lowest_alpha(f.pixels, f.width, f.height, f.depth, true);
            if (lowest < tex_lowest_alpha(tid)) set_lowest_alpha(tid, lowest);
        }
    if (!tid || !grow_array_append(&tex_anims, &anim)) {
        for (int i = 0; i < count; i++) free(anim->frames[i].pixels);
        free(anim);
        if (!tid) return 0;
    }
    add_entry(tid, tex_memory_bytes - bytes_before, nullptr, name);
    return tid;
}

int tex_anim_step(int tick, int start_tick, int frame_time, int length, int loop)
{
    if (frame_time < 1 || length < 1) return 0;
    int64_t elapsed = (int64_t)tick - start_tick;
    int64_t step = (elapsed > 0 ? elapsed : 0) / frame_time;
    if (loop) return (int)(step % length);
    return step < length - 1 ? (int)step : length - 1;
}

void tex_animate(int tick)
{
    if (tick < 0) return;
    for (int i = 0; i < tex_anims.count; i++) {
        tex_anim* anim = *grow_array_at<tex_anim*>(&tex_anims, i);
        if (anim->paused) continue;
        int image = anim->sequence[tex_anim_step(tick, anim->start_tick, anim->frame_time, anim->length, anim->loop)];
        if (image == anim->current) continue;
        const tex_frame& frame = anim->frames[image];
        GLenum format = frame.depth == 4 ? GL_RGBA : GL_RGB;
        GLint old_alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, anim->tid);
        // The same floored chain the texture was created with, down to 1 x 1.
        const uint8_t* data = frame.pixels;
        int w = frame.width, h = frame.height, level = 0;
        do {
            int lw = w > 1 ? w : 1, lh = h > 1 ? h : 1;
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, lw, lh, format, GL_UNSIGNED_BYTE, data);
            data += level_bytes(w, h, frame.depth);
            w >>= 1;
            h >>= 1;
            level++;
        } while (w > 0 || h > 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);
        anim->current = image;
    }
}

static tex_anim* anim_find(unsigned tid)
{
    for (int i = 0; i < tex_anims.count; i++) {
        tex_anim* anim = *grow_array_at<tex_anim*>(&tex_anims, i);
        if (anim->tid == tid) return anim;
    }
    return nullptr;
}

unsigned tex_anim_start(unsigned tid, int tick)
{
    if (tex_anim* anim = anim_find(tid)) {
        anim->paused = 0;
        anim->start_tick = tick;
    }
    return tid;
}

void tex_anim_pause(unsigned tid)
{
    if (tex_anim* anim = anim_find(tid)) anim->paused = 1;
}

// ---- loading --------------------------------------------------------------------

// Opens a texture's picture file and reads its magic word; null (with a line
// at debug level 1 when the file does not open) when there is none.
static vfs_file* open_picture(const char* name, char magic[16])
{
    int missing;
    vfs_file* file = img_open_picture(name, magic, &missing);
    if (missing && runtime_settings.debug_level >= 1) console_printf("Can't open texture \"%.900s\"", name);
    return file;
}

unsigned tex_load(const char* path)
{
    if (!path) return 0;
    tex_lists_init();
    int bytes_before = tex_memory_bytes;
    int detail = runtime_settings.texture_detail;
    const char* name = path;
    if (*name == '!') {
        detail = 0;
        name++;
    }
    for (int i = 0; i < tex_links.count; i++) {
        tex_link* link = grow_array_at<tex_link>(&tex_links, i);
        if (strcmp(link->name, name) == 0) {
            name = link->target;
            break;
        }
    }
    if (tex_entry* hit = cache_find<tex_entry>(&tex_cache, name)) {
        if (tex_is_stale(hit->generation)) {
            hit->generation = tex_generation;
            tex_memory_bytes += hit->bytes;
        }
        return hit->tid;
    }

    char magic[16];
    vfs_file* file = open_picture(name, magic);
    if (!file) return 0;
    int flags = name_flags(name);
    if (strcmp(magic, "ANIM1") == 0) return anim_load(file, name, flags, bytes_before);
    if (strcmp(magic, "LINK") == 0) return link_load(file, name);

    img_picture picture;
    if (!img_read_picture(name, file, magic, img_kind_any, &picture)) return 0;
    // A PNG's texts may ask for compression; the setting overrides them.
    if (picture.kind == img_kind_png) {
        if (picture.text && strstr(picture.text, "[compress]")) flags |= tex_compress;
        if (runtime_settings.texture_compress == 0) flags &= ~tex_compress;
        else if (runtime_settings.texture_compress == 2) flags |= tex_compress;
    }
    unsigned tid = tex_upload(picture.pixels, picture.w, picture.h, picture.bpp, detail, flags);
    free(picture.pixels);
    if (!tid) {
        free(picture.text);
        return 0;
    }
    if (!tex_is_pow2(picture.w) || !tex_is_pow2(picture.h))
        console_printf("Warning: Non power of 2 texture '%.950s'", name);
    add_entry(tid, tex_memory_bytes - bytes_before, picture.text, name);
    return tid;
}

int tex_load_image(const char* path, uint8_t** out_pixels, int* out_w, int* out_h)
{
    if (!path) return 0;
    if (!tex_images.items) grow_array_init(&tex_images, sizeof(tex_image*));
    int detail = runtime_settings.texture_detail;
    const char* name = path;
    if (*name == '!') {
        detail = 0;
        name++;
    }
    if (tex_image* hit = cache_find<tex_image>(&tex_images, name)) {
        if (tex_is_stale(hit->generation)) hit->generation = tex_generation;
        *out_pixels = hit->pixels;
        *out_w = hit->width;
        *out_h = hit->height;
        return 1;
    }

    char magic[16];
    vfs_file* file = open_picture(name, magic);
    if (!file) return 0;
    img_picture picture;
    if (!img_read_picture(name, file, magic, img_kind_any, &picture)) return 0;
    free(picture.text);
    int w = picture.w, h = picture.h;
    uint8_t* pixels = tex_reduce_image(picture.pixels, &w, &h, picture.bpp, detail);
    if (!pixels) {
        free(picture.pixels);
        return 0;
    }
    // The image cache holds RGBA only: widen the whole chain.
    if (picture.bpp == 3) pixels = img_widen_rgba(pixels, w, h);

    size_t len = strlen(name);
    tex_image* image = static_cast<tex_image*>(xmalloc(sizeof(tex_image) + len + 1));
    image->width = w;
    image->height = h;
    image->depth = 4;
    image->pixels = pixels;
    image->generation = tex_generation;
    image->bytes = w * h * 4;
    memcpy(image->name, name, len + 1);
    if (!grow_array_append(&tex_images, &image)) {
        // Not cached: the caller still gets the pixels, which are then never freed.
        free(image);
    }
    *out_pixels = pixels;
    *out_w = w;
    *out_h = h;
    return 1;
}

const char* tex_name(unsigned tid)
{
    for (int i = 0; i < tex_cache.count; i++) {
        tex_entry* entry = *grow_array_at<tex_entry*>(&tex_cache, i);
        if (entry->tid == tid) return entry->name;
    }
    return nullptr;
}

const char* tex_text(unsigned tid)
{
    for (int i = 0; i < tex_cache.count; i++) {
        tex_entry* entry = *grow_array_at<tex_entry*>(&tex_cache, i);
        if (entry->tid == tid) return entry->text;
    }
    return nullptr;
}

const char* tex_image_name(const uint8_t* pixels)
{
    for (int i = 0; i < tex_images.count; i++) {
        tex_image* image = *grow_array_at<tex_image*>(&tex_images, i);
        if (image->pixels == pixels) return image->name;
    }
    return nullptr;
}

// ---- purge ----------------------------------------------------------------------

void tex_purge()
{
    bool verbose = runtime_settings.debug_level >= 1;
    for (int i = tex_cache.count - 1; i >= 0; i--) {
        tex_entry* entry = *grow_array_at<tex_entry*>(&tex_cache, i);
        if (!tex_is_stale(entry->generation)) continue;
        if (verbose) console_printf("deleting tid %d (%.900s)", (int)entry->tid, entry->name);
        GLuint tid = entry->tid;
        glDeleteTextures(1, &tid);
        set_lowest_alpha(tid, 0);
        free(entry->text);
        free(entry);
        remove_at(&tex_cache, i);
    }
    for (int i = tex_images.count - 1; i >= 0; i--) {
        tex_image* image = *grow_array_at<tex_image*>(&tex_images, i);
        if (!tex_is_stale(image->generation)) continue;
        if (verbose) console_printf("deleting image %.900s", image->name);
        free(image->pixels);
        free(image);
        remove_at(&tex_images, i);
    }
    for (int i = tex_anims.count - 1; i >= 0; i--) {
        tex_anim* anim = *grow_array_at<tex_anim*>(&tex_anims, i);
        if (tex_name(anim->tid)) continue;
        if (verbose) console_printf("deleting anim %d for tid %d", i, (int)anim->tid);
        for (int f = 0; f < anim->image_count; f++) free(anim->frames[f].pixels);
        free(anim);
        remove_at(&tex_anims, i);
    }
}
