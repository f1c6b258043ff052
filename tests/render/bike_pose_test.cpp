// Posing the rider without GL: the two-bone joint, the skeleton reaching the
// shoulders, grips, hips and feet, its frames staying orthonormal in every
// pose (degenerate ones too), the lean-back and the head's rise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/bike.h"
#include "sim/feet.h"
#include "support/sim_fixtures.h"

using namespace fixtures;

namespace {

float dist(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The cases go from an easy bend to the edges of what the segments can span. In the second the end
// is 1.90 from the root, just under 0.95 * (0.9 + 1.15) = 1.9475.
TEST(TwoBone, JointWithinReachBeyondAndTooNear)
{
    const float root[3] = {1, 2, 3};
    const float pole[3] = {1, 0, 3};  // below the root
    struct {
        float end[3];
        float L1, L2;
    } reach[] = {
        {{1.5f, 2.2f, 2.0f}, 0.9f, 1.15f},  {{2.9f, 2.f, 3.1f}, 0.9f, 1.15f}, {{1, 2, 0.6f}, 1.328f, 1.701f},
        {{0.2f, 2.5f, 3.3f}, 1.0f, 1.0f},   {{1, 2.3f, 3}, 1.0f, 1.2f},
    };
    // In the last case end and pole both lie on the vertical through the root, so the pole gives
    // no sideways direction. The lengths alone still put the joint below: (1 - 1.44 + 0.09) / (2 *
    // 0.3) = -0.58 along the limb, a height of about 1.42.
    for (const auto& c : reach) {
        float j[3];
        bike_draw_two_bone(j, root, c.L1, c.end, c.L2, pole);
        EXPECT_NEAR(dist(j, root), c.L1, 1e-5);
        EXPECT_NEAR(dist(j, c.end), c.L2, 1e-5);
        EXPECT_LT(j[1], 2.0f);  // the pole's side
    }
    // Beyond 0.95 of the length: the joint of an end at 0.95 along the same line.
    const float far[3] = {1 + 3, 2, 3 + 4};  // 5 ft away
    const float L = 0.95f * (0.9f + 1.15f);
    // The offset (3, 0, 4) has length 5, so scaling it by L / 5 keeps the direction and leaves an
    // end 1.9475 away. Equal joints for both ends show that distance past the limit changes
    // nothing.
    const float near_end[3] = {1 + 3 * L / 5, 2, 3 + 4 * L / 5};
    float j[3], k[3];
    bike_draw_two_bone(j, root, 0.9f, far, 1.15f, pole);
    bike_draw_two_bone(k, root, 0.9f, near_end, 1.15f, pole);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(j[i], k[i], 1e-5);
    // Nearer than the difference of the segments, on the root, pole along the limb.
    const float inside[3] = {1.1f, 2, 3}, on_root[3] = {1, 2, 3}, along[3] = {1, 5, 3};
    const float pole_along[3] = {1, 9, 3};
    // The cases pair up by index: too near with a usable pole, zero length with a usable pole,
    // pole in line with the limb, and finally end and pole both on the root, where no direction is
    // given at all.
    const float* ends[] = {inside, on_root, along, on_root};
    const float* poles[] = {pole, pole, pole_along, on_root};
    for (int c = 0; c < 4; c++) {
        bike_draw_two_bone(j, root, 1.328f, ends[c], 1.701f, poles[c]);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(j[i])) << "case " << c;
        // Only the first segment is checked. An end 0.1 from the root cannot be met by lengths
        // that differ by 0.373, so the second segment has to miss it.
        EXPECT_NEAR(dist(j, root), 1.328f, 1e-5) << "case " << c;
    }
}

// Fixture that builds a bike in the open world, runs the drawing code's posing functions on it and
// compares the bones with the rider's attachment points. Tests call make first, change bodies or
// rider fields next, and then call check or a single posing function. The rider pointer is
// borrowed from the bike member, so it is valid only until the next make replaces that bike.
struct Pose : world_test {
    test_bike bike;
    rider* r = nullptr;
    float offset[3] = {60, 3, 70};

