// The terrain files: readers of the height field, shading, shadows, tile types,
// tile map and decals, and the saver.
#include "terrain/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/settings.h"
#include "platform/log.h"
#include "resources/image.h"
#include "resources/le.h"
#include "resources/rmd160.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"
#include "terrain/tileinfo.h"

static std::string folder_file(const char* folder, const char* name)
{
    return std::string(folder) + "/" + name;
}

// ---- height field ---------------------------------------------------------------

// Feeds the samples' bytes to the digest a block at a time.
struct sample_digest {
    rmd160_state state;
    uint8_t block[4096];
    uint32_t fill = 0;
    void add(int low, int high)
    {
        block[fill++] = (uint8_t)low;
        block[fill++] = (uint8_t)high;
        if (fill == sizeof block) flush();
    }
    void flush()
    {
        if (fill) rmd160_update(&state, block, fill);
        fill = 0;
    }
};

int terrain_read_height_field(const char* folder, terrain_height_field* out)
{
    out->heights = nullptr;
    vfs_file* file = terrain_open_file(folder, "terrain.hf", "rb", 1);
    if (!file) return 0;
    int n = 0;
    float cell = 0, lo = 0, hi = 0;
    if (vfs_scanf(file, "%d %f %f %f ", &n, &cell, &lo, &hi) != 4 || !terrain_header_valid(n, cell, lo, hi)) {
        console_message("Bad height field parameters");
        console_message("Error reading heights");
        vfs_close(file);
        return 0;
    }
    const int samples = 2 * (1 << n) + 1;
    const size_t count = (size_t)samples * (size_t)samples;
    float* heights = static_cast<float*>(xmalloc(count * sizeof(float)));
    const double step = (double)(hi - lo) * (1.0 / 65535.0);
    sample_digest digest;
    rmd160_init(&digest.state);

    if (vfs_getc(file) == ':') {
        // Row by row, low byte first; bytes past the end read as 255.
        for (size_t k = 0; k < count; k++) {
            int low = vfs_getc(file), high = vfs_getc(file);
            if (low < 0) low = 255;
            if (high < 0) high = 255;
            digest.add(low, high);
            heights[k] = (float)(lo + (double)le_u16((uint8_t)low, (uint8_t)high) * step);
        }
    } else {
        uint16_t* picture = nullptr;
        int w = 0, h = 0;
        std::string png = folder_file(folder, "terrain.png");
        // Rows below the terrain's last are never used: they are not kept.
        if (img_png_read_grey16(png.c_str(), &picture, &w, &h, samples)) {
            // A smaller picture repeats its last column and row; a larger one is cut.
            for (int j = 0; j < samples; j++) {
                const uint16_t* row = picture + (size_t)(j < h ? j : h - 1) * (size_t)w;
                for (int i = 0; i < samples; i++) {
                    int v = row[i < w ? i : w - 1];
                    digest.add(v & 0xFF, v >> 8);
                    heights[(size_t)j * samples + i] = (float)(lo + (double)v * step);
                }
            }
            free(picture);
        } else {
            for (size_t k = 0; k < count; k++) heights[k] = lo;
        }
    }
    vfs_close(file);
    digest.flush();
    rmd160_final(&digest.state);
    if (runtime_settings.debug_level >= 2) {
        char hex[41];
        for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest.state.digest[i]);
        vorl_log("%s\n", hex);
    }
    out->size_log2 = n;
    out->cell = cell;
    out->min_height = lo;
    out->max_height = hi;
    out->heights = heights;
    return 1;
}

// ---- shading and shadows --------------------------------------------------------

int terrain_read_shading(const char* folder, int samples, uint8_t** shading)
{
    *shading = nullptr;
    bool doubled = false;
    vfs_file* file = terrain_open_file(folder, "shadingx2.ppm", "rb", 0);
    if (!file) {
        file = terrain_open_file(folder, "shading.ppm", "rb", 1);
        if (!file) return 0;
        doubled = true;
    }
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    // The size is checked against the terrain before the body is read.
    int ok = img_read_rgb_by_magic(file, &pixels, &w, &h, samples);
    vfs_close(file);
    if (!ok && w > 0 && (w != samples || h != samples)) {
        console_printf("Bad shading dimensions (%dx%d)", w, h);
        return 0;
    }
    if (!ok) {
        console_message("Error reading shading");
        return 0;
    }
    if (doubled) {
        const size_t bytes = (size_t)samples * samples * 3;
        for (size_t k = 0; k < bytes; k++) pixels[k] = (uint8_t)(pixels[k] / 2);
    }
    *shading = pixels;
    return 1;
}

int terrain_read_shadows(const char* folder, int samples, uint8_t** shadow)
{
    *shadow = nullptr;
    vfs_file* file = terrain_open_file(folder, "shadows.pgm", "rb", 0);
    if (!file) return 1;
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    int ok = img_read_pgm(file, &pixels, &w, &h, samples);
    vfs_close(file);
    if (!ok && w > 0 && (w != samples || h != samples)) {
        vorl_log("Bad shadow dimensions (%dx%d)\n", w, h);
        return 0;
    }
    if (!ok) {
        console_message("Error reading shadows");
        return 0;
    }
    // The file holds light (255 = not shadowed).
    const size_t count = (size_t)samples * samples;
    for (size_t k = 0; k < count; k++) pixels[k] = (uint8_t)(255 - pixels[k]);
    *shadow = pixels;
    return 1;
}

