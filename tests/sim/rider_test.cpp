// The rider record's API: clamps of every setter, the gearbox, sprockets, fork
// and shock settings, mass distribution, flags, personalities, the speed and
// gate getters and the finish test.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "resources/mathlib.h"
#include "robots/autopilot.h"
#include "robots/robot.h"
#include "shell/race.h"
#include "sim/rider.h"
#include "support/testutil.h"
#include "track/gates.h"

namespace {

// A rider record with its bike copy and nothing in the world.
std::unique_ptr<rider> make_rider(const char* bike = "crf450(2013)")
{
    // The record gets its own copy of the bike, so a test can edit r->bike without changing the
    // shared bike table.
    std::unique_ptr<rider> r(new rider());
    const bike_type* type = bike_type_lookup(bike);
    EXPECT_NE(type, nullptr) << bike;
    // An unknown name has already failed the expectation above; skipping the copy avoids reading
    // through a null pointer.
    if (type) r->bike = *type;
    return r;
}

// A gate log of the given ticks.
void fill_log(rider* r, const std::vector<int32_t>& ticks)
{
    // The element size given here is what each append copies from the address it gets, so the loop
    // variable must stay an int32_t. The tests free the log themselves once they are done with it.
    grow_array_init(&r->gate_log, sizeof(int32_t));
    for (int32_t t : ticks) grow_array_append(&r->gate_log, &t);
}

}  // namespace

// Drives every row of the table through the same eight inputs. For steer, with range -1 to 1, the
// inputs -2, 2, 0, -1, 1, minus infinity, infinity and NaN must store -1, 1, 0, -1, 1, -1, 1 and
// -1.
TEST(RiderSetters, EveryRangedSetterClamps)
{
    struct setter {
        const char* name;
        void (*set)(rider*, float);
        // A pointer to member lets one loop read back whichever field the setter writes.
        float rider::*field;
        float lo, hi;
    };
    const setter setters[] = {
        {"throttle", rider_set_throttle, &rider::throttle, 0, 1},
        {"clutch", rider_set_clutch, &rider::clutch, 0, 1},
        {"front_brake", rider_set_front_brake_input, &rider::front_brake, 0, 1},
        {"rear_brake", rider_set_rear_brake_input, &rider::rear_brake, 0, 1},
        {"steer", rider_set_steer, &rider::steer, -1, 1},
        {"dab", rider_set_dab, &rider::dab, 0, 1},
        {"back_up", rider_set_back_up, &rider::back_up, 0, 1},
        {"lean", rider_set_lean, &rider::lean, -1, 1},
        {"roll_damping", rider_set_roll_damping, &rider::roll_damping, 0, 100},
        {"leveling", rider_set_leveling, &rider::leveling, 0, 100},
        {"roll_limit_factor", rider_set_roll_limit_factor, &rider::roll_limit_factor, 0, 64},
        {"roll_limit_angle", rider_set_roll_limit_angle, &rider::roll_limit_angle, 0, pi_f},
        {"steering_damping", rider_set_steering_damping, &rider::steering_damping, 0, 100},
        {"steering_strength", rider_set_steering_strength, &rider::steering_strength, 0, 100},
        {"max_steering_force", rider_set_max_steering_force, &rider::max_steering_force, 0, 1000},
        {"direct_steering", rider_set_direct_steering, &rider::direct_steering, 0, 1},
        {"slow_damping_speed", rider_set_slow_damping_speed, &rider::slow_damping_speed, 0, 100},
        {"slow_damping_factor", rider_set_slow_damping_factor, &rider::slow_damping_factor, 1, 10},
        {"land_damping_falloff", rider_set_land_damping_falloff, &rider::land_damping_falloff, 0, 0.5f},
        {"land_damping_factor", rider_set_land_damping_factor, &rider::land_damping_factor, 1, 3},
        {"auto_clutch_rpms", rider_set_auto_clutch_rpms, &rider::auto_clutch_rpms, 0, 5000},
        {"brake_torque", rider_set_brake_torque, &rider::brake_torque, 0, 500},
        {"rear_brake_torque", rider_set_rear_brake_torque, &rider::rear_brake_torque, 0, 500},
        {"max_dab_speed", rider_set_max_dab_speed, &rider::max_dab_speed, 7, 100},
        {"full_lock_speed", rider_set_full_lock_speed, &rider::full_lock_speed, 1, 100},
        {"restricted_lock_speed", rider_set_restricted_lock_speed, &rider::restricted_lock_speed, 1, 100},
        {"restricted_lock", rider_set_restricted_lock, &rider::restricted_lock, 0, pi_f / 4},
    };
    auto r = make_rider();
    for (const setter& s : setters) {
        SCOPED_TRACE(s.name);
        // The midpoint lies inside the range and must be stored unchanged: 53.5 for max_dab_speed,
        // whose range is 7 to 100.
        float mid = (s.lo + s.hi) / 2;
        // NaN compares false with every bound, so a clamp written the wrong way round would let it
        // through. EXPECT_EQ would catch that, because a stored NaN is not equal to anything.
        const float inputs[] = {s.lo - 1, s.hi + 1, mid, s.lo, s.hi, -INFINITY, INFINITY, NAN};
        const float wants[] = {s.lo, s.hi, mid, s.lo, s.hi, s.lo, s.hi, s.lo};  // NaN stores lo
        for (int k = 0; k < 8; k++) {
            s.set(r.get(), inputs[k]);
            EXPECT_EQ(r.get()->*s.field, wants[k]) << inputs[k];
        }
    }
    // The two-value seat setters clamp each value on its own.
    rider_set_rider_springs(r.get(), -1, 0.25f);
    EXPECT_EQ(r->rider_yspring, 0.0f);
    EXPECT_EQ(r->rider_zspring, 0.25f);
    rider_set_rider_damping(r.get(), 0.75f, 9);
    EXPECT_EQ(r->rider_ydamping, 0.75f);
    EXPECT_EQ(r->rider_zdamping, 1.0f);

    // This range does not start at zero, so a small positive speed is raised to 7 instead of being
    // kept.
    rider_set_max_dab_speed(r.get(), 3);
    EXPECT_EQ(r->max_dab_speed, 7.0f);
    rider_set_max_dab_speed(r.get(), 250);
    EXPECT_EQ(r->max_dab_speed, 100.0f);
    // One radian is above the limit of a quarter of pi, about 0.785.
    rider_set_restricted_lock(r.get(), 1.0f);
    EXPECT_FLOAT_EQ(r->restricted_lock, pi_f / 4);
}