    void make(const dMatrix3 rotation)
    {
        fill_flat(3);
        bike = make_bike(rotation, offset);
        r = bike.r.get();
    }
    // Takes a point in a body's own coordinates to the world through the physics body's current
    // position and rotation, so a result is out of date once a test moves that body.
    void world(dBodyID b, const float p[3], float out[3])
    {
        dVector3 w;
        dBodyGetRelPointPos(b, p[0], p[1], p[2], w);
        for (int i = 0; i < 3; i++) out[i] = (float)w[i];
    }
    // Where bone `bone` takes the rest point p of the body model.
    void skin(const rider_pose& pose, int bone, const float p[3], float out[3])
    {
        // The rest position is the pivot: p equal to it lands exactly on the bone's posed
        // position, and other points add their offset along the frame's axes. Each axis is three
        // consecutive floats: X at 0, Y at 3, Z at 6.
        const float* c = r->bike.rest_pose[bone];
        const float* f = pose.frames[bone];
        for (int a = 0; a < 3; a++)
            out[a] = pose.positions[bone][a] + f[a] * (p[0] - c[0]) + f[3 + a] * (p[1] - c[1]) + f[6 + a] * (p[2] - c[2]);
    }
    // Takes the axes one after another in f. The dot products catch stretched or skewed axes but
    // would pass a mirrored frame, which is why the cross product is compared as well.
    static void expect_frame(const float* f, const char* what)
    {
        for (int i = 0; i < 9; i++) ASSERT_TRUE(std::isfinite(f[i])) << what;
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) {
                const float d = f[3 * a] * f[3 * b] + f[3 * a + 1] * f[3 * b + 1] + f[3 * a + 2] * f[3 * b + 2];
                EXPECT_NEAR(d, a == b ? 1 : 0, 1e-4) << what << " axes " << a << " " << b;
            }
        // Right-handed: X x Y = Z.
        const float z[3] = {f[1] * f[5] - f[2] * f[4], f[2] * f[3] - f[0] * f[5], f[0] * f[4] - f[1] * f[3]};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(z[i], f[6 + i], 1e-4) << what;
    }
    // Poses the rider and checks every frame, and where the limbs are within
    // reach that the skeleton lands on the shoulders, grips, hips and feet.
    void check(const char* what)
    {
        // The lean comes first because the other posing calls all take the body frame it fills.
        // Arms, legs and torso then fill one shared pose between them, and the loop below expects
        // a valid frame for every bone.
        rider_pose_frame body;
        bike_draw_lean(r, &body);
        rider_pose pose;
        bike_draw_arms(r, &body, &pose);
        bike_draw_legs(r, &body, &pose);
        bike_draw_torso(r, &body, &pose);
        for (int b = 0; b < rider_pose_bones; b++) expect_frame(pose.frames[b], what);
        float head[3], head_frame[9];
        bike_draw_head_frame(r, &body, head, head_frame);
        // The head frame is row-major with the axes as columns.
        const float axes[9] = {head_frame[0], head_frame[3], head_frame[6], head_frame[1], head_frame[4],
                               head_frame[7], head_frame[2], head_frame[5], head_frame[8]};
        expect_frame(axes, what);
        for (int i = 0; i < 3; i++) ASSERT_TRUE(std::isfinite(head[i])) << what;

        // The posed body frame as a stand-in rider body for the target points.
        auto at = [&](const float p[3], float out[3]) {
            // The posed rotation is packed three to a row, unlike the physics library's matrices,
            // which have four.
            for (int a = 0; a < 3; a++)
                out[a] = (float)(body.position[a] + body.rotation[3 * a] * p[0] + body.rotation[3 * a + 1] * p[1] +
                                 body.rotation[3 * a + 2] * p[2]);
        };
        const bike_type& k = r->bike;
        float feet[2][3];
        rider_foot_points(r, feet[0], nullptr, feet[1], nullptr);
        for (int side = 0; side < 2; side++) {
            float shoulder[3], grip[3], hip[3], got[3];
            at(k.pose_shoulders[side], shoulder);
            // The grips turn with the fork and so come from its body, while shoulders and hips
            // follow the leaned body frame.
            world(r->fork_upper_body, k.pose_grips[side], grip);
            at(k.pose_hips[side], hip);
            const float sign = side == 0 ? -1.0f : 1.0f;
            const float L1 = k.pose_arm_lengths[0], L2 = k.pose_arm_lengths[1];
            const float arm = dist(shoulder, grip);
            // Outside this range the segments cannot both keep their length and meet the target,
            // so only the frame checks apply. With lengths 0.9 and 1.15 the range would be 0.25 to
            // 1.9475.
            if (arm < 0.95f * (L1 + L2) && arm > std::fabs(L1 - L2)) {
                skin(pose, 2 + side, k.rest_pose[2 + side], got);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], shoulder[i], 1e-4) << what;
                skin(pose, 2 + side, k.rest_pose[side], got);  // rest elbow onto the posed elbow
                for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], pose.positions[side][i], 1e-4) << what;
                // At rest the forearm points straight out sideways, to -x for side 0 and +x for
                // side 1, so the hand is one forearm length from the elbow along x. The shin below
                // hangs straight down instead.
                const float hand[3] = {k.rest_pose[side][0] + sign * L2, k.rest_pose[side][1], k.rest_pose[side][2]};
                skin(pose, side, hand, got);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], grip[i], 1e-4) << what << " grip " << side;
            }
            const float T1 = k.pose_leg_lengths[0], T2 = k.pose_leg_lengths[1];
            const float leg = dist(hip, feet[side]);
            if (leg < 0.95f * (T1 + T2) && leg > std::fabs(T1 - T2)) {
                skin(pose, 6 + side, k.rest_pose[6 + side], got);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], hip[i], 1e-4) << what;
                // The thigh must carry the rest knee to where the shin bone starts, or the leg
                // would come apart at the joint.
                skin(pose, 6 + side, k.rest_pose[4 + side], got);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], pose.positions[4 + side][i], 1e-4) << what;
                const float foot[3] = {k.rest_pose[4 + side][0], k.rest_pose[4 + side][1] - T2,
                                       k.rest_pose[4 + side][2]};
                skin(pose, 4 + side, foot, got);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], feet[side][i], 1e-4) << what << " foot " << side;
            }
            // The torso bone carries the rest shoulders onto the posed ones.
            const float rest_shoulder[3] = {sign * 0.556f, 0.875f, 0.01f};
            // This holds whatever the reach of the limbs, so it is checked in every pose. The rest
            // shoulder is given to three decimals, and the tolerance is ten times wider than for
            // the limbs.
            skin(pose, 8, rest_shoulder, got);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], shoulder[i], 1e-3) << what;
        }
    }
};

