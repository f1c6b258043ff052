// The lower-detail levels the generator writes beside each model: fewer
// triangles at each level, the same materials and bones, a shape that stays
// within about a pixel of the model at the level's distance, and parts that
// must not run together (other bones, other texture regions) kept apart.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"
#include "tools/datagen/tq.h"

static std::map<std::string, std::vector<uint8_t>> added;

void datagen_add(const std::string& name, std::vector<uint8_t> bytes) { added[name] = std::move(bytes); }

namespace {

size_t triangles(const std::vector<tq_mesh>& meshes)
{
    size_t n = 0;
    for (const tq_mesh& m : meshes) n += m.triangles.size() / 3;
    return n;
}

// A helmet-like sphere, a box and a wheel-like torus, each its own material.
std::vector<tq_mesh> sample_model()
{
    tq_mesh shell;
    shell.kind = 40;
    shell.region = {0, 0, 32, 32, 64, 64};
    tq_sphere(shell, {0, 0.4f, 0}, {0.4f, 0.42f, 0.46f}, 18, 12);
    tq_mesh box;
    box.kind = 8;
    box.region = {32, 0, 64, 32, 64, 64};
    tq_box(box, {0, -0.2f, 0}, {0.3f, 0.1f, 0.2f});
    tq_mesh chrome;
    chrome.kind = -1;
    chrome.reflectivity = 0.35f;
    tq_torus(chrome, {0, 0, 0}, 1.0f, 0.15f, 36, 12);
    return {shell, box, chrome};
}

// Distance from p to the nearest vertex of the meshes.
float nearest(const std::vector<tq_mesh>& meshes, tq_vec p)
{
    float best = 1e30f;
    for (const tq_mesh& m : meshes)
        for (const tq_vertex& v : m.vertices) {
            const tq_vec d = tq_sub(v.p, p);
            best = std::fmin(best, std::sqrt(tq_dot(d, d)));
        }
    return best;
}

}  // namespace

TEST(TqLevels, EachLevelHasFewerTrianglesTheSameMaterialsAndStaysNearTheShape)
{
    const std::vector<tq_mesh> model = sample_model();
    size_t before = triangles(model);
    int levels = 0;
    for (int level = 3; level <= 8; level++) {
        const float distance = std::ldexp(1.0f, level);
        const std::vector<tq_mesh> lower = tq_simplify(model, distance);
        ASSERT_EQ(lower.size(), model.size());
        for (size_t i = 0; i < model.size(); i++) {
            EXPECT_EQ(lower[i].kind, model[i].kind);
            EXPECT_EQ(lower[i].reflectivity, model[i].reflectivity);
            EXPECT_FALSE(lower[i].triangles.empty()) << "mesh " << i << " at " << distance << " ft";
            for (int corner : lower[i].triangles) ASSERT_LT((size_t)corner, lower[i].vertices.size());
        }
        // Every vertex left lies within half a pixel (0.003 ft a foot away)
        // of the model's own vertices at the level's distance.
        for (const tq_mesh& m : lower)
            for (const tq_vertex& v : m.vertices) EXPECT_LE(nearest(model, v.p), 0.0015f * distance) << distance;
        EXPECT_LE(triangles(lower), before);
        if (triangles(lower) < before) levels++;
        before = triangles(lower);
    }
    EXPECT_GE(levels, 3);
    // Far away the rounded parts are much cheaper; near, the box keeps its
    // sharp edges and all 12 triangles.
    const std::vector<tq_mesh> far = tq_simplify(model, 256);
    EXPECT_LT(far[0].triangles.size(), model[0].triangles.size() * 3 / 4);
    EXPECT_LT(far[2].triangles.size(), model[2].triangles.size() * 3 / 4);
    EXPECT_EQ(tq_simplify(model, 16)[1].triangles.size(), model[1].triangles.size());
}

TEST(TqLevels, OtherBonesAndOtherRegionsNeverRunTogether)
{
    // Two spheres in the same place: one on each bone, then one in each
    // texture region. Far off each is simplified, but never into the other.
    for (int kind = 0; kind < 2; kind++) {
        tq_mesh m;
        m.region = {0, 0, 32, 32, 64, 64};
        tq_sphere(m, {0, 0, 0}, {0.3f, 0.3f, 0.3f}, 12, 8);
        if (kind == 0) m.bone = 1;
        else m.region = {32, 32, 64, 64, 64, 64};
        tq_sphere(m, {0, 0, 0}, {0.3f, 0.3f, 0.3f}, 12, 8);
        const tq_mesh low = tq_simplify({m}, 64)[0];
        ASSERT_FALSE(low.triangles.empty());
        for (size_t t = 0; t < low.triangles.size(); t += 3) {
            const tq_vertex& a = low.vertices[(size_t)low.triangles[t]];
            for (int k = 1; k < 3; k++) {
                const tq_vertex& b = low.vertices[(size_t)low.triangles[t + k]];
                EXPECT_EQ(a.bone_a, b.bone_a);
                EXPECT_EQ(a.region, b.region);
                // Texture places stay inside the one region.
                EXPECT_EQ(std::floor(a.u * 2), std::floor(b.u * 2));
            }
        }
    }
}

TEST(TqLevels, TheModelIsWrittenWithItsLevelsAsSiblingFiles)
{
    added.clear();
    tq_add_model("bikes/part.tq", sample_model(), 0);
    ASSERT_TRUE(added.count("bikes/part.tq"));
    std::vector<int> levels;
    for (const auto& [name, bytes] : added) {
        if (name == "bikes/part.tq") continue;
        ASSERT_EQ(name.compare(0, 14, "bikes/part_lod"), 0) << name;
        ASSERT_EQ(name.compare(name.size() - 3, 3, ".tq"), 0) << name;
        levels.push_back(std::stoi(name.substr(14)));
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TQ1\n");
    }
    EXPECT_GE(levels.size(), 3u);
    // A skinned model's levels keep its bones.
    added.clear();
    tq_add_model("rider.tq", sample_model(), 9);
    ASSERT_GE(added.size(), 2u);
    for (const auto& [name, bytes] : added) EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "TQ2\n9 bones\n") << name;
    // The same bytes on every run.
    const auto first = added;
    added.clear();
    tq_add_model("rider.tq", sample_model(), 9);
    EXPECT_EQ(added, first);
}