// ---- tile types and tile map ----------------------------------------------------

int terrain_read_tile_types(terrain* t, const char* folder)
{
    const char* name = "tileinfo";
    vfs_file* file = terrain_open_file(folder, name, "rb", 0);
    if (file) {
        terrain_read_tileinfo(t, file);
    } else {
        name = "texturelist";
        file = terrain_open_file(folder, name, "rb", 1);
        if (!file) return 0;
        terrain_read_texturelist(t, file);
    }
    vfs_close(file);
    if (t->tile_count < 1) {
        // Every tile must name a type whose tables exist.
        console_printf("No tile types in '%.950s'", folder_file(folder, name).c_str());
        return 0;
    }
    return 1;
}

int terrain_read_tilemap(const char* folder, int tiles, uint8_t** tilemap, int* size)
{
    *tilemap = nullptr;
    *size = 0;
    vfs_file* file = terrain_open_file(folder, "tilemap", "rb", 1);
    if (!file) return 0;
    const int count = tiles * tiles;
    uint8_t* bytes = static_cast<uint8_t*>(xmalloc((size_t)count));
    int got = vfs_read(file, bytes, count);
    vfs_close(file);
    // Tiles the file does not give are type 0.
    if (got < count) memset(bytes + (got > 0 ? got : 0), 0, (size_t)(count - (got > 0 ? got : 0)));
    *tilemap = bytes;
    *size = got > 0 ? got : 0;
    return 1;
}

// ---- decals ---------------------------------------------------------------------

// The texture of a decal's companion image: the name with everything from its
// last "." replaced by `ending` + ".png", else + ".ppm"; 0 when neither loads.
static int companion_texture(const char* name, const char* ending)
{
    const char* dot = strrchr(name, '.');
    if (!dot) return 0;
    int texture = 0;
    for (const char* extension : {".png", ".ppm"}) {
        std::string replacement = std::string(ending) + extension;
        char* companion = terrain_replace_suffix(name, dot, replacement.c_str());
        if (companion) {
            texture = (int)tex_load(companion);
            free(companion);
        }
        if (texture) break;
    }
    return texture;
}

int terrain_read_decals(terrain* t, vfs_file* file)
{
    grow_array_init(&t->decals, (int)sizeof(terrain_decal), 16);
    grow_array_init(&t->decal_query[0], (int)sizeof(int), 16);
    grow_array_init(&t->decal_query[1], (int)sizeof(int), 16);
    for (auto& row : t->decal_bins)
        for (grow_array& bin : row) grow_array_init(&bin, (int)sizeof(int), 16);

    float x, z, angle, size, aspect;
    char name[1024];
    while (vfs_scanf(file, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &size, &aspect, name) == 6) {
        // An entry the saver could not write back as itself is skipped.
        if (!all_finite({x, z, angle, size, aspect}) || !name_is_printable(name)) continue;
        // So is one whose picture is not a data name: a track file never opens a real path.
        if (!vfs_is_data_name(name)) continue;
        terrain_decal d{};
        if (t->render_path == terrain_path_software) {
            if (!tex_load_image(name, &d.pixels, &d.image_width, &d.image_height)) {
                d.pixels = nullptr;
                d.image_width = d.image_height = 0;
            }
        } else {
            d.colour_texture = (int)tex_load(name);
        }
        if (t->normal_maps) {
            d.normal_texture = companion_texture(name, "_tnorm");
            d.specular_texture = companion_texture(name, "_tspec");
        }
        // A decal without a picture is dropped; the next one takes its index.
        if (!d.pixels && !d.colour_texture) continue;
        d.x = x;
        d.z = z;
        d.angle = angle;
        d.size = size;
        d.aspect = aspect;
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        grow_array_append(&t->decals, &d);
    }
    for (int i = 0; i < t->decals.count; i++) terrain_decal_add(t, i);
    return 1;
}

// ---- saving ---------------------------------------------------------------------

// A save in progress: the real folder it writes into and the replacing
// writes finished so far, committed only when all of them were written.
struct save_job {
    std::string folder;                       // real path, ends in "/"
    std::vector<vfs_replacement> finished;    // in the order written
};

// Starts the first file in the real folder of "@" + track folder that writes
// land in (the first search folder that takes it, as the file layer chooses
// for "@" paths).
static bool begin_first(save_job* job, vfs_replacement* r, const char* track, const char* name)
{
    if (!track || vfs_name_has_parent(track)) return false;
    for (int i = 0; const char* search = vfs_search_folder(i); i++) {
        job->folder = std::string(search) + track + "/";
        if (vfs_replace_begin(r, (job->folder + name).c_str())) return true;
    }
    return false;
}

