// Height sampling: the two-triangle surface of each cell, clamping outside the
// grid, object orientation and the averaged height.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "resources/mt.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

namespace {

constexpr int S = 257;  // n = 7
constexpr float cell = 2.0f;

// Fills terrain_current with the given heights function of the sample indices.
template <typename F>
void make_terrain(F height)
{
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    ASSERT_EQ(terrain_fill_heights(t, 7, cell, -100, 100, height), 1);
}

float H(int i, int j) { return terrain_current->heights[i + j * S]; }

// Height of the plane through three world points, evaluated at (x, z).
float plane_height(const float p[3][3], float x, float z)
{
    const double ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
    const double vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return (float)(p[0][1] - (nx * (x - p[0][0]) + nz * (z - p[0][2])) / ny);
}

struct TerrainHeight : ::testing::Test {
    void TearDown() override { terrain_free(terrain_current); }
};

}  // namespace

TEST_F(TerrainHeight, MatchesThePlaneOfEachTriangleOnBothParities)
{
    mt_seed(7);
    make_terrain([](int, int) { return (float)(mt_next() % 2000) / 100.0f - 10.0f; });
    // Cells of all four parity combinations; points on a fine lattice in each,
    // including corners, edges and the diagonal.
    for (int iz : {10, 11}) {
        for (int ix : {20, 21}) {
            const bool same_parity = ((ix ^ iz) & 1) == 0;
            for (int a = 0; a <= 8; a++) {
                for (int b = 0; b <= 8; b++) {
                    const float u = a / 8.0f, v = b / 8.0f;
                    const float x = (ix + u) * cell, z = (iz + v) * cell;
                    // The triangle that holds the point, from the cell's diagonal.
                    int c[3][2];
                    if (same_parity) {  // diagonal (ix, iz) - (ix+1, iz+1)
                        if (u >= v) c[0][0] = ix, c[0][1] = iz, c[1][0] = ix + 1, c[1][1] = iz, c[2][0] = ix + 1, c[2][1] = iz + 1;
                        else c[0][0] = ix, c[0][1] = iz, c[1][0] = ix, c[1][1] = iz + 1, c[2][0] = ix + 1, c[2][1] = iz + 1;
                    } else {  // diagonal (ix+1, iz) - (ix, iz+1)
                        if (u + v <= 1) c[0][0] = ix, c[0][1] = iz, c[1][0] = ix + 1, c[1][1] = iz, c[2][0] = ix, c[2][1] = iz + 1;
                        else c[0][0] = ix + 1, c[0][1] = iz + 1, c[1][0] = ix + 1, c[1][1] = iz, c[2][0] = ix, c[2][1] = iz + 1;
                    }
                    float p[3][3];
                    for (int k = 0; k < 3; k++) {
                        p[k][0] = c[k][0] * cell;
                        p[k][1] = H(c[k][0], c[k][1]);
                        p[k][2] = c[k][1] * cell;
                    }
                    EXPECT_NEAR(terrain_height_at(terrain_current, x, z), plane_height(p, x, z), 2e-4)
                        << "cell " << ix << "," << iz << " u " << u << " v " << v;
                }
            }
        }
    }
}

TEST_F(TerrainHeight, SamplesAndCellCentres)
{
    make_terrain([](int i, int j) { return (float)((i * 7 + j * 13) % 11) - 3.0f; });
    const terrain* t = terrain_current;
    for (int i : {0, 1, 5, 128, 255, 256})
        for (int j : {0, 2, 77, 256}) EXPECT_EQ(terrain_height_at(t, i * cell, j * cell), H(i, j)) << i << "," << j;
    // Both indices even: the diagonal joins (ix, iz) and (ix+1, iz+1).
    EXPECT_FLOAT_EQ(terrain_height_at(t, 40.5f * cell, 60.5f * cell), (H(40, 60) + H(41, 61)) / 2);
    EXPECT_FLOAT_EQ(terrain_height_at(t, 41.5f * cell, 61.5f * cell), (H(41, 61) + H(42, 62)) / 2);
    // Mixed parity: the other diagonal.
    EXPECT_FLOAT_EQ(terrain_height_at(t, 41.5f * cell, 60.5f * cell), (H(42, 60) + H(41, 61)) / 2);
    EXPECT_FLOAT_EQ(terrain_height_at(t, 40.5f * cell, 61.5f * cell), (H(41, 61) + H(40, 62)) / 2);
    EXPECT_EQ(terrain_ground_height(t, 41.5f * cell, 60.5f * cell), terrain_height_at(t, 41.5f * cell, 60.5f * cell));
}