// Sets each control during a crash and again after it. Throttle, dab, back_up and lean must read 0
// while crash_timer runs, whereas the clutch, brakes and steer keep taking their input.
TEST(RiderSetters, CrashZeroesOnlyTheCrashAwareControls)
{
    struct control {
        void (*set)(rider*, float);
        float rider::*field;
        // True where the setter must store 0 during a crash, whatever the input.
        bool crash_aware;
    };
    const control controls[] = {
        {rider_set_throttle, &rider::throttle, true},       {rider_set_dab, &rider::dab, true},
        {rider_set_back_up, &rider::back_up, true},         {rider_set_lean, &rider::lean, true},
        {rider_set_clutch, &rider::clutch, false},          {rider_set_front_brake_input, &rider::front_brake, false},
        {rider_set_rear_brake_input, &rider::rear_brake, false}, {rider_set_steer, &rider::steer, false},
    };
    auto r = make_rider();
    for (const control& c : controls) {
        r->crash_timer = 40;
        c.set(r.get(), 0.7f);
        EXPECT_EQ(r.get()->*c.field, c.crash_aware ? 0.0f : 0.7f);
        c.set(r.get(), -3.0f);  // still clamped while crashed
        // The bound of -1 is the lowest limit in the table, that of steer and lean. The other
        // ranges start at 0, so for them this check is looser than the clamp itself.
        EXPECT_GE(r.get()->*c.field, -1.0f);
        // Clearing the timer must be enough to bring the control back; no other reset is made
        // before the same 0.7 is stored.
        r->crash_timer = 0;
        c.set(r.get(), 0.7f);
        EXPECT_EQ(r.get()->*c.field, 0.7f);
    }
}

