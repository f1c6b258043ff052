// Ruts on terrains filled in memory: which wheel contacts leave a mark, how a
// consumed mark digs and heaps the ground, when marks wait, and the edit lock.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <memory>
#include <vector>

#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/rut.h"
#include "sim/world.h"
#include "support/terrain_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

namespace {

// erode at the command line's limit: a = 100/2048 ft dug at a mark's centre.
constexpr float erode = 100;
constexpr float dig = erode / 2048;

// The smooth fall-off of a deformation at distance d of radius r.
float falloff(float d, float r)
{
    if (d > r) return 0;
    const float t = d / r;
    return 2 * t * t * t - 3 * t * t + 1;
}

// A bare rider: its frame and wheel bodies, nothing else.
struct Ruts : ::testing::Test {
    std::unique_ptr<rider> owner;
    rider* r = nullptr;
    terrain* t = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(sim_world_open(), 1);
        runtime_settings.erode = erode;
        t = testutil::make_terrain(7, 1, [](int, int) { return 10.0f; });
        owner.reset(new rider());
        r = owner.get();
        r->frame_body = dBodyCreate(ode_world);
        r->front_wheel_body = dBodyCreate(ode_world);
        r->rear_wheel_body = dBodyCreate(ode_world);
        r->wheel_contacts[0].body = r->front_wheel_body;
        r->wheel_contacts[1].body = r->rear_wheel_body;
        park_frame(200, 200);
    }
    void TearDown() override
    {
        sim_world_close();
        terrain_free(terrain_current);
    }
    void park_frame(float x, float z) { dBodySetPosition(r->frame_body, x, 2, z); }
    // A touching front wheel at (x, z) moving at speed, pushed by force f1.
    void touch(float x, float z, float speed, float fx, float fy, float fz, float depth = 0.1f)
    {
        wheel_contact& wc = r->wheel_contacts[0];
        dBodySetLinearVel(wc.body, 0.6 * speed, 0, -0.8 * speed);
        wc.contact.point[0] = x;
        wc.contact.point[1] = 10;
        wc.contact.point[2] = z;
        wc.contact.depth = depth;
        wc.contact.feedback.f1[0] = fx;
        wc.contact.feedback.f1[1] = fy;
        wc.contact.feedback.f1[2] = fz;
    }
    void push_mark(float x, float z, float fx, float fz)
    {
        r->ruts[r->rut_head] = rut_mark{x, z, fx, fz};
        r->rut_head = (r->rut_head + 1) % rut_ring_size;
    }
    int pending() const { return (r->rut_head - r->rut_tail + rut_ring_size) % rut_ring_size; }
    float h(int x, int z) const { return t->heights[x + z * t->samples]; }
};

