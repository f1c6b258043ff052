// Height sampling on the terrain's heightfield.
#include "terrain/height.h"

#include <cmath>

#include "resources/mathlib.h"
#include "terrain/terrain.h"

// Sample (i, j) with both indices clamped into the grid.
static float sample_clamped(const terrain* t, int i, int j)
{
    const int last = t->samples - 1;
    i = i < 0 ? 0 : (i > last ? last : i);
    j = j < 0 ? 0 : (j > last ? last : j);
    return t->heights[i + j * t->samples];
}

// Grid index of a coordinate, kept inside int range so that points far outside
// the grid (or not finite) still read a border sample.
static int grid_floor(float g)
{
    if (!(g >= -1e9f)) return -1000000000;
    if (g > 1e9f) return 1000000000;
    return (int)std::floor(g);
}

// The ground triangle under world (x, z): its corner heights h0 (the right-angle
// corner), h1 (the neighbour along x, dx = +-1 samples) and h2 (along z,
// dz = +-1), and the point's fractions (u along x, v along z) from h0.
struct ground_triangle {
    float h0, h1, h2, u, v;
    int dx, dz;
};

static ground_triangle locate_triangle(const terrain* t, float x, float z)
{
    const float gx = x / t->cell;
    const float gz = z / t->cell;
    const int ix = grid_floor(gx);
    const int iz = grid_floor(gz);
    float u = gx - (float)ix;
    float v = gz - (float)iz;
    // Far outside the grid the fractions mean nothing; the border is flat there.
    if (!(u >= 0 && u <= 1)) u = 0;
    if (!(v >= 0 && v <= 1)) v = 0;

    // The cell's diagonal runs (ix, iz)-(ix+1, iz+1) when the parities agree,
    // else (ix+1, iz)-(ix, iz+1); mirror u so that one rule covers both.
    int a, b;
    if (((ix ^ iz) & 1) != 0) {
        a = ix;
        b = ix + 1;
    } else {
        a = ix + 1;
        b = ix;
        u = 1 - u;
    }
    ground_triangle tri;
    if (u + v <= 1) {
        tri = {sample_clamped(t, a, iz), sample_clamped(t, b, iz), sample_clamped(t, a, iz + 1), u, v, b - a, 1};
    } else {
        tri = {sample_clamped(t, b, iz + 1), sample_clamped(t, a, iz + 1), sample_clamped(t, b, iz), 1 - u, 1 - v,
               a - b, -1};
    }
    return tri;
}

float terrain_height_at(const terrain* t, float x, float z)
{
    const ground_triangle tri = locate_triangle(t, x, z);
    return tri.h0 + tri.u * (tri.h1 - tri.h0) + tri.v * (tri.h2 - tri.h0);
}

void terrain_normal_at(const terrain* t, float x, float z, float out[3])
{
    // The cross product of the triangle's legs, turned upward: with slopes s_x and
    // s_z (feet per foot) it is (-s_x * cell^2, cell^2, -s_z * cell^2).
    const ground_triangle tri = locate_triangle(t, x, z);
    const float cell = t->cell;
    out[0] = -(tri.h1 - tri.h0) * (float)tri.dx * cell;
    out[1] = cell * cell;
    out[2] = -(tri.h2 - tri.h0) * (float)tri.dz * cell;
}

static void normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

void terrain_object_orientation(float m[9], float x, float z, float heading)
{
    if (heading >= 3.25f) {
        for (int i = 0; i < 9; i++) m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
        return;
    }
    const float x0[3] = {std::cos(heading), 0.0f, -std::sin(heading)};
    float up[3] = {0.0f, 1.0f, 0.0f};
    if (heading > -2.0f * pi_f) {
        const terrain* t = terrain_current;
        const float h0 = terrain_height_at(t, x, z);
        const float h1 = terrain_height_at(t, x + 1, z);
        const float h2 = terrain_height_at(t, x, z + 1);
        const float dx = (x + 1) - x;
        const float dz = (z + 1) - z;
        up[0] = -(h1 - h0) * dz;
        up[1] = dx * dz;
        up[2] = -(h2 - h0) * dx;
        normalise(up);
    }
    float zaxis[3], xaxis[3];
    cross3(zaxis, x0, up);
    normalise(zaxis);
    cross3(xaxis, up, zaxis);
    normalise(up);
    for (int r = 0; r < 3; r++) {
        m[r * 3 + 0] = xaxis[r];
        m[r * 3 + 1] = up[r];
        m[r * 3 + 2] = zaxis[r];
    }
}

float terrain_height_average(const terrain* t, float x, float z, float radius)
{
    const float cell = t->cell;
    const int x0 = grid_floor((x - radius) / cell);
    const int x1 = grid_floor(std::ceil((x + radius) / cell));
    const int z0 = grid_floor((z - radius) / cell);
    const int z1 = grid_floor(std::ceil((z + radius) / cell));
    const float reach = cell + radius;
    float sum = 0, weights = 0;
    for (int j = z0; j <= z1; j++) {
        for (int i = x0; i <= x1; i++) {
            const float dx = (float)i * cell - x;
            const float dz = (float)j * cell - z;
            const float d2 = dx * dx + dz * dz;
            float w;
            if (d2 < radius * radius) w = 1;
            else if (d2 < reach * reach) w = (reach - std::sqrt(d2)) / (reach - radius);
            else continue;
            sum += w * sample_clamped(t, i, j);
            weights += w;
        }
    }
    if (weights != 0) return sum / weights;
    return sample_clamped(t, x0, z0);
}

int terrain_tile_index(const terrain* t, float x, float z)
{
    const int tiles = 1 << t->size_log2;
    auto index = [&](float g) {
        const float top = (float)(tiles - 1);
        if (!(g >= 0)) g = 0;
        if (g > top) g = top;
        return (int)g;
    };
    return index(x * 0.5f / t->cell) + index(z * 0.5f / t->cell) * tiles;
}

int terrain_tile_type_at(const terrain* t, float x, float z)
{
    if (!t->tilemap || !std::isfinite(x) || !std::isfinite(z)) return 0;
    return t->tilemap[terrain_tile_index(t, x, z)];
}

float terrain_tile_friction_at(float x, float z)
{
    const terrain* t = terrain_current;
    return t->friction_coef[terrain_tile_type_at(t, x, z)][0];
}