// Replays a list of shift inputs and records the gear after each, since a shift depends on the
// input before it as well as the current one. In the last case 1 shifts from 2 to 3, 2 is ignored,
// the next 1 still counts as held, -2 is ignored, 0 releases it and the final 1 shifts to 4.
TEST(RiderGearbox, ShiftSequences)
{
    struct shift_case {
        const char* bike;
        // Gears count from 0, so 0 is first gear, 4 is fifth and 5 is sixth.
        int start_gear;
        std::vector<int> inputs;
        std::vector<int> gears;  // gear after each input
    };
    const shift_case cases[] = {
        // A held input shifts once; it must return to 0 (or reverse) first.
        {"crf450(2013)", 0, {1, 1}, {1, 1}},
        {"crf450(2013)", 0, {1, 0, 1}, {1, 1, 2}},
        {"crf450(2013)", 0, {1, -1, 1}, {1, 0, 1}},
        // Below first gear stays in first; its input still arms the next up.
        {"crf450(2013)", 0, {-1, 1}, {0, 1}},
        // Five gears: up from fifth stays in fifth.
        {"crf450(2013)", 3, {1, 0, 1, 0, 1}, {4, 4, 4, 4, 4}},
        // Six gears: up to sixth, no further.
        {"kx125", 3, {1, 0, 1, 0, 1}, {4, 4, 5, 5, 5}},
        {"kx125", 5, {-1, -1, 0, -1}, {4, 4, 4, 3}},
        // Inputs beyond -1..1 change nothing, and do not re-arm.
        {"crf450(2013)", 2, {1, 2, 1, -2, 0, 1}, {3, 3, 3, 3, 3, 4}},
    };
    for (const shift_case& c : cases) {
        // Each case needs a fresh rider, because last_shift would otherwise carry the previous
        // case's final input into this one.
        auto r = make_rider(c.bike);
        // Written directly, so the sequence starts without any shift input having been taken in.
        r->gear = c.start_gear;
        std::vector<int> got;
        for (int in : c.inputs) {
            rider_shift_gear(r.get(), in);
            got.push_back(rider_get_gear(r.get()));
        }
        EXPECT_EQ(got, c.gears) << c.bike << " from " << c.start_gear;
    }

    // A crashed rider neither shifts nor takes in the input.
    auto r = make_rider();
    r->gear = 2;
    r->crash_timer = 10;
    rider_shift_gear(r.get(), 1);
    EXPECT_EQ(r->gear, 2);
    // Had the crashed call stored 1 here, the same input after the crash would look held and the
    // gear would stay at 2.
    EXPECT_EQ(r->last_shift, 0);
    r->crash_timer = 0;
    rider_shift_gear(r.get(), 1);
    EXPECT_EQ(r->gear, 3);
}

// A request outside the gear table is brought into range first, then lowered until it meets a gear
// the bike has. On the kx125, 40 ends at 5 and -3 at 0; on the five-speed crf450(2013), 5 and 9
// both end at 4.
TEST(RiderGearbox, SetGearSettlesOnAPresentGear)
{
    struct set_case {
        const char* bike;
        int request;
        int gear;
    };
    const set_case cases[] = {
        {"crf450(2013)", 5, 4}, {"kx125", 5, 5},  {"crf450(2013)", 9, 4}, {"kx125", 40, 5},
        {"kx125", -3, 0},       {"kx125", 2, 2},  {"cr125", 5, 4},
    };
    for (const set_case& c : cases) {
        auto r = make_rider(c.bike);
        rider_set_gear(r.get(), c.request);
        EXPECT_EQ(r->gear, c.gear) << c.bike << " " << c.request;
    }
    // A ratio of 0 is a missing gear too; settling goes down past it.
    auto r = make_rider("kx125");
    // Entries 5 and 4 are negative and entry 3 is 0, so the request for 5 steps down three times
    // and stops at 2. Only this rider's copy of the ratios is changed.
    r->bike.gear_ratios[3] = 0;
    r->bike.gear_ratios[4] = -1;
    r->bike.gear_ratios[5] = -1;
    rider_set_gear(r.get(), 5);
    EXPECT_EQ(r->gear, 2);
}