TEST_F(Pose, SkeletonReachesItsTargetsInEveryPose)
{
    // The fixed seed repeats the same poses on each run of a build, so a failing case number can
    // be run again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-1, 1);
    dMatrix3 rotation;
    for (int c = 0; c < 24; c++) {
        SCOPED_TRACE(c);
        const int kind = c % 4;  // upright, leaning, dabbing, crashed
        // The crash axis has a z part of at least 0.5, so it can never be the zero vector, and the
        // angle reaches slightly past half a turn either way. The other kinds only roll about z,
        // by up to 0.6 radians.
        if (kind == 3)
            rotation_about(rotation, any(random), any(random), any(random) + 1.5f, 3.2f * any(random));
        else
            rotation_about(rotation, 0, 0, 1, kind == 0 ? 0 : 0.6f * any(random));
        make(rotation);
        dBodySetLinearVel(r->rider_body, 40 * any(random), 5 * any(random), 40 * any(random));
        dBodySetLinearVel(r->frame_body, 20 * any(random), 0, 20 * any(random));
        r->throttle = (any(random) + 1) / 2;
        if (kind == 2) r->dab_level = (any(random) + 1) / 2;
        if (kind == 3) {
            // Gives a timer from 100 to about 700. The tether points fall within 3 ft of the bike
            // on each axis, so the feet may be in or out of reach.
            r->crash_timer = 100 + (int)(300 * (any(random) + 1));
            for (int i = 0; i < 3; i++) {
                r->tether_a_pos[i] = offset[i] + 3 * any(random);
                r->tether_b_pos[i] = offset[i] + 3 * any(random);
            }
        }
        const char* names[] = {"upright", "leaning", "dabbing", "crashed"};
        check(names[kind]);
        // Each case gets a fresh world. Reopening after the last one too means the test ends with
        // a world open, as it began.
        sim_world_close();
        ASSERT_EQ(sim_world_open(), 1);
    }
}

