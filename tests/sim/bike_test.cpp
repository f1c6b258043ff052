// The bike table: the values every model shares, the class columns, the models
// given point by point, the rules the other models follow, the file names, the
// lookup and the setup-menu figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "sim/bike.h"

namespace {

// What the table should hold for one model, written out by hand so that the test does not take its
// expectations from the code it checks. Several models share a prefix and so share files, as the
// two kx450f years do.
struct model_entry {
    const char* name;
    const char* class_text;
    const char* prefix;
    const char* texture;  // null: prefix + ".png"
};

// The models in table order.
const model_entry models[bike_type_count] = {
    {"crf450(2013)", "450f", "@crf450v2013", nullptr}, {"kx450f(2013)", "450f", "@kx450f", nullptr},
    {"rmz450(2013)", "450f", "@rmz450", nullptr},      {"yz450f(2013)", "450f", "@yz450f", nullptr},
    {"450sxf(2013)", "450f", "@450sxfv2013", nullptr}, {"350sxf(2013)", "250f", "@350sxfv2013", nullptr},
    {"crf450(2011)", "450f", "@crf450", nullptr},      {"kx450f(2011)", "450f", "@kx450f", nullptr},
    {"rmz450(2011)", "450f", "@rmz450", nullptr},      {"yz450f(2011)", "450f", "@yz450f", nullptr},
    {"450sxf(2011)", "450f", "@450sxf", nullptr},      {"350sxf(2011)", "450f", "@350sxf", nullptr},
    {"250sx(2012)", "250", "@250sx", nullptr},         {"cr250(2007)", "250", "@cr250", nullptr},
    {"kx250(2006)", "250", "@kx250", nullptr},         {"rm250(2008)", "250", "@rm250", nullptr},
    {"yz250(2012)", "250", "@yz250", nullptr},         {"crf250(2013)", "250f", "@crf250v2010", nullptr},
    {"kx250f(2013)", "250f", "@kx250fv2013", nullptr}, {"rmz250(2013)", "250f", "@rmz250v2010", nullptr},
    {"yz250f(2013)", "250f", "@yz250fv2010", nullptr}, {"250sxf(2013)", "250f", "@250sxfv2013", nullptr},
    {"crf250(2009)", "250f", "@crf250", nullptr},      {"kx250f(2009)", "250f", "@kx250f", nullptr},
    {"rmz250(2009)", "250f", "@rmz250", nullptr},      {"yz250f(2009)", "250f", "@yz250f", nullptr},
    {"250sxf(2009)", "250f", "@250sxf", nullptr},      {"crf250(2008)", "250f", "@crf250", nullptr},
    {"kx250f(2008)", "250f", "@kx250f", nullptr},      {"rmz250(2008)", "250f", "@rmz250", nullptr},
    {"yz250f(2008)", "250f", "@yz250f", nullptr},      {"cr125", "125", "@cr125", nullptr},
    {"kx125", "125", "@kx125", nullptr},               {"rm125", "125", "@rm125", nullptr},
    {"yz125", "125", "@yz125", nullptr},               {"125sx", "125", "@125sx", nullptr},
    {"crf250(2007)", "250f", "@crf250", nullptr},      {"kx250f(2007)", "250f", "@kx250f", nullptr},
    {"rmz250(2007)", "250f", "@rmz250", nullptr},      {"yz250f(2007)", "250f", "@yz250f", nullptr},
    {"yz250f_se(2006)", "250f", "@yz250f", "@yz250f_se.png"},
    {"rs50cr", "50", "@cr125", nullptr},               {"rs50kx", "50", "@kx125", nullptr},
    {"rs50rm", "50", "@rm125", nullptr},               {"rs50yz", "50", "@yz125", nullptr},
};

// Matches on the first six characters, so it covers both years of the model without naming them.
bool is_350(const std::string& name) { return name.compare(0, 6, "350sxf") == 0; }

// The class whose column a model takes: the 350s take the 450f column.
std::string column_of(int i)
{
    // The 2013 model is listed as "250f" and the 2011 one as "450f", yet both must get the 450f
    // figures. Range and column checks go through this function and not through the class text.
    return is_350(models[i].name) ? "450f" : models[i].class_text;
}

// Expected figures for a class. The rows are filled by position, so a member moved or added here
// means changing the rows below in the same way.
struct column {
    const char* cls;
    float frame_mass, fork_mass, fork_spring_min, fork_spring_max, fork_rebound_base, swingarm_mass;
    float shock_spring_min, shock_spring_max, shock_rebound_base, engine_inertia, clutch_stiffness, clutch_damping;
    // Picks one of the three shapes built by closed_curve: 'A', 'B', or 'C' for the remaining
    // case.
    char closed;
    float shift_down, shift_up, max_rpm, rider_mass;
};

// The checks compare these floats for exact equality, so a figure must be written with the same
// digits as in the bike table. A rounded copy would fail.
const column columns[] = {
    {"450f", 4.735f, 0.703125f, 376.3026f, 913.8778f, 32, 0.5025f, 2486.285f, 5174.161f, 650, 0.00885f, 7500,
     0.75f, 'A', 6000, 10500, 12000, 5.46875f},
    {"250", 4.365625f, 0.75375f, 322.5451f, 860.1203f, 30, 0.589375f, 2083.104f, 4770.979f, 600, 0.006836f, 7500,
     0.75f, 'B', 6000, 9000, 10500, 5.46875f},
    {"250f", 4.24f, 0.703125f, 335.9845f, 873.5597f, 30, 0.504375f, 2217.498f, 4905.374f, 600, 0.004883f, 7500,
     0.75f, 'A', 8000, 12500, 13250, 4.6875f},
    {"125", 3.65375f, 0.739688f, 322.5451f, 860.1203f, 30, 0.541875f, 1814.316f, 4502.192f, 600, 0.004883f, 7500,
     0.75f, 'B', 9400, 12000, 12750, 4.6875f},
    {"50", 3.34125f, 0.739688f, 309.1057f, 846.6809f, 30, 0.541875f, 1814.316f, 4502.192f, 600, 0.001194f, 1200,
     1.0f, 'C', 9400, 12000, 12750, 4.6875f},
};

// Finds the row by class text and returns a reference into the constant array, which lives as long
// as the program.
const column& column_for(int i)
{
    std::string c = column_of(i);
    for (const column& k : columns)
        if (c == k.cls) return k;
    // Reached when a model names a class without a row. Stopping at once is clearer than comparing
    // against some other class's figures.
    abort();
}

// Engine braking curves, as listed point by point.
std::vector<float> closed_curve(char which)
{
    // The first four points are common to the three shapes; the branches add the other 46 to make
    // 50.
    std::vector<float> v = {2, 2, 1, 0};
    if (which == 'A') {
        // Gives pairs of equal steps: i = 4 and 5 both yield -1, i = 6 and 7 yield -2, and the
        // last point, i = 49, yields -23.
        for (int i = 4; i < 50; i++) v.push_back(-std::floor((i - 2) / 2.0f));
        return v;
    }
    if (which == 'B') {
        v.insert(v.end(), {-1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f, -4, -5,
                           -6, -7, -8, -9, -10, -10});
        // Thirteen pairs from -11 to -23. With the 4 starting points and the 20 listed above, that
        // makes 50.
        for (int k = 11; k <= 23; k++) v.insert(v.end(), {float(-k), float(-k)});
    } else {
        // From the fifth point on, these are half the 'B' values: -3.33 becomes -1.665 and -10
        // becomes -5.
        v.insert(v.end(), {-0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1, -1.125f, -1.25f, -1.375f, -1.5f, -1.665f,
                           -1.835f, -2, -2.5f, -3, -3.5f, -4, -4.5f, -5, -5});
        // Thirteen pairs again, now from -5.5 down to -11.5, which keeps the halving going to the
        // end of the curve.
        for (int k = 0; k < 13; k++) v.insert(v.end(), {-5.5f - 0.5f * k, -5.5f - 0.5f * k});
    }
    return v;
}

std::vector<float> curve_of(const bike_type* b, bool full)
{
    const float* p = full ? b->full_throttle_torque : b->closed_throttle_torque;
    // Copied into a vector so that a whole curve can be compared with one EXPECT_EQ, which checks
    // the length as well as the points.
    return std::vector<float>(p, p + bike_torque_points);
}

// Compares three components exactly. The do/while form makes the macro a single statement, so it
// can be the body of a for or if without braces. The v argument is evaluated three times and
// should have no side effects.
#define EXPECT_VEC3(v, x, y, z)  \
    do {                         \
        EXPECT_EQ((v)[0], x);    \
        EXPECT_EQ((v)[1], y);    \
        EXPECT_EQ((v)[2], z);    \
    } while (0)

}  // namespace