// The final ratio is rear teeth over front teeth, worked out after each adjustment is clamped,
// added to the stock count and floored. With 12 and 55 teeth, adjustments of -0.5 and 1.5 give
// 11.5 and 56.5, floored to 11 and 56.
TEST(RiderSetup, Sprockets)
{
    struct sprocket_case {
        float front_teeth, rear_teeth;  // the bike's stock sprockets
        float front_adjust, rear_adjust;
        float ratio;
    };
    // The minimum of 3 teeth applies after the adjustment: 4 - 2 leaves 2, which is raised to 3,
    // while 5 - 2 is already 3, so the ratio is 1.
    const sprocket_case cases[] = {
        {12, 55, -2, 0, 55.0f / 10},      {12, 55, 2.7f, -2.9f, 53.0f / 14},  // adjustments clamp to +-2
        {12, 55, 0.5f, 0.99f, 55.0f / 12}, {12, 55, -0.5f, 1.5f, 56.0f / 11},  // teeth are floored
        {4, 5, -2, -2.5f, 3.0f / 3},      {13, 48, NAN, 0, 48.0f / 11},       // raised to 3; NaN as -2
    };
    for (const sprocket_case& c : cases) {
        auto r = make_rider("rs50cr");
        // The stock teeth are overwritten for each case, so the result does not depend on the bike
        // chosen above.
        r->bike.front_sprocket = c.front_teeth;
        r->bike.rear_sprocket = c.rear_teeth;
        rider_set_sprockets(r.get(), c.front_adjust, c.rear_adjust);
        EXPECT_FLOAT_EQ(r->final_ratio, c.ratio) << c.front_adjust << " " << c.rear_adjust;
    }
}

// Damping arguments are multipliers clamped to 0.5 to 2, while spring, preload and oil level are
// positions from 0 to 1 between two end values. The expected numbers are written out so that a
// change in either the clamps or the bike's figures shows up.
TEST(RiderSetup, ForkAndShock)
{
    auto r = make_rider("crf450(2013)");
    // Four of the five arguments are out of range: 3 becomes 2, 0.2 becomes 0.5, -1 becomes 0 and
    // 2 becomes 1. The oil level of 0.5 is in range and lands halfway between 5/12 and 1/4.
    rider_set_fork(r.get(), 3, 0.2f, -1, 2, 0.5f);
    EXPECT_FLOAT_EQ(r->fork_compression, 2 * 60.0f);
    EXPECT_FLOAT_EQ(r->fork_rebound, 0.5f * 32);
    EXPECT_FLOAT_EQ(r->fork_spring, 376.3026f);
    EXPECT_FLOAT_EQ(r->fork_preload, 1.0f / 12);
    EXPECT_FLOAT_EQ(r->fork_oil_level, (5.0f / 12 + 0.25f) / 2);
    // Here the arguments are in range, so the results scale directly: rebound is 1.5 * 32 = 48. An
    // oil level of 1 gives the smaller end value, 0.25, so this setting runs downwards.
    rider_set_fork(r.get(), 1, 1.5f, 0.5f, 0.5f, 1);
    EXPECT_FLOAT_EQ(r->fork_compression, 60.0f);
    EXPECT_FLOAT_EQ(r->fork_rebound, 48.0f);
    EXPECT_FLOAT_EQ(r->fork_spring, (376.3026f + 913.8778f) / 2);
    EXPECT_FLOAT_EQ(r->fork_preload, 1.0f / 24);
    EXPECT_FLOAT_EQ(r->fork_oil_level, 0.25f);

    // Each argument is out of range, two below and two above, so the results are the ends of each
    // range: 400, 1300, the stiffest spring and no preload.
    rider_set_shock(r.get(), 0.1f, 5, 2, -1);
    EXPECT_FLOAT_EQ(r->shock_compression, 0.5f * 800);
    EXPECT_FLOAT_EQ(r->shock_rebound, 2 * 650.0f);
    EXPECT_FLOAT_EQ(r->shock_spring, 5174.161f);
    EXPECT_FLOAT_EQ(r->shock_preload, 0.0f);
    // Compression is 1.25 * 800 = 1000, the spring sits a quarter of the way from soft to stiff,
    // and half preload is half of 0.0275.
    rider_set_shock(r.get(), 1.25f, 1, 0.25f, 0.5f);
    EXPECT_FLOAT_EQ(r->shock_compression, 1000.0f);
    EXPECT_FLOAT_EQ(r->shock_rebound, 650.0f);
    EXPECT_FLOAT_EQ(r->shock_spring, 2486.285f + 0.25f * (5174.161f - 2486.285f));
    EXPECT_FLOAT_EQ(r->shock_preload, 0.01375f);

    // The values come from the rider's own copy of its bike.
    auto small = make_rider("rs50cr");
    // A spring setting of 0 selects the soft end and a preload of 1 the full travel, so both come
    // straight from this bike's figures.
    rider_set_shock(small.get(), 1, 1, 0, 1);
    EXPECT_FLOAT_EQ(small->shock_rebound, 600.0f);
    EXPECT_FLOAT_EQ(small->shock_spring, 1814.316f);
    EXPECT_FLOAT_EQ(small->shock_preload, 0.0275f);
}

