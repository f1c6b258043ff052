// The bike setup: the setup keys, the Stability preset between its columns,
// a setup written and read back, and the push into a headless rider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"

namespace {

TEST(BikeSetup, KeysAndAliases)
{
    // A short name finds the full entry. The check goes through the names and not a fixed index,
    // so it doesn't depend on the order of the bikes.
    EXPECT_EQ(set_setup_value("bike", "crf250"), 1);
    EXPECT_STREQ(opt_bike.names[opt_bike.index], "crf250(2008)");
    opt_bike_texture.index = 0;
    // The result says whether the key belongs to the setup, not whether the value was usable: an
    // unknown bike still returns 1 and leaves the selection alone. Only "fov", which is no setup
    // key, returns 0 below.
    EXPECT_EQ(set_setup_value("bike", "no such bike"), 1);
    EXPECT_STREQ(opt_bike.names[opt_bike.index], "crf250(2008)");
    EXPECT_STREQ(opt_bike_texture.names[opt_bike_texture.index], "default");

    // Long texts are cut, not refused: the name to 63 characters and the number to 3.
    EXPECT_EQ(set_setup_value("name", std::string(80, 'n').c_str()), 1);
    EXPECT_EQ(std::string(opt_name.buffer), std::string(63, 'n'));
    EXPECT_EQ(set_setup_value("number", "12345"), 1);
    EXPECT_STREQ(opt_number.buffer, "123");
    EXPECT_EQ(set_setup_value("stop_wheelies", "Front Only"), 1);
    EXPECT_EQ(opt_stop_wheelies.index, 2);
    EXPECT_EQ(set_setup_value("arcade", "Maybe"), 1);  // no such entry: unchanged
    EXPECT_EQ(opt_arcade.index, 1);
    EXPECT_EQ(set_setup_value("max_dab_speed", "100"), 1);
    // Sliders clamp on this path as well, so 100 becomes the upper limit of 60.
    EXPECT_DOUBLE_EQ(opt_max_dab_speed.value, 60);
    EXPECT_EQ(set_setup_value("fov", "90"), 0);
}

TEST(BikeSetup, StabilityPreset)
{
    // Stability is held to 0 to 100, so -20 gives the row of 0 and 250 that of 100. Between
    // columns the values are blended: at 90 direct steering is 0.5, halfway from 1 to 0, while the
    // limit angle, limit factor, slow damping and lock already equal those at 100.
    struct {
        int stability;
        double roll_damping, roll_limit_angle, roll_limit_factor, slow_damping_factor, restricted_lock, direct;
    } cases[] = {
        {50, 65, 42.5, 21, 1.75, 7.5, 1},  {100, 80, 35, 32, 2, 5, 0},  {90, 77.5, 35, 32, 2, 5, 0.5},
        {0, 40, 90, 0, 1, 45, 1},          {-20, 40, 90, 0, 1, 45, 1},  {250, 80, 35, 32, 2, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stability);
        apply_stability_preset(c.stability);
        EXPECT_NEAR(opt_roll_damping.value, c.roll_damping, 1e-4);
        EXPECT_NEAR(opt_roll_limit_angle.value, c.roll_limit_angle, 1e-4);
        EXPECT_NEAR(opt_roll_limit_factor.value, c.roll_limit_factor, 1e-4);
        EXPECT_NEAR(opt_slow_damping_factor.value, c.slow_damping_factor, 1e-4);
        EXPECT_NEAR(opt_restricted_lock.value, c.restricted_lock, 1e-4);
        EXPECT_NEAR(opt_direct_steering.value, c.direct, 1e-4);
        // Leveling is the same 20 for each stability tried, so it has no column in the table.
        EXPECT_NEAR(opt_leveling.value, 20, 1e-4);
    }
}

// Every slider of the setup, for a change-and-restore round trip.
widget_slider* const all_sliders[] = {
    &opt_stability, &opt_leveling, &opt_roll_damping, &opt_roll_limit_angle, &opt_roll_limit_factor,
    &opt_steering_damping, &opt_steering_strength, &opt_max_steering_force, &opt_direct_steering,
    &opt_slow_damping_speed, &opt_slow_damping_factor, &opt_land_damping_falloff, &opt_land_damping_factor,
    &opt_full_lock_speed, &opt_restricted_lock_speed, &opt_restricted_lock, &opt_auto_clutch_rpms,
    &opt_brake_torque, &opt_rear_brake_torque, &opt_max_dab_speed, &opt_front_sprocket, &opt_rear_sprocket,
    &opt_fork_compression, &opt_fork_rebound, &opt_fork_spring_rate, &opt_fork_preload, &opt_fork_oil_level,
    &opt_shock_compression, &opt_shock_rebound, &opt_shock_spring_rate, &opt_shock_preload, &opt_rider_yspring,
    &opt_rider_ydamping, &opt_rider_zspring, &opt_rider_zdamping, &opt_rider_mass_distribution};
// The choices for the same round trip. Both tables hold pointers to the live records, so the loops
// below change and check the setup itself.
widget_choice* const all_choices[] = {&opt_bike, &opt_arcade, &opt_front_brake, &opt_rear_brake,
                                      &opt_stop_wheelies, &opt_auto_shift, &opt_auto_dab, &opt_auto_align,
                                      &opt_sticky_dab, &opt_reverse_steering, &opt_lean_indicator};

TEST(BikeSetup, WrittenSetupReadsBack)
{
    testutil::temp_dir dir;
    const std::string path = dir / "setup";
    apply_stability_preset(30);
    // Every record away from its default, the handling values hand-tuned.
    std::vector<double> values;
    for (widget_slider* s : all_sliders) {
        // A quarter of the way up the range, so 25 for a slider from 0 to 100. It lies inside the
        // limits, where clamping can't alter it, and differs from the maximum set before the
        // reading.
        s->value = s->min + (s->max - s->min) * 0.25;
        values.push_back(s->value);
    }
    std::vector<int> indexes;
    for (widget_choice* c : all_choices) {
        // The last entry, as the reset below goes to the first. A choice that isn't read back is
        // then noticed as long as it has more than one entry.
        c->index = c->count - 1;
        indexes.push_back(c->index);
    }
    widget_text_set(&opt_name, "Someone Else");
    widget_text_set(&opt_number, "42");
    vfs_file* f = vfs_open(path.c_str(), "wb");
    ASSERT_TRUE(f);
    EXPECT_TRUE(write_setup(f));
    // Closing comes before the reopening for reading, so that buffered text has reached the file.
    vfs_close(f);

    // Moves the records away from the saved values, so a key that is written but not read back
    // fails the comparison at the end.
    for (widget_slider* s : all_sliders) s->value = s->max;
    for (widget_choice* c : all_choices) c->index = 0;
    widget_text_set(&opt_name, "x");
    widget_text_set(&opt_number, "1");

    f = vfs_open(path.c_str(), "rb");
    ASSERT_TRUE(f);
    char line[1024];
    int lines = 0;
    while (vfs_gets(f, line, sizeof line)) {
        char* eq = strchr(line, '=');
        ASSERT_TRUE(eq);
        *eq = '\0';
        // Cuts the newline off the value. For "42" and a newline the span after the equals sign is
        // 2, so eq[3], the newline, becomes the terminator. Without a newline this rewrites the
        // terminator already there.
        eq[strcspn(eq + 1, "\n") + 1] = '\0';
        EXPECT_EQ(set_setup_value(line, eq + 1), 1) << line;
        lines++;
    }
    vfs_close(f);
    // The tables hold 36 sliders and 11 choices, which with the two texts make 49 lines. The other
    // four belong to setup keys outside the tables. A key added to or taken from the written setup
    // changes this number.
    EXPECT_EQ(lines, 53);
    for (size_t i = 0; i < values.size(); i++)
        EXPECT_NEAR(all_sliders[i]->value, values[i], 1e-5) << all_sliders[i]->label;
    for (size_t i = 0; i < indexes.size(); i++) EXPECT_EQ(all_choices[i]->index, indexes[i]) << all_choices[i]->label;
    EXPECT_STREQ(opt_name.buffer, "Someone Else");
    EXPECT_STREQ(opt_number.buffer, "42");
}

// A text is kept as it will read back: a value cut to the field's length
// whose kept part ends in CR would lose that CR at the next read, so the
// second save would differ from the first.
TEST(BikeSetup, TextsAreKeptAsTheyReadBack)
{
    // The number field holds 3 characters, so "12", CR, "34" is first cut to "12" and CR, then
    // loses the CR. The second row shows that several CRs at the end all go. The long name is cut
    // to 63 characters with the CR last, which leaves 62; its null means that the exact text is
    // checked after the loop.
    const struct {
        widget_text* text;
        std::string value;
        const char* kept;
    } cases[] = {
        {&opt_number, "12\r34", "12"},
        {&opt_number, "1\r\r", "1"},
        {&opt_name, std::string(62, 'n') + "\rtail", nullptr},
        {&opt_name, "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(set_setup_value(c.text == &opt_name ? "name" : "number", c.value.c_str()), 1);
        if (c.kept) {
            EXPECT_STREQ(c.text->buffer, c.kept);
        }
        const size_t n = strlen(c.text->buffer);
        // An empty text would make n - 1 wrap around and index far outside the buffer, so the test
        // stops here first.
        ASSERT_GT(n, 0u);
        EXPECT_NE(c.text->buffer[n - 1], '\r');
    }
    EXPECT_EQ(std::string(opt_name.buffer), "plain");
    set_setup_value("name", (std::string(62, 'n') + "\rtail").c_str());
    EXPECT_EQ(std::string(opt_name.buffer), std::string(62, 'n'));
}

// A headless world with one-sphere shapes for the bike's parts.
struct SetupRider : fixtures::world_test {
    testutil::temp_dir home, data;
    void SetUp() override
    {
        // The folders and the shape files have to be ready before the base SetUp runs, so that
        // whatever it loads is found in them.
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        fixtures::write_one_sphere_shapes(data);
        fixtures::world_test::SetUp();
    }
};

TEST_F(SetupRider, ReachesTheRider)
{
    rider* r = rider_create(opt_bike.names[0], 0, "1", nullptr, nullptr, nullptr, nullptr);
    // The damping factor halves for each 50 on the slider: 0 doubles the bike's base value, 50
    // keeps it and 100 halves it. Dividing by the base keeps the check independent of the bike's
    // own numbers.
    struct {
        double slider, factor;
    } cases[] = {{0, 2}, {50, 1}, {100, 0.5}};
    for (const auto& c : cases) {
        opt_fork_compression.value = opt_fork_rebound.value = c.slider;
        opt_shock_compression.value = opt_shock_rebound.value = c.slider;
        // Changed options reach an existing rider only through this call, so each change in this
        // test is followed by it.
        apply_bike_setup(r);
        EXPECT_NEAR(r->fork_compression / r->bike.fork_compression_base, c.factor, 1e-5) << c.slider;
        EXPECT_NEAR(r->fork_rebound / r->bike.fork_rebound_base, c.factor, 1e-5) << c.slider;
        EXPECT_NEAR(r->shock_compression / r->bike.shock_compression_base, c.factor, 1e-5) << c.slider;
        EXPECT_NEAR(r->shock_rebound / r->bike.shock_rebound_base, c.factor, 1e-5) << c.slider;
    }

    opt_arcade.index = 1;
    apply_bike_setup(r);
    EXPECT_EQ(rider_get_arcade(r), 1);
    net_no_arcade = 1;  // the server forbids it
    apply_bike_setup(r);
    // The option itself is still 1 here. The server's flag wins when the setup is applied, and the
    // player's choice isn't needed to change for that.
    EXPECT_EQ(rider_get_arcade(r), 0);

    opt_stop_wheelies.index = 1;
    opt_roll_damping.value = 33;
    opt_restricted_lock.value = 45;
    apply_bike_setup(r);
    // The rider's code is not the choice index: entry 1 arrives as 3, so the two can't be used in
    // place of each other.
    EXPECT_EQ(rider_get_stop_wheelies(r), 3);
    EXPECT_FLOAT_EQ(rider_get_roll_damping(r), 33);
    opt_max_dab_speed.value = 15;  // mph
    apply_bike_setup(r);
    // The rider keeps this speed in feet per second: 15 mph is 15 * 5280 / 3600 = 22.
    EXPECT_FLOAT_EQ(r->max_dab_speed, 22);
    rider_free(r);
}

}  // namespace