// Walks the bike table and the expected list with the same index, so a model inserted in the wrong
// place shows up as a name mismatch from that position on.
TEST(BikeTable, OrderNamesClassesAndFiles)
{
    // The array has one more slot than there are models, and it holds null, so code can walk the
    // table without knowing the count.
    ASSERT_EQ(bike_types[bike_type_count], nullptr);
    // A name the game could take as a data path: "@", plain characters, the
    // field's extension, nothing that climbs or leaves the data folders.
    std::regex well_formed("@[A-Za-z0-9_()]+(\\.tq|\\.png|\\.shp)");
    for (int i = 0; i < bike_type_count; i++) {
        SCOPED_TRACE(models[i].name);
        const bike_type* b = bike_types[i];
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->name, models[i].name);
        EXPECT_STREQ(b->bike_class, models[i].class_text);
        std::string p = models[i].prefix;
        // One side is a std::string, so the text is compared and not the address. The same holds
        // for the other names built from the prefix.
        EXPECT_EQ(b->frame_model_name, p + "_frame.tq");
        EXPECT_EQ(b->fork_upper_model_name, p + "_fork_upper.tq");
        EXPECT_EQ(b->fork_lower_model_name, p + "_fork_lower.tq");
        EXPECT_EQ(b->swingarm_model_name, p + "_swingarm.tq");
        EXPECT_EQ(b->side_plates_model_name, p + "_side_plates.tq");
        EXPECT_EQ(b->front_plate_model_name, p + "_front_plate.tq");
        // The yz250f_se is the one entry with a texture of its own; it shares its models with the
        // other yz250f entries.
        EXPECT_EQ(b->bike_texture_name, models[i].texture ? std::string(models[i].texture) : p + ".png");

        EXPECT_STREQ(b->frame_shape_name, "@generic_frame.shp");
        EXPECT_STREQ(b->fork_upper_shape_name, "@generic_fork_upper.shp");
        EXPECT_STREQ(b->fork_lower_shape_name, "@generic_fork_lower.shp");
        EXPECT_STREQ(b->swingarm_shape_name, "@generic_swingarm.shp");
        EXPECT_STREQ(b->front_wheel_shape_name, "@front_wheel.shp");
        EXPECT_STREQ(b->rear_wheel_shape_name, "@rear_wheel.shp");
        EXPECT_STREQ(b->rider_shape_name, "@generic_rider.shp");
        EXPECT_STREQ(b->front_wheel_model_name, "@front_wheel.tq");
        EXPECT_STREQ(b->rear_wheel_model_name, "@rear_wheel.tq");
        EXPECT_STREQ(b->wheel_texture_name, "@wheels.png");
        EXPECT_STREQ(b->head_model_name, "@rider_head.tq");
        EXPECT_STREQ(b->head_texture_name, "@rider_head.png");
        EXPECT_STREQ(b->rider_model_name, "@rider_body.tq");
        EXPECT_STREQ(b->rider_fp_model_name, "@rider_body_fp.tq");
        EXPECT_STREQ(b->rider_texture_name, "@rider_body.png");
        EXPECT_STREQ(b->rider_plate_model_name, "@rider_plate.tq");

        const char* files[] = {b->frame_model_name,       b->frame_shape_name,       b->bike_texture_name,
                               b->fork_upper_model_name,  b->fork_upper_shape_name,  b->fork_lower_model_name,
                               b->fork_lower_shape_name,  b->swingarm_model_name,    b->swingarm_shape_name,
                               b->front_wheel_model_name, b->front_wheel_shape_name, b->rear_wheel_model_name,
                               b->rear_wheel_shape_name,  b->wheel_texture_name,     b->head_model_name,
                               b->head_texture_name,      b->rider_model_name,       b->rider_fp_model_name,
                               b->rider_shape_name,       b->rider_texture_name,     b->side_plates_model_name,
                               b->front_plate_model_name, b->rider_plate_model_name};
        for (const char* f : files) {
            // Checked before the match because regex_match cannot take a null string.
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(std::regex_match(f, well_formed)) << f;
        }
    }
}