// The argument is the share of the rider's mass carried by the separate rider body; the rest is
// added to the frame. The share is clamped to 0.33 to 0.5, with NaN taken as 0.33, and the total
// must stay the same whatever the share.
TEST(RiderSetup, MassDistributionOnBodies)
{
    // ODE has to be initialised before a world or body is created, and closed only after the world
    // is destroyed.
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    auto r = make_rider("crf450(2013)");
    const bike_type& b = r->bike;

    rider_set_mass_distribution(r.get(), 0.4f);  // no bodies yet: nothing to set, no crash
    r->frame_body = dBodyCreate(world);
    r->rider_body = dBodyCreate(world);
    struct share_case {
        float x, used;
    };
    const share_case cases[] = {{0.1f, 0.33f}, {0.4f, 0.4f}, {0.9f, 0.5f}, {1.0f / 3, 1.0f / 3}, {NAN, 0.33f}};
    for (const share_case& c : cases) {
        SCOPED_TRACE(c.x);
        rider_set_mass_distribution(r.get(), c.x);
        dMass frame, seat;
        dBodyGetMass(r->frame_body, &frame);
        dBodyGetMass(r->rider_body, &seat);
        // With a share of 0.4 the frame carries its own mass plus 0.6 of the rider's.
        double frame_total = b.frame_mass + (1 - c.used) * b.rider_mass;
        EXPECT_NEAR(frame.mass, frame_total, 1e-5);
        EXPECT_NEAR(seat.mass, c.used * b.rider_mass, 1e-5);
        EXPECT_NEAR(frame.mass + seat.mass, b.frame_mass + b.rider_mass, 1e-5);
        // A box of the frame's sides and a sphere of radius 1.
        double sx = b.frame_size[0], sy = b.frame_size[1], sz = b.frame_size[2];
        // ODE stores the 3 by 3 inertia matrix in rows of four, so the diagonal is at indices 0, 5
        // and 10. Each entry of a solid box is m/12 times the sum of the squares of the two other
        // sides.
        EXPECT_NEAR(frame.I[0], frame_total / 12 * (sy * sy + sz * sz), 1e-5);
        EXPECT_NEAR(frame.I[5], frame_total / 12 * (sx * sx + sz * sz), 1e-5);
        EXPECT_NEAR(frame.I[10], frame_total / 12 * (sx * sx + sy * sy), 1e-5);
        // A solid sphere has inertia 2/5 * m * r * r about each axis, which is 0.4 * m for radius
        // 1.
        EXPECT_NEAR(seat.I[0], 0.4 * seat.mass, 1e-6);
        EXPECT_NEAR(seat.I[10], 0.4 * seat.mass, 1e-6);
        EXPECT_EQ(frame.c[0], 0.0);
    }
    // Destroying the world also destroys the two bodies created in it.
    dWorldDestroy(world);
    dCloseODE();
}