static void discard(save_job* job)
{
    for (vfs_replacement& r : job->finished) vfs_replace_abort(&r);
    job->finished.clear();
}

static bool write_hf(vfs_file* file, const terrain* t)
{
    return vfs_printf(file, "%d %f %f %f\n", t->size_log2, t->cell, t->min_height, t->max_height) > 0;
}

static bool write_ppm(vfs_file* file, const terrain* t, bool doubled)
{
    const int S = t->samples;
    if (vfs_printf(file, "P6\n%d %d\n255\n", S, S) <= 0) return false;
    std::vector<uint8_t> row((size_t)S * 3);
    for (int j = 0; j < S; j++) {
        const uint8_t* src = t->shading + (size_t)j * S * 3;
        for (size_t k = 0; k < row.size(); k++) row[k] = doubled ? (uint8_t)(src[k] >= 128 ? 255 : 2 * src[k]) : src[k];
        if (vfs_write(file, row.data(), (int)row.size()) != (int)row.size()) return false;
    }
    return true;
}

static bool write_tilemap(vfs_file* file, const terrain* t)
{
    const int count = (1 << t->size_log2) * (1 << t->size_log2);
    return vfs_write(file, t->tilemap, count) == count;
}

static bool write_decals(vfs_file* file, terrain* t)
{
    for (int i = 0; i < t->decals.count; i++) {
        const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, i);
        const char* name = t->render_path == terrain_path_software ? tex_image_name(d->pixels)
                                                                   : tex_name((unsigned)d->colour_texture);
        if (!name) {
            // The cache no longer knows its picture: writing no name would end
            // the list on reading, losing every decal after it.
            console_printf("Decal %d has no texture name and is not saved", i);
            continue;
        }
        if (!all_finite({d->x, d->z, d->angle, d->size, d->aspect}) || !name_is_printable(name)) {
            console_printf("Decal %d cannot be written back and is not saved", i);
            continue;
        }
        if (vfs_printf(file, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect, name) <= 0)
            return false;
    }
    return true;
}

// Quantises the heights to the 65536 levels of the height range.
static std::vector<uint16_t> quantise(const terrain* t)
{
    const size_t count = (size_t)t->samples * t->samples;
    std::vector<uint16_t> levels(count, 0);
    if (t->max_height > t->min_height) {
        const double scale = 1.0 / ((double)t->max_height - t->min_height);
        for (size_t k = 0; k < count; k++) {
            double v = std::trunc(((double)t->heights[k] - t->min_height) * scale * 65535.0 + 0.5);
            levels[k] = (uint16_t)(v >= 65535 ? 65535 : v > 0 ? v : 0);
        }
    }
    return levels;
}

int terrain_save(terrain* t, const char* track)
{
    if (!t->heights) return 0;
    // The header's range is the range of the heights now.
    const size_t count = (size_t)t->samples * t->samples;
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t k = 1; k < count; k++) {
        if (t->heights[k] < lo) lo = t->heights[k];
        if (t->heights[k] > hi) hi = t->heights[k];
    }
    t->min_height = lo;
    t->max_height = hi;

    save_job job;
    // Files in the order they are written.
    enum { hf, png, shading, shadingx2, tilemap, decals, file_count };
    static const char* const names[file_count] = {"terrain.hf", "terrain.png", "shading.ppm",
                                                  "shadingx2.ppm", "tilemap", "decals"};
    const int last = t->decals.items ? decals : tilemap;
    int slot[file_count];
    for (int f = hf; f <= last; f++) {
        const char* name = names[f];
        vfs_replacement r;
        const bool opened = f == hf ? begin_first(&job, &r, track, name) : vfs_replace_begin(&r, (job.folder + name).c_str());
        if (!opened) {
            // The picture is written by name: it is never "opened" here.
            console_printf(f == png ? "Can't write '%s'" : "Can't open '%s'", name);
            discard(&job);
            return 0;
        }
        bool ok;
        if (f == png) {
            // The picture writer opens its file by name.
            vfs_close(r.file);
            r.file = nullptr;
            std::vector<uint16_t> levels = quantise(t);
            ok = img_png_write_grey16(r.temporary, levels.data(), t->samples, t->samples);
        } else {
            ok = f == hf          ? write_hf(r.file, t)
                 : f == shading   ? write_ppm(r.file, t, true)
                 : f == shadingx2 ? write_ppm(r.file, t, false)
                 : f == tilemap   ? write_tilemap(r.file, t)
                                  : write_decals(r.file, t);
        }
        if (!vfs_replace_finish(&r, ok)) {
            console_printf("Can't write '%s'", name);
            discard(&job);
            return 0;
        }
        slot[f] = (int)job.finished.size();
        job.finished.push_back(r);
    }

    // The picture goes in before the header that points to it.
    static const int order[file_count] = {png, hf, shading, shadingx2, tilemap, decals};
    for (int f : order) {
        if (f > last) continue;
        if (!vfs_replace_commit(&job.finished[(size_t)slot[f]])) {
            console_printf("Can't write '%s'", names[f]);
            discard(&job);
            return 0;
        }
    }
    return 1;
}