// These values do not vary by class or year, so a single set of literals serves for the whole
// table. The fractions are written as float divisions so that they round to the same float as the
// table's value and can be compared exactly.
TEST(BikeTable, SharedValuesOnEveryModel)
{
    for (int i = 0; i < bike_type_count; i++) {
        SCOPED_TRACE(models[i].name);
        const bike_type* b = bike_types[i];
        EXPECT_VEC3(b->front_wheel.centre, 0.0f, 1.09f, 1.11f);
        EXPECT_EQ(b->front_wheel.major_radius, 10.0f / 12);
        EXPECT_EQ(b->front_wheel.minor_radius, 4.0f / 12);
        EXPECT_EQ(b->front_wheel.tyre_mass, 0.40625f);
        EXPECT_EQ(b->front_wheel.hub_radius, 0.5f);
        EXPECT_EQ(b->front_wheel.hub_mass, 0.15625f);
        EXPECT_VEC3(b->rear_wheel.centre, 0.0f, 1.04f, 6.0f);
        EXPECT_EQ(b->rear_wheel.major_radius, 0.75f);
        EXPECT_EQ(b->rear_wheel.minor_radius, 4.0f / 12);
        EXPECT_EQ(b->rear_wheel.tyre_mass, 0.46875f);
        EXPECT_EQ(b->rear_wheel.hub_radius, 0.5f);
        EXPECT_EQ(b->rear_wheel.hub_mass, 0.3125f);

        EXPECT_VEC3(b->frame_position, 0.0f, 1.98f, 3.6f);
        EXPECT_VEC3(b->frame_size, 10.0f / 12, 20.0f / 12, 20.0f / 12);
        EXPECT_VEC3(b->fork_upper_position, 0.0f, 2.9f, 2.16f);
        EXPECT_VEC3(b->swingarm_position, 0.0f, 1.34f, 4.99f);
        EXPECT_VEC3(b->swingarm_pivot, 0.0f, 1.58f, 4.17f);
        EXPECT_VEC3(b->fork_lower_position, 0.0f, 1.77f, 1.59f);
        EXPECT_EQ(b->fork_spacing, 10.0f / 12);
        EXPECT_EQ(b->fork_length, 3.0f);

        EXPECT_EQ(b->fork_preload_min, 0.0f);
        EXPECT_EQ(b->fork_preload_max, 1.0f / 12);
        EXPECT_EQ(b->fork_oil_level_low, 5.0f / 12);
        EXPECT_EQ(b->fork_oil_level_high, 0.25f);
        EXPECT_EQ(b->fork_compression_base, 60.0f);
        EXPECT_EQ(b->fork_travel, 1.0f);
        EXPECT_EQ(b->shock_preload_min, 0.0f);
        EXPECT_EQ(b->shock_preload_max, 0.0275f);
        EXPECT_EQ(b->shock_compression_base, 800.0f);
        EXPECT_EQ(b->swingarm_travel, 0.55f);
        EXPECT_EQ(b->linkage_ratios[0], 8.0f / 13);
        // Both ratios are expected to be equal, but they are separate fields and a change to one
        // has to be caught on its own.
        EXPECT_EQ(b->linkage_ratios[1], 8.0f / 13);

        EXPECT_VEC3(b->lean_direction, 0.0f, 1.0f / 12, 1.0f / 12);
        EXPECT_VEC3(b->rider_position, 0.0f, 4.5f, 4.12f);
        EXPECT_EQ(b->lean_min, -2.0f / 3);
        EXPECT_EQ(b->lean_max, 0.5f);

        EXPECT_VEC3(b->pose_torso, 0.0f, 0.808383f, -0.943369f);
        for (int s = 0; s < 2; s++) {
            // Index 0 is the side with negative x and index 1 its mirror image. Multiplying by 1
            // or -1 does not round, so exact comparison still holds.
            float x = s == 0 ? -1.0f : 1.0f;
            EXPECT_VEC3(b->pose_shoulders[s], x * 0.556f, 0.580375f, -0.654514f);
            EXPECT_VEC3(b->pose_hips[s], x * 0.269f, -0.570887f, 0.670607f);
            EXPECT_VEC3(b->pose_grips[s], x * 1.097f, 1.145f, 0.753f);
            EXPECT_VEC3(b->pose_pegs[s], x * 0.6f, -0.557f, 0.584f);
        }
        EXPECT_EQ(b->pose_arm_lengths[0], 0.9f);
        EXPECT_EQ(b->pose_arm_lengths[1], 1.15f);
        EXPECT_EQ(b->pose_leg_lengths[0], 1.328f);
        EXPECT_EQ(b->pose_leg_lengths[1], 1.701f);

        ASSERT_NE(b->rest_pose, nullptr);
        // Compares addresses, not contents: a model with its own copy of identical numbers would
        // fail.
        EXPECT_EQ(b->rest_pose, bike_types[0]->rest_pose);  // one table for all
        // Four pairs with x of opposite sign, negative first, then one point on the centre line.
        // The order is part of what is checked, since the points are known by index alone.
        const float rest[9][3] = {{-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  {-0.556f, 0.875f, 0.01f},
                                  {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
                                  {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},  {0, -0.88f, 0.01f}};
        for (int k = 0; k < 9; k++) EXPECT_VEC3(b->rest_pose[k], rest[k][0], rest[k][1], rest[k][2]);
    }
}

// Takes each figure from the model's class column and names the two departures from it, engine
// inertia and maximum rpm. A new exception in the bike table has to be added here as well.
TEST(BikeTable, ClassColumnsAndTheirExceptions)
{
    for (int i = 0; i < bike_type_count; i++) {
        SCOPED_TRACE(models[i].name);
        const bike_type* b = bike_types[i];
        const column& k = column_for(i);
        EXPECT_EQ(b->frame_mass, k.frame_mass);
        EXPECT_EQ(b->fork_mass, k.fork_mass);
        EXPECT_EQ(b->fork_spring_min, k.fork_spring_min);
        EXPECT_EQ(b->fork_spring_max, k.fork_spring_max);
        EXPECT_EQ(b->fork_rebound_base, k.fork_rebound_base);
        EXPECT_EQ(b->swingarm_mass, k.swingarm_mass);
        EXPECT_EQ(b->shock_spring_min, k.shock_spring_min);
        EXPECT_EQ(b->shock_spring_max, k.shock_spring_max);
        EXPECT_EQ(b->shock_rebound_base, k.shock_rebound_base);
        // The 350s take the 450f column except for this value: 0.006836 instead of 0.00885.
        EXPECT_EQ(b->engine_inertia, is_350(b->name) ? 0.006836f : k.engine_inertia);
        EXPECT_EQ(b->clutch_stiffness, k.clutch_stiffness);
        EXPECT_EQ(b->clutch_damping, k.clutch_damping);
        EXPECT_EQ(curve_of(b, false), closed_curve(k.closed));
        EXPECT_EQ(b->shift_down_rpm, k.shift_down);
        EXPECT_EQ(b->shift_up_rpm, k.shift_up);
        // These two rev to 13750 where their class columns say 12750. Their shift points still
        // come from the column.
        bool own_limit = strcmp(b->name, "rm125") == 0 || strcmp(b->name, "rs50rm") == 0;
        EXPECT_EQ(b->max_rpm, own_limit ? 13750.0f : k.max_rpm);
        EXPECT_EQ(b->rider_mass, k.rider_mass);
    }
}

// Point p of a curve stands for p * 500 rpm. Three models are compared in full; the others are
// held to rules about their shape, so their single points may change within those rules.
TEST(BikeTable, FullThrottleCurves)
{
    // The three curves known point by point.
    std::vector<float> crf450 = {5,    5,    5,    5,    5,    8,    11,   14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f,
                                 30.7f, 31,  30.9f, 30.1f, 29.3f, 27.2f, 25.6f, 24.2f, 21.9f, 18.8f, 14.4f, 0};
    // Adds 25 points from -10 to -34 after the 25 listed, so the fall starts right after the 0 at
    // index 24, which is 12000 rpm.
    for (int k = 10; k <= 34; k++) crf450.push_back(float(-k));
    EXPECT_EQ(curve_of(bike_type_lookup("crf450(2013)"), true), crf450);
    std::vector<float> cr250 = {5,       5,       5,       5,       7.5f,    12.5f,   17.507f, 20.558f,
                                22.453f, 21.825f, 25.735f, 28.075f, 28.624f, 30.139f, 31.588f, 32.843f,
                                30.791f, 27.867f, 22.993f, 17.028f, 9.401f,  0};
    // Adds 28 points from -10 to -23.5 in steps of 0.5, following the 0 at index 21, or 10500 rpm.
    for (int k = 0; k < 28; k++) cr250.push_back(-10 - 0.5f * k);
    EXPECT_EQ(curve_of(bike_type_lookup("cr250(2007)"), true), cr250);
    std::vector<float> rs50cr(10, 1.0f);
    rs50cr.insert(rs50cr.end(), {1.101f, 1.91f, 1.751f, 2.02f, 2.101f, 2.311f, 2.823f, 3.584f, 4.143f, 4.312f,
                                 3.729f, 3.601f, 3.772f, 3.562f, 2.67f, 1.681f, 0.808f, 0});
    // Eleven pairs, -0.5 to -5.5, complete the 50 points. Because values come in equal pairs, this
    // fall is a staircase, unlike the even slope required of the other models.
    for (int k = 1; k <= 11; k++) rs50cr.insert(rs50cr.end(), {-0.5f * k, -0.5f * k});
    EXPECT_EQ(curve_of(bike_type_lookup("rs50cr"), true), rs50cr);

    // The other models: flat start, one peak in its class's range between 6500
    // and 10500 rpm, 0 near the maximum rpm between 10500 and 14000, then a
    // linear fall.
    struct peak_range { const char* cls; float lo, hi; };
    // Limits for the highest torque, both ends included. For the 50 class they coincide, so those
    // models must peak at exactly 4.312.
    const peak_range peaks[] = {{"450f", 29.7f, 36.1f}, {"250", 29.9f, 32.8f}, {"250f", 18.3f, 20.4f},
                                {"125", 15.9f, 17.4f},  {"50", 4.312f, 4.312f}};
    for (int i = 0; i < bike_type_count; i++) {
        std::string name = models[i].name;
        // Already compared point by point above. The cr250 and rs50cr curves would also break the
        // shape rules, since they dip on the way up: 22.453 is followed by 21.825 in the cr250
        // curve.
        if (name == "crf450(2013)" || name == "cr250(2007)" || name == "rs50cr") continue;
        SCOPED_TRACE(name);
        const bike_type* b = bike_types[i];
        std::vector<float> c = curve_of(b, true);
        float base = std::string(b->bike_class) == "50" ? 1.0f : 5.0f;
        for (int p = 0; p < 4; p++) EXPECT_EQ(c[p], base);

        // max_element returns the first of equal maxima, so on a flat top the peak is its left
        // end.
        int peak = int(std::max_element(c.begin(), c.end()) - c.begin());
        float lo = 0, hi = 0;
        for (const peak_range& r : peaks)
            if (column_of(i) == r.cls) lo = r.lo, hi = r.hi;
        // Comes after the loop so that it replaces the 450f range which column_of has just
        // selected for these models.
        if (is_350(name)) lo = 27.1f, hi = 27.7f;
        EXPECT_GE(c[peak], lo);
        EXPECT_LE(c[peak], hi);
        // With 500 rpm between points this allows peak indices 13 to 21.
        EXPECT_GE(peak * 500, 6500);
        EXPECT_LE(peak * 500, 10500);
        // Equal neighbours are allowed on the way up, but not on the way down, where the checks
        // below use a strict comparison.
        for (int p = 4; p <= peak; p++) EXPECT_GE(c[p], c[p - 1]) << p;

        // Looks for a point that is exactly 0, not for a change of sign. If there is none the
        // result is bike_torque_points, one past the last index.
        int zero = int(std::find(c.begin(), c.end(), 0.0f) - c.begin());
        if (name == "rm125") {
            // Straight from 4.28 at 13500 rpm to -1 at 14000 rpm.
            EXPECT_EQ(zero, bike_torque_points);
            EXPECT_EQ(c[27], 4.28f);
            EXPECT_EQ(c[28], -1.0f);
            for (int p = peak + 1; p <= 27; p++) EXPECT_LT(c[p], c[p - 1]) << p;
            // Set by hand because this curve passes through zero between two points; the slope
            // check below can then treat it like the rest.
            zero = 28;  // where the linear fall starts
        } else {
            // Fatal, because the lines below use the index and would read past the curve if no
            // zero had been found.
            ASSERT_LT(zero, bike_torque_points);
            EXPECT_GE(zero * 500, 10500);
            EXPECT_LE(zero * 500, 14000);
            // The curve has to run out of torque close to the rev limit, with at most two points
            // between them.
            EXPECT_LE(std::fabs(zero * 500 - b->max_rpm), 1000);
            for (int p = peak + 1; p <= zero; p++) EXPECT_LT(c[p], c[p - 1]) << p;
            EXPECT_LT(c[zero + 1], 0);
        }
        // The slope is measured from the first point after zero, because the drop from 0 to that
        // point may have a different size. In the cr250 curve above, for instance, it is 10 while
        // later steps are 0.5.
        float step = c[zero + 2] - c[zero + 1];
        EXPECT_LT(step, 0);
        // A small tolerance replaces exact equality because differences of floats carry rounding
        // errors. The first pass compares the step with itself.
        for (int p = zero + 2; p < bike_torque_points; p++) EXPECT_NEAR(c[p] - c[p - 1], step, 1e-5) << p;
    }
}

// A few models are checked exactly, then the whole table against ranges and ordering. A ratio of
// -1 marks a sixth gear that the bike does not have.
TEST(BikeTable, Gearing)
{
    struct row { const char* name; float primary, front, rear; float gears[6]; };
    const row known[] = {
        {"crf450(2013)", 2.73913f, 13, 48, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}},
        {"450sxf(2011)", 2.551724f, 14, 52, {2.125f, 1.631579f, 1.3f, 1.086957f, 0.923077f, -1}},
        {"cr250(2007)", 3.0f, 13, 49, {1.8f, 1.470588f, 1.210526f, 1.0f, 0.869565f, -1}},
        {"crf250(2013)", 3.166667f, 13, 49, {2.357143f, 1.882353f, 1.55f, 1.333333f, 1.136364f, -1}},
        {"250sxf(2013)", 3.041667f, 13, 50, {2.461539f, 2.0f, 1.647059f, 1.368421f, 1.190476f, 1.090909f}},
        {"kx125", 3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f}},
        {"rs50cr", 3.714286f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}},
    };
    for (const row& k : known) {
        SCOPED_TRACE(k.name);
        const bike_type* b = bike_type_lookup(k.name);
        // Guards the reads below against a misspelt name, for which the lookup returns null.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->primary_ratio, k.primary);
        EXPECT_EQ(b->front_sprocket, k.front);
        EXPECT_EQ(b->rear_sprocket, k.rear);
        for (int g = 0; g < 6; g++) EXPECT_EQ(b->gear_ratios[g], k.gears[g]) << g;
    }
    for (int i = 0; i < bike_type_count; i++) {
        std::string name = models[i].name;
        SCOPED_TRACE(name);
        const bike_type* b = bike_types[i];
        // The range limits are included and belong to the table as a whole, not to a class.
        EXPECT_GE(b->primary_ratio, 2.375f);
        EXPECT_LE(b->primary_ratio, 3.714286f);
        EXPECT_GE(b->front_sprocket, 12);
        EXPECT_LE(b->front_sprocket, 14);
        EXPECT_GE(b->rear_sprocket, 48);
        EXPECT_LE(b->rear_sprocket, 55);
        std::string cls = b->bike_class;
        // Six gears go to the 250sxf of whatever year, the 50 class, and the 125 class apart from
        // cr125. The six-character match keeps "250sx(2012)" out, because its sixth character is a
        // bracket.
        bool six = name.compare(0, 6, "250sxf") == 0 || cls == "50" || (cls == "125" && name != "cr125");
        for (int g = 0; g < 5; g++) EXPECT_GT(b->gear_ratios[g], 0) << g;
        // Ratios must fall strictly from gear to gear, so two equal neighbours fail too. The sixth
        // is handled separately, as -1 would pass this test without being a gear.
        for (int g = 1; g < 5; g++) EXPECT_LT(b->gear_ratios[g], b->gear_ratios[g - 1]) << g;
        if (six) {
            EXPECT_GT(b->gear_ratios[5], 0);
            EXPECT_LT(b->gear_ratios[5], b->gear_ratios[4]);
        } else {
            EXPECT_EQ(b->gear_ratios[5], -1.0f);
        }
    }
}