// Starts from 141, binary 10001101, which mixes set and clear bits so that both stray sets and
// stray clears change the result. Stop-wheelies occupies two bits worth 2 and 4: storing 0 clears
// the 4 and gives 137, and storing 1 then adds 2 for 139.
TEST(RiderFlags, EachSetterTouchesOnlyItsBits)
{
    struct flag_case {
        void (*set)(rider*, int);
        int value;
        uint8_t setup_flags, arcade_flags;  // after the call, from 141 and 0
    };
    // Values too wide for their field must not spill into the neighbours: stop-wheelies 7 acts as
    // 3, and auto-shift 3 sets only the bit worth 32, giving 173.
    const flag_case cases[] = {
        {rider_set_flag_bit0, 0, 140, 0},       {rider_set_flag_bit0, 2, 140, 0},  // only the low bit
        {rider_set_stop_wheelies, 3, 143, 0},   {rider_set_stop_wheelies, 7, 143, 0},
        {rider_set_stop_wheelies, 0, 137, 0},   {rider_set_stop_wheelies, 1, 139, 0},
        {rider_set_front_brake, 0, 133, 0},     {rider_set_rear_brake, 1, 157, 0},
        {rider_set_auto_shift, 3, 173, 0},      {rider_set_auto_dab, 1, 205, 0},
        {rider_set_auto_align, 0, 13, 0},       {rider_set_arcade, 1, 141, 1},
        {rider_set_arcade, 0, 141, 0},
    };
    for (const flag_case& c : cases) {
        // Each case starts from a new record, so arcade_flags does not keep the bit set by an
        // earlier row.
        auto r = make_rider();
        r->setup_flags = 141;
        c.set(r.get(), c.value);
        EXPECT_EQ(r->setup_flags, c.setup_flags) << c.value;
        EXPECT_EQ(r->arcade_flags, c.arcade_flags) << c.value;
    }
    auto r = make_rider();
    // With all bits set, storing 2 in the two-bit field must also clear its low bit, which turns
    // 0xff into 0xfd. The getters then show that the neighbouring flags survived.
    r->setup_flags = 0xff;
    r->arcade_flags = 1;
    rider_set_stop_wheelies(r.get(), 2);
    EXPECT_EQ(rider_get_stop_wheelies(r.get()), 2);
    EXPECT_EQ(rider_get_flag_bit0(r.get()), 1);
    EXPECT_EQ(rider_get_front_antilock(r.get()), 1);
    EXPECT_EQ(rider_get_rear_antilock(r.get()), 1);
    EXPECT_EQ(rider_get_auto_shift(r.get()), 1);
    EXPECT_EQ(rider_get_auto_dab(r.get()), 1);
    EXPECT_EQ(rider_get_arcade(r.get()), 1);
}

// Runs itself again in a child process, so that the log path is set in the environment from the
// start and both the printed results and the log can be read afterwards. Names that are not found,
// including one differing only in case, fall back to personality 1.
TEST(RiderPersonality, NamesAndTheFallback)
{
    if (testutil::in_child()) {
        const char* names[] = {"vosk", "quenol", "pell", "tester", "empty", "Vosk", "nobody", nullptr};
        for (const char* n : names) {
            // A new rider for each name keeps a personality chosen earlier from passing as the
            // fallback.
            auto r = make_rider();
            rider_set_autopilot_personality(r.get(), n);
            printf("%s=%d\n", n ? n : "(none)", robot_of(r.get())->personality);
        }
        // Closing the log here finishes the file before the parent reads it.
        vorl_log_close();
        return;
    }
    testutil::temp_dir dir;
    auto child = testutil::run_self("RiderPersonality.NamesAndTheFallback", {"VORL_LOGFILE=" + (dir / "log.txt")});
    ASSERT_EQ(child.exit_status, 0) << child.err;
    EXPECT_NE(child.out.find("vosk=1\nquenol=2\npell=3\ntester=4\nempty=1\nVosk=1\nnobody=1\n(none)=1\n"),
              std::string::npos)
        << child.out;
    // A null name is logged as an empty one, which is why the list below ends with an empty
    // string.
    std::string log = testutil::read_file(dir / "log.txt");
    for (const char* n : {"empty", "Vosk", "nobody", ""})
        EXPECT_NE(log.find("auto pilot personality '" + std::string(n) + "' not found\n"), std::string::npos) << n;
    // The personality 1 of vosk equals the fallback value, so only the absence of this message
    // proves that the name was really found.
    EXPECT_EQ(log.find("personality 'vosk'"), std::string::npos);
}

TEST(RiderGetters, GateTicksSpoiledAndNames)
{
    auto r = make_rider("kx125");
    // The result -1 covers a log without storage, an index outside the log and an entry stored as
    // -1; callers cannot tell these apart.
    EXPECT_EQ(rider_get_gate_tick(r.get(), 0), -1);  // no storage
    fill_log(r.get(), {100, -1, 300});
    // The log holds three entries, so 3 is the first index past its end.
    const int indices[] = {-1, 0, 1, 2, 3, 1000};
    const int ticks[] = {-1, 100, -1, 300, -1, -1};
    for (int k = 0; k < 6; k++) EXPECT_EQ(rider_get_gate_tick(r.get(), indices[k]), ticks[k]) << indices[k];
    grow_array_free(&r->gate_log);

    // The columns are spoiled, finished and the expected result. Any nonzero spoiled count reads
    // as 1, and a finished rider reads 0 even if spoiled.
    const int spoiled[][3] = {{0, 0, 0}, {1, 0, 1}, {5, 0, 1}, {1, 1, 0}, {0, 1, 0}};
    for (const auto& s : spoiled) {
        r->spoiled = s[0];
        r->finished = s[1];
        EXPECT_EQ(rider_get_spoiled(r.get()), s[2]);
    }

    EXPECT_STREQ(rider_get_bike_name(r.get()), "kx125");
    EXPECT_STREQ(rider_get_bike_class(r.get()), "125");
    EXPECT_EQ(rider_get_max_rpm(r.get()), 12750.0f);
    EXPECT_EQ(rider_get_rider_texture_name(r.get()), nullptr);  // no texture
}

