// The generated default track read without GL: its size, tile types and
// transition corners, the shading its heights give, and its description.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/tex.h"
#include "resources/vfs.h"
#include "support/testutil.h"
#include "terrain/files.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "track/lighting.h"

static const char* const folder = "@ridevazava";

// The default track filled into the record on the software path.
static terrain* load_default_track()
{
    setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
    static testutil::temp_dir home;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    terrain* t = terrain_current;
    t->render_path = terrain_path_software;
    terrain_height_field field;
    uint8_t *shading = nullptr, *shadow = nullptr, *tilemap = nullptr;
    int tilemap_size = 0;
    EXPECT_EQ(terrain_read_height_field(folder, &field), 1);
    const int samples = 2 * (1 << field.size_log2) + 1;
    EXPECT_EQ(terrain_read_shading(folder, samples, &shading), 1);
    EXPECT_EQ(terrain_read_shadows(folder, samples, &shadow), 1);
    EXPECT_EQ(terrain_read_tile_types(t, folder), 1);
    EXPECT_EQ(terrain_read_tilemap(folder, 1 << field.size_log2, &tilemap, &tilemap_size), 1);
    terrain_source source{field.size_log2, field.cell, field.min_height, field.max_height, field.heights,
                          tilemap, tilemap_size, shading, shadow};
    EXPECT_EQ(terrain_fill(t, &source), 1);
    free(field.heights);
    free(shading);
    free(shadow);
    free(tilemap);
    return t;
}

TEST(DefaultTrack, IsBigEnoughAndMadeOfDirtGrassAndTransitions)
{
    terrain* t = load_default_track();
    ASSERT_GE(t->size_log2, 8);
    const int N = 1 << t->size_log2;
    EXPECT_GE(t->extent, 1000.0f);
    ASSERT_GT(t->tile_count, 16);
    // Every transition type names grass (0) and dirt (1) and its corner bits;
    // the other looks of a kind share its code.
    EXPECT_EQ(t->tile_codes[0], 0);
    EXPECT_EQ(t->tile_codes[1], 65536 + 256);
    for (int bits = 1; bits <= 14; bits++) EXPECT_EQ(t->tile_codes[1 + bits], 256 + bits) << bits;
    std::vector<int> looks(16, 0);
    for (int type = 0; type < t->tile_count; type++) {
        const int code = t->tile_codes[type];
        const int kind = code == 0 ? 0 : code == 65536 + 256 ? 1 : 1 + (code - 256);
        ASSERT_TRUE(kind >= 0 && kind < 16 && (kind < 2 || code >= 257)) << type << " " << code;
        looks[(size_t)kind]++;
    }
    EXPECT_GE(looks[0], 4);  // grass
    EXPECT_GE(looks[1], 4);  // dirt
    for (int kind = 2; kind < 16; kind++) EXPECT_GE(looks[(size_t)kind], 1) << kind;
    for (int type = 0; type < t->tile_count; type++) {
        ASSERT_NE(t->tile_pixels[type], nullptr) << type;
        EXPECT_EQ(t->tile_width[type], 64);
    }
    // Dirt grips better than grass; both roll freely and spray.
    EXPECT_GT(t->friction_coef[1][0], t->friction_coef[0][0]);
    EXPECT_GT(t->roll_resist[0][0][0], t->roll_resist[1][0][0]);
    EXPECT_EQ(t->roost[1][0].type, 1);

    // The material at each tile corner, as its type says; neighbours must agree.
    auto corner = [t](int code, int bit) { return (code & 0xFF) ? ((code & bit) ? 1 : 0) : (code >> 16) & 0xFF; };
    std::vector<int> counts(16, 0);
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            const int code = t->tile_codes[t->tilemap[x + z * N]];
            counts[(size_t)(code == 0 ? 0 : code == 65536 + 256 ? 1 : 1 + (code - 256))]++;
            // No grass or dirt picture lies beside or below itself.
            const int type = t->tilemap[x + z * N];
            if (code == 0 || code == 65536 + 256) {
                if (x > 0) { ASSERT_NE(t->tilemap[x - 1 + z * N], type) << x << "," << z; }
                if (z > 0) { ASSERT_NE(t->tilemap[x + (z - 1) * N], type) << x << "," << z; }
            }
            if (x + 1 < N) {
                const int right = t->tile_codes[t->tilemap[x + 1 + z * N]];
                ASSERT_EQ(corner(code, 4), corner(right, 8)) << x << "," << z;
                ASSERT_EQ(corner(code, 1), corner(right, 2)) << x << "," << z;
            }
            if (z + 1 < N) {
                const int below = t->tile_codes[t->tilemap[x + (z + 1) * N]];
                ASSERT_EQ(corner(code, 2), corner(below, 8)) << x << "," << z;
                ASSERT_EQ(corner(code, 1), corner(below, 4)) << x << "," << z;
            }
        }
    EXPECT_GT(counts[0], N * N / 2);
    EXPECT_GT(counts[1], 1000);
    int transitions = 0;
    for (int type = 2; type < 16; type++) transitions += counts[type];
    EXPECT_GT(transitions, 500);
}

TEST(DefaultTrack, ShadingIsTheLightOfItsHeights)
{
    terrain* t = load_default_track();
    const int S = t->samples;
    std::vector<uint8_t> shipped(t->shading, t->shading + (size_t)S * S * 3);
    // Relit by the terrain itself under the default lighting (its sun vector
    // normalised, as reading a "lighting" file leaves it).
    for (float& c : track_light.sun_vector) c = 1.0f / std::sqrt(3.0f);
    terrain_relight_rect(t, 0, 0, S - 1, S - 1);
    int differing = 0, lit_levels = 0;
    for (size_t k = 0; k < shipped.size(); k++) {
        ASSERT_NEAR(shipped[k], t->shading[k], 2) << k;
        differing += shipped[k] != t->shading[k];
        if (k % 3 == 0 && shipped[k] != shipped[0]) lit_levels++;
    }
    EXPECT_LT(differing, (int)shipped.size() / 100);
    // Slopes, jumps and berms show in the light.
    EXPECT_GT(lit_levels, S * S / 20);
}

TEST(DefaultTrack, HasADisplayNameAndTheDustPicture)
{
    load_default_track();
    vfs_file* f = vfs_open("@ridevazava/desc", "rb");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    ASSERT_NE(vfs_gets(f, line, sizeof line), nullptr);
    vfs_close(f);
    EXPECT_STREQ(line, "Millbrook Farm\n");
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(tex_load_image("@roost.png", &pixels, &w, &h), 1);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(pixels[(16 * 32 + 16) * 4 + 3] > 150, true);  // dense in the middle
    EXPECT_EQ(pixels[3], 0);                                  // clear in the corner
}