// The results are compared as pointers into the table, so the lookup must return the record itself
// and not a copy.
TEST(BikeTable, LookupIsExactAndCaseSensitive)
{
    EXPECT_EQ(bike_type_lookup("crf450(2013)"), bike_types[0]);
    // The last entry, which shows that the search reaches the end of the table.
    EXPECT_EQ(bike_type_lookup("rs50yz"), bike_types[44]);
    // kx450f(2013) and kx450f(2011) share their files but stay two records.
    EXPECT_EQ(bike_type_lookup("kx450f(2011)"), bike_types[7]);
    // Near misses: other case, a trailing blank, the year left off, an empty name and a name one
    // letter short. Prefix matching or trimming in the lookup would make one of them succeed.
    const char* misses[] = {"CRF450(2013)", "crf450(2013) ", "crf450", "", "rs50y"};
    for (const char* m : misses) EXPECT_EQ(bike_type_lookup(m), nullptr) << m;
    EXPECT_EQ(bike_type_lookup(nullptr), nullptr);
}

// A setting s moves linearly between a model's minimum and maximum, and the result is scaled for
// display. Half way on the crf450 fork spring is (376.3026 + 913.8778) / 2 = 645.0902. Values
// outside 0 to 1 are clamped, and NAN counts as 0.
TEST(BikeTable, SetupMenuFigures)
{
    const bike_type* crf = bike_type_lookup("crf450(2013)");
    const bike_type* kx125 = bike_type_lookup("kx125");
    struct figure {
        // The functions in this list share one signature, model and setting, which lets one loop
        // check them. The sprocket functions take no setting and are called separately at the end.
        float (*fn)(const bike_type*, float);
        const bike_type* type;
        float s;
        double want;
    };
    const figure figures[] = {
        {bike_type_fork_spring_display, crf, 0.5f, 645.0902 * 0.0007440819724087572},
        {bike_type_fork_spring_display, crf, 7.0f, 913.8778 * 0.0007440819724087572},  // s clamps to 1
        {bike_type_fork_spring_display, crf, -3.0f, 376.3026 * 0.0007440819724087572},
        {bike_type_fork_spring_display, crf, NAN, 376.3026 * 0.0007440819724087572},
        {bike_type_fork_oil_display, crf, 0.0f, 127.0},  // the level falls as the setting rises
        {bike_type_fork_oil_display, kx125, 1.0f, 76.2},
        {bike_type_fork_preload_display, crf, 1.0f, 25.4},
        {bike_type_fork_preload_display, crf, 0.0f, 0.0},
        {bike_type_shock_spring_display, kx125, 0.0f, 1814.316 * 0.0014881639448175144},
        {bike_type_shock_spring_display, crf, 1.0f, 5174.161 * 0.0014881639448175144},
        {bike_type_shock_preload_display, crf, 0.5f, 0.01375 * 304.8},
    };
    // The tolerance grows with the figure but does not drop below 0.0001: 127 may be off by
    // 0.0127, while an expected 0 still gets 0.0001. A purely relative limit would demand an exact
    // 0.
    for (const figure& f : figures) EXPECT_NEAR(f.fn(f.type, f.s), f.want, 1e-4 * std::max(1.0, f.want)) << f.s;
    // A plain rounded figure next to the computed ones: 645.0902 * 0.00074408 is about 0.48, so a
    // wrong scale copied into both places would still be noticed.
    EXPECT_NEAR(bike_type_fork_spring_display(crf, 0.5f), 0.48, 0.005);
    EXPECT_EQ(bike_type_front_sprocket(kx125), 13.0f);
    EXPECT_EQ(bike_type_rear_sprocket(kx125), 51.0f);
}