// Speed is the velocity along the frame's own negative z axis, converted from feet per second: 10
// * 3600 / 5280 is 6.818182. Sideways and vertical motion must not add to it.
TEST(RiderGetters, SpeedAlongTheFrame)
{
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    auto r = make_rider();
    EXPECT_EQ(rider_get_speed_mph(r.get()), 0.0f);  // no frame body
    r->frame_body = dBodyCreate(world);
    struct speed_case {
        double heading;  // turn about y
        double vx, vy, vz;
        float mph;
    };
    // A quarter turn about y points the frame along negative x and a half turn along positive z,
    // so both turned cases still read as forward motion. In the last one the vertical 7 has no
    // effect.
    const speed_case cases[] = {
        {0, 0, 0, -10, 6.818182f},  {0, 0, 0, 22, -15.0f},  // rolling back reads negative
        {0, 5, -3, 0, 0.0f},        {pi_d / 2, -10, 0, 0, 6.818182f},
        {pi_d, 0, 7, 10, 6.818182f},
    };
    for (const speed_case& c : cases) {
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 1, 0, c.heading);
        dBodySetRotation(r->frame_body, R);
        dBodySetLinearVel(r->frame_body, c.vx, c.vy, c.vz);
        // The turned frames leave small rounding errors in the axis, so the comparison needs a
        // tolerance.
        EXPECT_NEAR(rider_get_speed_mph(r.get()), c.mph, 1e-4) << c.heading << " " << c.vx << " " << c.vz;
    }
    dWorldDestroy(world);
    dCloseODE();
}