TEST_F(Ruts, WheelContactMakesAMarkOnlyWhenItPushesHardEnoughAtSpeed)
{
    struct Case {
        const char* what;
        float depth, speed, fx, fy, fz;
        bool marked;
        float stored_x, stored_z;
    } cases[] = {
        {"in the air", 0, 20, 80, 0, 0, false, 0, 0},
        {"below off_speed the factor is 0", 0.1f, 5, 80, 0, 0, false, 0, 0},
        {"halfway between off and on speed", 0.1f, 12.5f, 200, 0, 0, true, 100, 0},
        {"halved force falls below lower", 0.1f, 12.5f, 80, 0, 0, false, 0, 0},
        {"80 at full speed", 0.1f, 20, 80, 0, 0, true, 80, 0},
        {"40 at full speed", 0.1f, 20, 40, 0, 0, false, 0, 0},
        {"only the horizontal force counts", 0.1f, 20, 0, 5000, -60, true, 0, -60},
        {"horizontal size, not one component", 0.1f, 20, 36, 0, 48, true, 36, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r->rut_head = r->rut_tail = 0;
        touch(30.5f, 40.25f, c.speed, c.fx, c.fy, c.fz, c.depth);
        rut_add_mark(r, &r->wheel_contacts[0]);
        ASSERT_EQ(pending(), c.marked ? 1 : 0);
        if (!c.marked) continue;
        const rut_mark& m = r->ruts[0];
        EXPECT_FLOAT_EQ(m.x, 30.5f);
        EXPECT_FLOAT_EQ(m.z, 40.25f);
        EXPECT_NEAR(m.force_x, c.stored_x, 1e-3);
        EXPECT_NEAR(m.force_z, c.stored_z, 1e-3);
    }
}

TEST_F(Ruts, MarkingUsesTheErosionOfTheTileUnderTheContact)
{
    // A second tile type that ruts from a force of 30 at any speed, under tile
    // (20, 20), i.e. world x, z in 40 ... 42.
    terrain_tile_defaults(t, 1, 0);
    t->tile_count = 2;
    t->erosion[1].lower = 30;
    t->erosion[1].off_speed = -1;
    t->erosion[1].on_speed = 0;
    t->tilemap[20 + 20 * 128] = 1;
    touch(41, 41, 3, 40, 0, 0);
    rut_add_mark(r, &r->wheel_contacts[0]);
    EXPECT_EQ(pending(), 1);
    touch(43, 41, 3, 40, 0, 0);
    rut_add_mark(r, &r->wheel_contacts[0]);
    EXPECT_EQ(pending(), 1);
    // Points beyond the map take the border tile's values, and one that is not
    // a number takes tile 0's.
    touch(-500, NAN, 30, 80, 0, 0);
    rut_add_mark(r, &r->wheel_contacts[0]);
    EXPECT_EQ(pending(), 2);
}

TEST_F(Ruts, RingHolds1023MarksAndDropsTheNext)
{
    for (int i = 0; i < rut_ring_size; i++) {
        touch(10 + 0.01f * i, 10, 20, 100, 0, 0);
        rut_add_mark(r, &r->wheel_contacts[0]);
    }
    EXPECT_EQ(pending(), rut_ring_size - 1);
    EXPECT_EQ(r->rut_head, rut_ring_size - 1);
    EXPECT_FLOAT_EQ(r->ruts[rut_ring_size - 2].x, 10 + 0.01f * (rut_ring_size - 2));
    // The step marks before it consumes, so its own mark is dropped too; the
    // room it makes takes the next one.
    rut_deform_terrain(r);
    EXPECT_EQ(pending(), rut_ring_size - 1 - 4);
    rut_add_mark(r, &r->wheel_contacts[0]);
    EXPECT_EQ(pending(), rut_ring_size - 1 - 3);
}

// A consumed mark digs under itself and heaps the same amount D feet against
// the force, D growing from 0 at `lower` to `displacement` at `upper`.
TEST_F(Ruts, ConsumedMarkDigsAtTheMarkAndHeapsAgainstTheForce)
{
    struct Case {
        float fx, fz;
        int heap_dx, heap_dz;  // heap centre relative to the mark, samples (cell 1)
    } cases[] = {
        {100, 0, -1, 0},   // k = 0.5, D = 1
        {200, 0, -2, 0},   // k = 1, D = 2
        {400, 0, -2, 0},   // k stays 1
        {0, -200, 0, 2},
        {-160, 120, 2, -1},  // |F| = 200 along (-0.8, 0.6): heap at (+1.6, -1.2)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fx << ", " << c.fz);
        t = testutil::make_terrain(7, 1, [](int, int) { return 10.0f; });
        const std::vector<float> before(t->heights, t->heights + t->samples * t->samples);
        const int generation = t->lod_generation;
        r->rut_head = r->rut_tail = 0;
        push_mark(100, 100, c.fx, c.fz);
        rut_deform_terrain(r);
        EXPECT_EQ(pending(), 0);
        EXPECT_EQ(t->lod_generation, generation + 2);
        EXPECT_EQ(t->modified, 1);

        const float F = std::hypot(c.fx, c.fz);
        const float D = std::fmin(1, (F - 50) / 100) * 2;
        const float hx = 100 - c.fx / F * D, hz = 100 - c.fz / F * D;
        double sum = 0;
        for (int z = 0; z < t->samples; z++)
            for (int x = 0; x < t->samples; x++) {
                const float expected = -dig * falloff(std::hypot(x - 100.0f, z - 100.0f), 4) +
                                       dig * falloff(std::hypot(x - hx, z - hz), 4);
                const float change = h(x, z) - before[x + z * t->samples];
                ASSERT_NEAR(change, expected, 1e-5) << x << ", " << z;
                sum += change;
            }
        // The lowest point is the mark, the highest the heap's sample.
        EXPECT_LT(h(100, 100), 10);
        EXPECT_GT(h(100 + c.heap_dx, 100 + c.heap_dz), 10);
        if (c.fx == 100) {
            EXPECT_NEAR(h(100, 100), 10 - dig * (1 - falloff(1, 4)), 1e-5);
        }
        // Soil only moves: what is dug at grid points is heaped at grid points.
        if (c.fx == 0 || c.fz == 0) {
            EXPECT_NEAR(sum, 0, 1e-4);
        }
    }
}

TEST_F(Ruts, MarkWhoseHeapWouldGoTooFarUphillIsConsumedWithoutChange)
{
    // Ground rising 0.5 ft per ft toward -x: heaping 1 ft toward -x climbs 0.5 ft,
    // more than 0.25 D; heaping toward +x goes downhill.
    t = testutil::make_terrain(7, 1, [](int i, int) { return 100 - 0.5f * i; });
    const std::vector<float> before(t->heights, t->heights + t->samples * t->samples);
    const int generation = t->lod_generation;
    push_mark(100, 100, 100, 0);
    rut_deform_terrain(r);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(t->lod_generation, generation);
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + before.size()), before);
    EXPECT_EQ(t->modified, 0);

    push_mark(100, 100, -100, 0);
    rut_deform_terrain(r);
    EXPECT_EQ(t->lod_generation, generation + 2);
    EXPECT_LT(h(100, 100), before[100 + 100 * t->samples]);
}