TEST_F(TerrainHeight, OutsideTheGridTheBorderContinuesFlat)
{
    make_terrain([](int i, int j) { return (float)(i % 5) + 0.25f * (float)(j % 3); });
    const terrain* t = terrain_current;
    const float far = 256 * cell;
    // Beyond an edge: the height on the border line at the same z (or x).
    for (float z : {3.0f, 101.3f, 400.9f}) {
        EXPECT_FLOAT_EQ(terrain_height_at(t, -7.5f, z), terrain_height_at(t, 0, z)) << z;
        EXPECT_FLOAT_EQ(terrain_height_at(t, far + 30, z), terrain_height_at(t, far, z)) << z;
        EXPECT_FLOAT_EQ(terrain_height_at(t, z, -0.01f), terrain_height_at(t, z, 0)) << z;
        EXPECT_FLOAT_EQ(terrain_height_at(t, z, far + 1000), terrain_height_at(t, z, far)) << z;
    }
    // Far outside a corner: the corner sample, also for points no grid index can hold.
    EXPECT_EQ(terrain_height_at(t, -1000, -1000), H(0, 0));
    EXPECT_EQ(terrain_height_at(t, far + 50, -3), H(256, 0));
    EXPECT_EQ(terrain_height_at(t, 1e30f, 1e30f), H(256, 256));
    EXPECT_EQ(terrain_height_at(t, -1e30f, 1e30f), H(0, 256));
    EXPECT_TRUE(std::isfinite(terrain_height_at(t, NAN, 10)));
}

TEST_F(TerrainHeight, ObjectOrientation)
{
    // A plane rising 0.5 ft per foot along x.
    make_terrain([](int i, int) { return 0.5f * (float)i * cell; });
    float m[9];
    // Turned toward the camera: identity even on the slope.
    for (float heading : {3.25f, 4.0f}) {
        terrain_object_orientation(m, 100, 100, heading);
        for (int k = 0; k < 9; k++) EXPECT_EQ(m[k], k % 4 == 0 ? 1.0f : 0.0f) << heading;
    }
    // Kept upright: the up column is vertical on any ground.
    terrain_object_orientation(m, 100, 100, -7);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_EQ(m[4], 1.0f);
    EXPECT_EQ(m[7], 0.0f);
    // On the slope: up is the plane's normal and the axes stay orthonormal.
    for (float heading : {0.0f, 0.7f, -2.5f}) {
        terrain_object_orientation(m, 100, 100, heading);
        const float inv = 1 / std::sqrt(1.25f);
        EXPECT_NEAR(m[1], -0.5f * inv, 1e-5);
        EXPECT_NEAR(m[4], inv, 1e-5);
        EXPECT_NEAR(m[7], 0, 1e-5);
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) {
                const float d = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
                EXPECT_NEAR(d, a == b ? 1 : 0, 1e-5) << heading << " " << a << b;
            }
        // The z axis is square to the heading's x axis and to up.
        const float x0[3] = {std::cos(heading), 0, -std::sin(heading)};
        const float up[3] = {m[1], m[4], m[7]};
        float zc[3] = {x0[1] * up[2] - x0[2] * up[1], x0[2] * up[0] - x0[0] * up[2], x0[0] * up[1] - x0[1] * up[0]};
        const float zl = std::sqrt(zc[0] * zc[0] + zc[1] * zc[1] + zc[2] * zc[2]);
        for (int r = 0; r < 3; r++) EXPECT_NEAR(m[3 * r + 2], zc[r] / zl, 1e-5) << heading;
    }
    terrain_free(terrain_current);
    // Flat ground, heading 0: identity.
    make_terrain([](int, int) { return 4.0f; });
    terrain_object_orientation(m, 30, 40, 0);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(m[k], k % 4 == 0 ? 1.0f : 0.0f, 1e-6);
}

TEST_F(TerrainHeight, AverageWeightsAndFallOff)
{
    // Around sample (50, 50): 0 at the centre, 10 one cell away, 20 on the
    // diagonals, 1000 two cells away and beyond.
    make_terrain([](int i, int j) {
        const int di = std::abs(i - 50), dj = std::abs(j - 50);
        if (di == 0 && dj == 0) return 0.0f;
        if (di + dj == 1) return 10.0f;
        if (di == 1 && dj == 1) return 20.0f;
        return 1000.0f;
    });
    const terrain* t = terrain_current;
    const float x = 50 * cell, z = 50 * cell;
    // Radius one cell: the direct neighbours at exactly the radius get weight 1,
    // the diagonals the fall-off, the samples at exactly R = 2 cells are skipped.
    const float w = (2 * cell - std::sqrt(2.0f) * cell) / cell;
    EXPECT_NEAR(terrain_height_average(t, x, z, cell), (4 * 10 + 4 * 20 * w) / (1 + 4 + 4 * w), 1e-4);
    // Radius 0 on a sample: only that sample is nearer than one cell spacing.
    EXPECT_EQ(terrain_height_average(t, x, z, 0), 0.0f);
    // Radius 0 between two samples: both at half a spacing, weight 1/2 each.
    EXPECT_NEAR(terrain_height_average(t, x + cell / 2, z, 0), 5.0f, 1e-5);
    // A flat terrain averages to its height, also reaching past the border.
    terrain_free(terrain_current);
    make_terrain([](int, int) { return 7.0f; });
    EXPECT_NEAR(terrain_height_average(terrain_current, -3, 5, 10), 7.0f, 1e-5);
    EXPECT_NEAR(terrain_height_average(terrain_current, 256 * cell, 256 * cell, 10), 7.0f, 1e-5);
}