TEST_F(Pose, DegenerateLimbsAndHeadStayFinite)
{
    dMatrix3 rotation;
    // Pitched up so that the body's z axis is vertical: standing still the air
    // stream has no horizontal part.
    const dMatrix3 pitched = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0};  // z axis straight up, exactly
    make(pitched);
    // The grips well away, so that no lean-back tilts the body's axes.
    const dReal* fork = dBodyGetPosition(r->fork_upper_body);
    dBodySetPosition(r->fork_upper_body, fork[0], fork[1] - 3, fork[2]);
    check("pitched up");
    // Feet at the hips (the crash tethers there), the grips on the shoulders.
    rotation_about(rotation, 0, 1, 0, 0);
    sim_world_close();
    ASSERT_EQ(sim_world_open(), 1);
    make(rotation);
    r->crash_timer = 300;
    world(r->rider_body, r->bike.pose_hips[0], r->tether_a_pos);
    world(r->rider_body, r->bike.pose_hips[1], r->tether_b_pos);
    float shoulder[3], grip[3];
    world(r->rider_body, r->bike.pose_shoulders[0], shoulder);
    // Shoulder and grip are both measured before the fork moves, and their difference is then the
    // shift that brings side 0's grip onto its shoulder. The shoulder is that of the physics body,
    // before any lean.
    world(r->fork_upper_body, r->bike.pose_grips[0], grip);
    const dReal* p = dBodyGetPosition(r->fork_upper_body);
    dBodySetPosition(r->fork_upper_body, p[0] + shoulder[0] - grip[0], p[1] + shoulder[1] - grip[1],
                     p[2] + shoulder[2] - grip[2]);
    check("ends on roots");
}

// The torso bone's axes for the rider as it stands.
void torso_axes(const rider* r, float Y[3], float hip[3], rider_pose_frame* body)
{
    // Only the torso is posed here, so bone 8 is the only part of the pose that may be read. The
    // hip is worked out from the leaned body, which lets the caller see whether the lean moved it.
    bike_draw_lean(r, body);
    rider_pose pose;
    bike_draw_torso(r, body, &pose);
    for (int i = 0; i < 3; i++) Y[i] = pose.frames[8][3 + i];
    for (int i = 0; i < 3; i++)
        hip[i] = (float)(body->position[i] + body->rotation[3 * i] * r->bike.pose_hips[0][0] +
                         body->rotation[3 * i + 1] * r->bike.pose_hips[0][1] +
                         body->rotation[3 * i + 2] * r->bike.pose_hips[0][2]);
}