TEST_F(Ruts, MarksWaitWithin10FtOfTheBikeAndAtMost4GoPerStep)
{
    for (int i = 0; i < 6; i++) push_mark(100 + i, 100, 100, 0);
    park_frame(103, 104);  // the oldest mark is 5 ft away
    rut_deform_terrain(r);
    EXPECT_EQ(pending(), 6);
    EXPECT_EQ(t->modified, 0);

    park_frame(100, 110);  // exactly 10 ft from the oldest: it goes
    rut_deform_terrain(r);
    // Marks 0 and 1 are 10 and 10.05 ft away; mark 2 at 10.2 ft, mark 3 at 10.4.
    EXPECT_EQ(pending(), 2);
    rut_deform_terrain(r);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(t->modified, 1);

    // The oldest pending mark holds back younger ones that are already far away.
    push_mark(200, 205, 100, 0);
    push_mark(10, 10, 100, 0);
    park_frame(200, 200);
    rut_deform_terrain(r);
    EXPECT_EQ(pending(), 2);
}

TEST_F(Ruts, RutDeformTerrainMarksFrontThenRearWheelFirst)
{
    touch(50, 60, 20, 100, 0, 0);
    wheel_contact& rear = r->wheel_contacts[1];
    rear.contact = r->wheel_contacts[0].contact;
    rear.contact.point[0] = 50;
    rear.contact.point[2] = 64;
    dBodySetLinearVel(rear.body, 20, 0, 0);
    park_frame(50, 58);
    rut_deform_terrain(r);
    ASSERT_EQ(pending(), 2);
    EXPECT_FLOAT_EQ(r->ruts[0].z, 60);
    EXPECT_FLOAT_EQ(r->ruts[1].z, 64);
}

TEST_F(Ruts, EditLockConsumesMarksAndLeavesTheGroundAndItsShadingAlone)
{
    t->edit_lock = 1;
    for (int i = 0; i < 3; i++) push_mark(100 + 3 * i, 100, 200, 0);
    const std::vector<float> heights(t->heights, t->heights + t->samples * t->samples);
    // Shading the track shipped with, which relighting would overwrite.
    for (int i = 0; i < t->samples * t->samples * 3; i++) t->shading[i] = (uint8_t)(i * 7);
    const std::vector<uint8_t> shading(t->shading, t->shading + t->samples * t->samples * 3);
    const int generation = t->lod_generation;
    rut_deform_terrain(r);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + heights.size()), heights);
    EXPECT_EQ(std::vector<uint8_t>(t->shading, t->shading + shading.size()), shading);
    EXPECT_EQ(t->lod_generation, generation);
    EXPECT_EQ(t->modified, 0);
}

TEST_F(Ruts, ErodeReadEachTimeScalesTheDepth)
{
    // Tile depth 2 and erode 50 dig as deep as the defaults at erode 100.
    t->erosion[0].depth = 2;
    runtime_settings.erode = 50;
    push_mark(100, 100, 200, 0);
    rut_deform_terrain(r);
    EXPECT_NEAR(h(100, 100), 10 - dig * (1 - falloff(2, 4)), 1e-5);
    // erode 0 makes the deformation calls change nothing.
    runtime_settings.erode = 0;
    const float before = h(100, 100);
    push_mark(100, 100, 200, 0);
    rut_deform_terrain(r);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(h(100, 100), before);
}

}  // namespace