// A rider finishes when the entry ending its last full lap is at or after the tick at which the
// leader reached the race's final entry. With 6 gates passed, only the first lap of 3 is complete,
// so entry 2 counts and the later 730 does not; with 7 passed, entry 6 counts.
TEST(RiderFinish, AgainstTheRaceOrder)
{
    // First lap 3 entries, later laps 4: with 2 laps the race ends at entry 6.
    struct finish_case {
        const char* what;
        int32_t final_lap;
        int32_t leader_gates;
        std::vector<int32_t> leader_log;
        int32_t rider_gates;
        std::vector<int32_t> rider_log;
        int expect;
    };
    // The final entry is 3 + (2 - 1) * 4 - 1 = 6, so 700 is the tick the riders are measured
    // against.
    const std::vector<int32_t> leader_done = {10, 20, 30, 40, 50, 60, 700};
    const finish_case cases[] = {
        {"leader not past the final entry", 2, 6, {10, 20, 30, 40, 50, 60}, 3, {1, 2, 800}, 0},
        {"leader's final tick missing", 2, 7, {10, 20, 30, 40, 50}, 3, {1, 2, 800}, 0},
        {"leader's final tick unknown", 2, 7, {10, 20, 30, 40, 50, 60, -1}, 3, {1, 2, 800}, 0},
        {"first lap completed after the leader finished", 2, 7, leader_done, 3, {1, 2, 710}, 1},
        {"first lap completed before", 2, 7, leader_done, 3, {1, 2, 690}, 0},
        {"completed exactly at the leader's tick", 2, 7, leader_done, 3, {1, 2, 700}, 1},
        {"mid-lap: the last full lap counts", 2, 7, leader_done, 6, {1, 2, 300, 710, 720, 730}, 0},
        {"second lap completed after", 2, 7, leader_done, 7, {1, 2, 300, 400, 500, 600, 705}, 1},
        {"inside the first lap: entry 0", 2, 7, leader_done, 2, {701, 702}, 1},
        {"inside the first lap, entry 0 early", 2, 7, leader_done, 2, {100, 702}, 0},
        {"rider's entry missing", 2, 7, leader_done, 7, {1, 2, 3}, 0},
        {"final lap not yet known", race_final_lap_unknown, 7, leader_done, 7, {1, 2, 3, 4, 5, 6, 900}, 0},
        {"race of lap 0: entry 0 ends it", 0, 1, {100}, 1, {150}, 1},
        {"race of lap 0, rider without gates", 0, 1, {100}, 0, {}, 0},
    };
    track_first_lap_length = 3;
    track_lap_length = 4;
    for (const finish_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto leader = make_rider();
        auto r = make_rider();
        fill_log(leader.get(), c.leader_log);
        fill_log(r.get(), c.rider_log);
        r->gates_passed = c.rider_gates;
        // The order names a slot, and the slot leads to the rider; using 7 instead of 0 shows that
        // the position in the order is not taken for the slot number.
        race_session.rider_slots[7] = leader.get();
        // The last value is left at 0, so the expected results hold only if the leader's tick is
        // read from its gate log.
        race_session.order[0] = {7, c.leader_gates, 0};
        race_session.order_count = 2;
        race_session.final_lap = c.final_lap;
        EXPECT_EQ(rider_check_finished(r.get()), c.expect);
        // The answer is also stored in the record, which is what later calls return once it is
        // set.
        EXPECT_EQ(r->finished, c.expect);
        grow_array_free(&leader->gate_log);
        grow_array_free(&r->gate_log);
        // The leader is destroyed at the end of this pass, so the slot must not go on pointing to
        // it.
        race_session.rider_slots[7] = nullptr;
    }

    // The leader finishes itself at its final entry.
    auto leader = make_rider();
    fill_log(leader.get(), leader_done);
    // Seven gates put this rider's last full lap at entry 6, the same entry that ends the race, so
    // it compares 700 with itself.
    leader->gates_passed = 7;
    race_session.rider_slots[3] = leader.get();
    race_session.order[0] = {3, 7, 700};
    race_session.final_lap = 2;
    EXPECT_EQ(rider_check_finished(leader.get()), 1);

    // Once latched it stays, whatever the race order says.
    race_session.order_count = 0;
    EXPECT_EQ(rider_check_finished(leader.get()), 1);
    // The latch has to be cleared by hand, or the remaining checks would return the stored 1
    // without looking at the race order.
    leader->finished = 0;
    EXPECT_EQ(rider_check_finished(leader.get()), 0);  // no race order, no finish

    // A leader slot that holds no rider, or no slot at all.
    race_session.order_count = 1;
    // Slot 12 is within the table but empty. The cases after it use the index just below the first
    // slot and the one just past the last, which must be rejected before the table is read.
    race_session.order[0] = {12, 7, 700};
    EXPECT_EQ(rider_check_finished(leader.get()), 0);
    race_session.order[0] = {-1, 7, 700};
    EXPECT_EQ(rider_check_finished(leader.get()), 0);
    race_session.order[0] = {rider_slot_count, 7, 700};
    EXPECT_EQ(rider_check_finished(leader.get()), 0);

    // A track whose lap sequence has no later lap: nothing to divide by.
    race_session.order[0] = {3, 7, 700};
    // With a final lap of 1 and a first lap of 7, the race ends at entry 6, which the log does
    // hold. The zero lap length is therefore the only reason for the result 0.
    race_session.final_lap = 1;
    track_first_lap_length = 7;
    track_lap_length = 0;
    EXPECT_EQ(rider_check_finished(leader.get()), 0);
    grow_array_free(&leader->gate_log);
    // The session still points to the local leader and holds this test's order, so it is put back
    // to its defaults before the leader goes away. The defaults test below reads the same global.
    race_session = race_session_t{};
}

// Checks the state a new race session starts in: no order and empty slots marked as local. It
// relies on earlier tests in the same process having restored race_session.
TEST(RiderServices, ShellDefaults)
{
    EXPECT_EQ(race_session.final_lap, 1000000);
    EXPECT_EQ(race_session.order_count, 0);
    for (int i = 0; i < rider_slot_count; i++) {
        EXPECT_EQ(race_session.rider_slots[i], nullptr);
        EXPECT_EQ(race_session.slot_kind[i], slot_kind_local);
    }
}