TEST_F(Pose, LeanBackByShoulderToGripDistance)
{
    dMatrix3 rotation;
    rotation_about(rotation, 0.3f, 1, 0.2f, 0.8f);
    make(rotation);
    const bike_type& k = r->bike;
    // The centre-plane points the lean measures.
    const float s_local[3] = {0, k.pose_shoulders[0][1], k.pose_shoulders[0][2]};
    const float g_local[3] = {0, k.pose_grips[0][1], k.pose_grips[0][2]};
    float spine_Y[3];  // the unleaned torso direction
    {
        // The direction from hip to shoulder in the centre plane, turned into the world as a
        // vector so that the body's position does not enter. It must be taken from the physics
        // body, as the leaned one is what it is compared with.
        const float sc[3] = {0, k.pose_shoulders[0][1] - k.pose_hips[0][1], k.pose_shoulders[0][2] - k.pose_hips[0][2]};
        dVector3 v;
        dBodyVectorToWorld(r->rider_body, sc[0], sc[1], sc[2], v);
        const float n = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; i++) spine_Y[i] = (float)v[i] / n;
    }
    dVector3 X;
    dBodyVectorToWorld(r->rider_body, 1, 0, 0, X);
    float hip0[3];
    world(r->rider_body, k.pose_hips[0], hip0);
    // Puts the grip's centre point `d` ft from the shoulder's, along the body's z.
    auto grips_at = [&](float d) {
        float s[3], g[3];
        world(r->rider_body, s_local, s);
        world(r->fork_upper_body, g_local, g);
        dVector3 z;
        // The negative z is the body's forward side, so the grips go in front of the shoulders.
        // Both points are measured again on each call, so distances do not add up between calls.
        dBodyVectorToWorld(r->rider_body, 0, 0, -1, z);
        const dReal* p = dBodyGetPosition(r->fork_upper_body);
        dBodySetPosition(r->fork_upper_body, p[0] + s[0] + d * z[0] - g[0], p[1] + s[1] + d * z[1] - g[1],
                         p[2] + s[2] + d * z[2] - g[2]);
    };
    // Just past 1.25 ft, and well past it, there is no lean: the posed body must equal the physics
    // body exactly, not merely closely.
    for (float d : {1.2501f, 2.0f}) {
        grips_at(d);
        rider_pose_frame body;
        bike_draw_lean(r, &body);
        const dReal* p = dBodyGetPosition(r->rider_body);
        const dReal* R = dBodyGetRotation(r->rider_body);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(body.position[i], p[i]) << d;
            for (int j = 0; j < 3; j++) EXPECT_EQ(body.rotation[3 * i + j], R[4 * i + j]) << d;
        }
    }
    // Both distances expect the same angle, atan 0.375 or about 20.6 degrees, so the lean grows no
    // further below 0.25 ft. The hip staying put shows that the body turns about it.
    for (float d : {0.25f, 0.1f}) {
        grips_at(d);
        float Y[3], hip[3];
        rider_pose_frame body;
        torso_axes(r, Y, hip, &body);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(hip[i], hip0[i], 1e-5) << d;
        // Turned back (toward +z) by atan 0.375 about the body's x axis.
        const float c = Y[0] * spine_Y[0] + Y[1] * spine_Y[1] + Y[2] * spine_Y[2];
        // Rounding can lift the dot product of two unit vectors just above 1, where acos gives
        // NaN, so it is capped.
        EXPECT_NEAR(std::acos(std::fmin(c, 1.0f)), std::atan(0.375f), 1e-4) << d;
        const float axis[3] = {spine_Y[1] * Y[2] - spine_Y[2] * Y[1], spine_Y[2] * Y[0] - spine_Y[0] * Y[2],
                               spine_Y[0] * Y[1] - spine_Y[1] * Y[0]};
        const float along = (axis[0] * (float)X[0] + axis[1] * (float)X[1] + axis[2] * (float)X[2]) /
                            std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // The absolute value accepts a turn either way about the x axis; the comparison along z
        // below settles that it goes backwards.
        EXPECT_NEAR(std::fabs(along), 1.0f, 1e-4) << d;
        dVector3 z;
        dBodyVectorToWorld(r->rider_body, 0, 0, 1, z);
        EXPECT_GT(Y[0] * z[0] + Y[1] * z[1] + Y[2] * z[2], spine_Y[0] * z[0] + spine_Y[1] * z[1] + spine_Y[2] * z[2]);
    }
}

TEST_F(Pose, HeadRisesLessWithSpeed)
{
    dMatrix3 rotation;
    rotation_about(rotation, 0, 1, 0, 0.7f);
    make(rotation);
    rider_pose_frame body;
    bike_draw_lean(r, &body);
    dVector3 forward;
    dBodyVectorToWorld(r->rider_body, 0, 0, -1, forward);
    struct {
        // The rise falls from 30.7 degrees at rest to 14.04 at speed 59 and stays there however
        // fast the rider goes.
        float speed, degrees;
    } cases[] = {{0, 30.7f}, {59, 14.04f}, {150, 14.04f}, {400, 14.04f}};
    for (const auto& c : cases) {
        dBodySetLinearVel(r->rider_body, c.speed * forward[0], 0, c.speed * forward[2]);
        float U[3];
        bike_draw_head_stream(r, &body, U);
        // The angle above the horizontal, which does not depend on the length of U. An upward part
        // a quarter of the horizontal one gives 14.04 degrees.
        const float up = std::atan2(U[1], std::sqrt(U[0] * U[0] + U[2] * U[2])) * 180 / 3.14159265f;
        EXPECT_NEAR(up, c.degrees, 0.3f) << c.speed;
    }
}

}  // namespace
