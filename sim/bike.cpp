// The bike table. Every model is built at compile time from the values all
// models share, the column of its class and a short row of its own (names,
// gearing, the figures of its full-throttle curve, and the few models that
// differ from their class), so the 45 records stay consistent by construction.
#include "sim/bike.h"

#include <array>
#include <cstring>

// ---- torque curves ----------------------------------------------------------

struct torque_curve {
    // Point i stands for i x 500 rpm: the rm125 tail puts 13500 rpm at index 27 and 14000 at index
    // 28. The array sits in a struct so that the constexpr builders can return it by value.
    float v[bike_torque_points];
};

// A curve given point by point for its first `count` points, continued by a
// falling tail: one step per point, or (pairs) one step per two points.
template <int N>
static constexpr torque_curve curve_with_tail(const float (&head)[N], float tail_start, float tail_step, bool pairs)
{
    // A head may fill the whole table, leaving no tail, but a longer one would be written past the
    // end of v.
    static_assert(N <= bike_torque_points, "curve head too long");
    torque_curve c{};
    for (int i = 0; i < N; i++) c.v[i] = head[i];
    for (int i = N; i < bike_torque_points; i++) {
        // Integer division gives two neighbouring points the same k. For a head of 4 points, a
        // start of -1 and a step of 1, points 4 and 5 get -1, points 6 and 7 get -2. Without pairs
        // they would be -1, -2, -3, -4.
        int k = pairs ? (i - N) / 2 : i - N;
        c.v[i] = tail_start - tail_step * k;
    }
    return c;
}

// Engine braking, by class.
constexpr float closed_a_head[] = {2, 2, 1, 0};
// The head ends at 0 on point 3 and the tail carries on from -1, so the braking torque grows by 1
// every 1000 rpm. Both the 450f and 250f columns point to this curve.
constexpr torque_curve closed_a = curve_with_tail(closed_a_head, -1, 1, true);
// 24 points, so the tail begins at point 24. The head closes with a pair of -10, which lets the
// paired tail continue evenly with -11, -11, -12, -12.
constexpr float closed_b_head[] = {2,    2,     1,    0,     -1,    -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f,
                                   -2.75f, -3, -3.33f, -3.67f, -4, -5,    -6,    -7,    -8,    -9, -10,    -10};
constexpr torque_curve closed_b = curve_with_tail(closed_b_head, -11, 1, true);
// From point 4 on, each value is half of the one in closed_b, and the tail start and step are
// halved as well. A change to one of the two curves does not reach the other.
constexpr float closed_c_head[] = {2,     2,    1,      0,     -0.5f, -0.6f,  -0.7f, -0.8f,
                                   -0.9f, -1,   -1.125f, -1.25f, -1.375f, -1.5f, -1.665f, -1.835f,
                                   -2,    -2.5f, -3,     -3.5f, -4,     -4.5f,  -5,    -5};
constexpr torque_curve closed_c = curve_with_tail(closed_c_head, -5.5f, 0.5f, true);

// The full-throttle curves that are known point by point.
constexpr float crf450_2013_head[] = {5,     5,     5,     5,    5,  8,     11,    14.1f, 22.2f,
                                      22.5f, 25.8f, 29.3f, 30.2f, 30.7f, 31, 30.9f, 30.1f, 29.3f,
                                      27.2f, 25.6f, 24.2f, 21.9f, 18.8f, 14.4f, 0};
// The head has 25 points, so its closing 0 is point 24, or 12000 rpm, which equals the max_rpm of
// the 450f column. From point 25 on the tail brakes with -10, -11 and so on.
constexpr torque_curve full_crf450_2013 = curve_with_tail(crf450_2013_head, -10, 1, false);
constexpr float cr250_2007_head[] = {5,       5,       5,       5,       7.5f,    12.5f,   17.507f, 20.558f,
                                     22.453f, 21.825f, 25.735f, 28.075f, 28.624f, 30.139f, 31.588f, 32.843f,
                                     30.791f, 27.867f, 22.993f, 17.028f, 9.401f,  0};
// The 0 falls on point 21, or 10500 rpm, the max_rpm of the 250 column. The peak of 32.843 is at
// point 15.
constexpr torque_curve full_cr250_2007 = curve_with_tail(cr250_2007_head, -10, 0.5f, false);
constexpr float rs50cr_head[] = {1,      1,      1,      1,      1,      1,      1,      1,      1,      1,
                                 1.101f, 1.91f,  1.751f, 2.02f,  2.101f, 2.311f, 2.823f, 3.584f, 4.143f, 4.312f,
                                 3.729f, 3.601f, 3.772f, 3.562f, 2.67f,  1.681f, 0.808f, 0};
// 28 points with the 0 at point 27. The peak of 4.312 at point 19 is also the fixed peak of the
// shapes made by f50, so the two should be changed together.
constexpr torque_curve full_rs50cr = curve_with_tail(rs50cr_head, -0.5f, 0.5f, true);

// The other full-throttle curves, from a few figures: flat at `base` for the
// first four points, rising to `peak` at point `peak_point`, falling to 0 at
// point `zero_point`, then falling linearly from `tail_start` by `tail_step`
// per point.
struct curve_shape {
    // For the peak and the zero to appear, peak_point must be above 3 and zero_point above
    // peak_point, with both inside the table. The tail may start well below 0, so the curve can
    // jump down right after zero_point.
    float base, peak;
    int peak_point, zero_point;
    float tail_start, tail_step;
};

// The branches are tested in order of rising point number, and each relies on the earlier ones
// having failed. That also keeps the divisors positive: a rising point needs peak_point above 3,
// and a falling one needs zero_point above peak_point.
static constexpr torque_curve shaped_curve(const curve_shape& s)
{
    torque_curve c{};
    for (int i = 0; i < bike_torque_points; i++) {
        float v = 0;
        if (i <= 3) {
            v = s.base;
        } else if (i <= s.peak_point) {
            float t = float(i - 3) / float(s.peak_point - 3);
            // t * (2 - t) runs from 0 to 1 and is level at 1, so the curve reaches the peak
            // without a kink. For kx450f(2013), with base 5, peak 33.6 and peak point 15, point 9
            // has t 0.5, factor 0.75 and torque 26.45.
            v = s.base + (s.peak - s.base) * t * (2 - t);
        } else if (i < s.zero_point) {
            float u = float(i - s.peak_point) / float(s.zero_point - s.peak_point);
            // Leaves the peak level and falls ever more steeply. With peak 33.6 at point 15 and
            // zero at 24, point 18 has u 1/3 and keeps 8/9 of the peak, about 29.87; point 21
            // keeps 5/9, about 18.67.
            v = s.peak * (1 - u * u);
        } else if (i == s.zero_point) {
            v = 0;
        } else {
            // The extra -1 gives tail_start itself to the first point after the zero. With zero at
            // 24, start -10 and step 1, point 25 gets -10 and point 26 gets -11.
            v = s.tail_start - s.tail_step * float(i - s.zero_point - 1);
        }
        c.v[i] = v;
    }
    return c;
}

// ---- gearing ----------------------------------------------------------------

struct gearing {
    // The initialisers below are positional, so a new field goes at the end or every table must be
    // adjusted. Tables with five ratios fill the sixth slot with -1.
    float primary_ratio;
    float front_sprocket, rear_sprocket;
    float gear_ratios[bike_gear_count];
};

// Also the default of the 450f column, so a change here reaches every 450f row whose gears pointer
// is null.
constexpr gearing gearing_crf450_2013 = {2.73913f, 13, 48, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}};
// Shared by the 450sxf and 350sxf rows of both years, despite the single year in its name.
constexpr gearing gearing_450sxf_2011 = {2.551724f, 14, 52, {2.125f, 1.631579f, 1.3f, 1.086957f, 0.923077f, -1}};
constexpr gearing gearing_cr250_2007 = {3.0f, 13, 49, {1.8f, 1.470588f, 1.210526f, 1.0f, 0.869565f, -1}};
constexpr gearing gearing_crf250_2013 = {3.166667f, 13, 49, {2.357143f, 1.882353f, 1.55f, 1.333333f, 1.136364f, -1}};
// Six ratios, unlike the default gearing of its class. Both 250sxf rows name it explicitly.
constexpr gearing gearing_250sxf_2013 = {3.041667f, 13, 50,
                                         {2.461539f, 2.0f, 1.647059f, 1.368421f, 1.190476f, 1.090909f}};
// The default of the 125 column: rm125, yz125 and 125sx have no gearing of their own and take this
// one.
constexpr gearing gearing_kx125 = {3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f}};
constexpr gearing gearing_cr125 = {3.0f, 13, 50, {2.230769f, 1.8f, 1.5f, 1.277778f, 1.105263f, -1}};
constexpr gearing gearing_rs50cr = {3.714286f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}};

// ---- classes ----------------------------------------------------------------

enum bike_class_id { class_450f, class_250, class_250f, class_125, class_50 };

// What a class fixes for its models.
struct class_column {
    // The rows of class_columns fill these fields by position. Swapping two floats here would
    // still compile and silently exchange their values.
    float frame_mass, fork_mass;
    // The min and max are the values at rider settings 0 and 1; the display functions at the end
    // interpolate between them. The shock pair works the same way.
    float fork_spring_min, fork_spring_max, fork_rebound_base;
    float swingarm_mass;
    float shock_spring_min, shock_spring_max, shock_rebound_base;
    float engine_inertia, clutch_stiffness, clutch_damping;
    // Points to a curve that several classes may share; make_bike copies its points into each
    // record.
    const torque_curve* closed_throttle;
    float shift_down_rpm, shift_up_rpm, max_rpm;
    float rider_mass;
    const gearing* gears;  // the class's gearing unless the model has its own
};

// Indexed by bike_class_id, so the rows must stay in the order of that enum: 450f, 250, 250f, 125,
// 50.
constexpr class_column class_columns[] = {
    // 450f
    {4.735f, 0.703125f, 376.3026f, 913.8778f, 32, 0.5025f, 2486.285f, 5174.161f, 650, 0.00885f, 7500, 0.75f,
     &closed_a, 6000, 10500, 12000, 5.46875f, &gearing_crf450_2013},
    // 250
    {4.365625f, 0.75375f, 322.5451f, 860.1203f, 30, 0.589375f, 2083.104f, 4770.979f, 600, 0.006836f, 7500, 0.75f,
     &closed_b, 6000, 9000, 10500, 5.46875f, &gearing_cr250_2007},
    // 250f
    {4.24f, 0.703125f, 335.9845f, 873.5597f, 30, 0.504375f, 2217.498f, 4905.374f, 600, 0.004883f, 7500, 0.75f,
     &closed_a, 8000, 12500, 13250, 4.6875f, &gearing_crf250_2013},
    // 125
    {3.65375f, 0.739688f, 322.5451f, 860.1203f, 30, 0.541875f, 1814.316f, 4502.192f, 600, 0.004883f, 7500, 0.75f,
     &closed_b, 9400, 12000, 12750, 4.6875f, &gearing_kx125},
    // 50
    {3.34125f, 0.739688f, 309.1057f, 846.6809f, 30, 0.541875f, 1814.316f, 4502.192f, 600, 0.001194f, 1200, 1.0f,
     &closed_c, 9400, 12000, 12750, 4.6875f, &gearing_rs50cr},
};

// ---- the models -------------------------------------------------------------

// What one model has of its own.
struct model_row {
    // The key for bike_type_lookup, which returns the first match, so names must stay unique.
    const char* name;
    // Selects the numbers only. The 350sxf(2013) row takes the 450f column here but is shown as
    // 250f through class_text.
    bike_class_id column;    // the class whose values it takes
    const char* class_text;  // the class it is shown as (the 350s differ)
    const char* parts[6];    // frame, upper fork, lower fork, swingarm, side and front plates
    const char* texture;
    const torque_curve* full_exact;  // its full-throttle curve, or null to shape one
    // Ignored for the curve when full_exact is set. The rm125 tail still takes its tail_step from
    // here.
    curve_shape full;
    const gearing* gears;  // null: the class's
    float engine_inertia;  // 0: the class's
    float max_rpm;         // 0: the class's
    int rm125_tail;        // 1: the curve drops from 4.28 at 13500 rpm to -1 at 14000
};

// A macro, because joining neighbouring string literals needs the prefix as a literal: "@kx450f"
// becomes "@kx450f_frame.tq" and five more. Their order must match the parts array, which
// make_bike reads by index.
#define MODEL_PARTS(prefix)                                                                               \
    {prefix "_frame.tq", prefix "_fork_upper.tq", prefix "_fork_lower.tq", prefix "_swingarm.tq",         \
     prefix "_side_plates.tq", prefix "_front_plate.tq"}

// Curve figures of the classes' models, with their falling tails.
static constexpr curve_shape f450(float peak, int peak_point, int zero_point) { return {5, peak, peak_point, zero_point, -10, 1}; }
// The tails differ in start and step: f450, f250 and f250f start at -10 and fall by 1, 0.5 and
// 0.75 per point, while f125 starts at -5 and falls by 0.5.
static constexpr curve_shape f250(float peak, int peak_point, int zero_point) { return {5, peak, peak_point, zero_point, -10, 0.5f}; }
static constexpr curve_shape f250f(float peak, int peak_point, int zero_point) { return {5, peak, peak_point, zero_point, -10, 0.75f}; }
static constexpr curve_shape f125(float peak, int peak_point, int zero_point) { return {5, peak, peak_point, zero_point, -5, 0.5f}; }
// Base and peak are fixed, so these models differ only in where the peak and the zero lie. The
// tail falls by 0.25 per point, the same average slope as the 0.5 per two points of full_rs50cr.
static constexpr curve_shape f50(int peak_point, int zero_point) { return {1, 4.312f, peak_point, zero_point, -0.5f, 0.25f}; }
// A filler for the rows with a point-by-point curve. It must not be used with a null full_exact:
// shaped_curve would then give a curve without any positive torque.
constexpr curve_shape exact{};

// clang-format off
constexpr model_row model_rows[bike_type_count] = {
    {"crf450(2013)", class_450f, "450f", MODEL_PARTS("@crf450v2013"), "@crf450v2013.png", &full_crf450_2013, exact, &gearing_crf450_2013, 0, 0, 0},
    {"kx450f(2013)", class_450f, "450f", MODEL_PARTS("@kx450f"), "@kx450f.png", nullptr, f450(33.6f, 15, 24), nullptr, 0, 0, 0},
    {"rmz450(2013)", class_450f, "450f", MODEL_PARTS("@rmz450"), "@rmz450.png", nullptr, f450(32.2f, 14, 24), nullptr, 0, 0, 0},
    {"yz450f(2013)", class_450f, "450f", MODEL_PARTS("@yz450f"), "@yz450f.png", nullptr, f450(34.8f, 16, 25), nullptr, 0, 0, 0},
    {"450sxf(2013)", class_450f, "450f", MODEL_PARTS("@450sxfv2013"), "@450sxfv2013.png", nullptr, f450(35.4f, 17, 24), &gearing_450sxf_2011, 0, 0, 0},
    {"350sxf(2013)", class_450f, "250f", MODEL_PARTS("@350sxfv2013"), "@350sxfv2013.png", nullptr, f450(27.5f, 19, 25), &gearing_450sxf_2011, 0.006836f, 0, 0},
    {"crf450(2011)", class_450f, "450f", MODEL_PARTS("@crf450"), "@crf450.png", nullptr, f450(30.4f, 14, 24), nullptr, 0, 0, 0},
    {"kx450f(2011)", class_450f, "450f", MODEL_PARTS("@kx450f"), "@kx450f.png", nullptr, f450(32.9f, 15, 24), nullptr, 0, 0, 0},
    {"rmz450(2011)", class_450f, "450f", MODEL_PARTS("@rmz450"), "@rmz450.png", nullptr, f450(31.1f, 15, 23), nullptr, 0, 0, 0},
    {"yz450f(2011)", class_450f, "450f", MODEL_PARTS("@yz450f"), "@yz450f.png", nullptr, f450(33.9f, 16, 24), nullptr, 0, 0, 0},
    {"450sxf(2011)", class_450f, "450f", MODEL_PARTS("@450sxf"), "@450sxf.png", nullptr, f450(34.5f, 17, 25), &gearing_450sxf_2011, 0, 0, 0},
    {"350sxf(2011)", class_450f, "450f", MODEL_PARTS("@350sxf"), "@350sxf.png", nullptr, f450(27.3f, 19, 25), &gearing_450sxf_2011, 0.006836f, 0, 0},
    {"250sx(2012)", class_250, "250", MODEL_PARTS("@250sx"), "@250sx.png", nullptr, f250(32.4f, 15, 21), nullptr, 0, 0, 0},
    {"cr250(2007)", class_250, "250", MODEL_PARTS("@cr250"), "@cr250.png", &full_cr250_2007, exact, &gearing_cr250_2007, 0, 0, 0},
    {"kx250(2006)", class_250, "250", MODEL_PARTS("@kx250"), "@kx250.png", nullptr, f250(31.3f, 14, 21), nullptr, 0, 0, 0},
    {"rm250(2008)", class_250, "250", MODEL_PARTS("@rm250"), "@rm250.png", nullptr, f250(30.2f, 15, 22), nullptr, 0, 0, 0},
    {"yz250(2012)", class_250, "250", MODEL_PARTS("@yz250"), "@yz250.png", nullptr, f250(31.9f, 16, 21), nullptr, 0, 0, 0},
    {"crf250(2013)", class_250f, "250f", MODEL_PARTS("@crf250v2010"), "@crf250v2010.png", nullptr, f250f(19.8f, 19, 26), &gearing_crf250_2013, 0, 0, 0},
    {"kx250f(2013)", class_250f, "250f", MODEL_PARTS("@kx250fv2013"), "@kx250fv2013.png", nullptr, f250f(20.2f, 20, 27), nullptr, 0, 0, 0},
    {"rmz250(2013)", class_250f, "250f", MODEL_PARTS("@rmz250v2010"), "@rmz250v2010.png", nullptr, f250f(19.4f, 19, 26), nullptr, 0, 0, 0},
    {"yz250f(2013)", class_250f, "250f", MODEL_PARTS("@yz250fv2010"), "@yz250fv2010.png", nullptr, f250f(20.0f, 19, 27), nullptr, 0, 0, 0},
    {"250sxf(2013)", class_250f, "250f", MODEL_PARTS("@250sxfv2013"), "@250sxfv2013.png", nullptr, f250f(20.3f, 20, 27), &gearing_250sxf_2013, 0, 0, 0},
    {"crf250(2009)", class_250f, "250f", MODEL_PARTS("@crf250"), "@crf250.png", nullptr, f250f(19.2f, 18, 26), nullptr, 0, 0, 0},
    {"kx250f(2009)", class_250f, "250f", MODEL_PARTS("@kx250f"), "@kx250f.png", nullptr, f250f(19.6f, 19, 26), nullptr, 0, 0, 0},
    {"rmz250(2009)", class_250f, "250f", MODEL_PARTS("@rmz250"), "@rmz250.png", nullptr, f250f(18.9f, 18, 26), nullptr, 0, 0, 0},
    {"yz250f(2009)", class_250f, "250f", MODEL_PARTS("@yz250f"), "@yz250f.png", nullptr, f250f(19.5f, 19, 27), nullptr, 0, 0, 0},
    {"250sxf(2009)", class_250f, "250f", MODEL_PARTS("@250sxf"), "@250sxf.png", nullptr, f250f(19.9f, 20, 27), &gearing_250sxf_2013, 0, 0, 0},
    {"crf250(2008)", class_250f, "250f", MODEL_PARTS("@crf250"), "@crf250.png", nullptr, f250f(18.8f, 18, 26), nullptr, 0, 0, 0},
    {"kx250f(2008)", class_250f, "250f", MODEL_PARTS("@kx250f"), "@kx250f.png", nullptr, f250f(19.3f, 19, 26), nullptr, 0, 0, 0},
    {"rmz250(2008)", class_250f, "250f", MODEL_PARTS("@rmz250"), "@rmz250.png", nullptr, f250f(18.6f, 18, 26), nullptr, 0, 0, 0},
    {"yz250f(2008)", class_250f, "250f", MODEL_PARTS("@yz250f"), "@yz250f.png", nullptr, f250f(19.1f, 19, 27), nullptr, 0, 0, 0},
    {"cr125", class_125, "125", MODEL_PARTS("@cr125"), "@cr125.png", nullptr, f125(16.2f, 19, 25), &gearing_cr125, 0, 0, 0},
    {"kx125", class_125, "125", MODEL_PARTS("@kx125"), "@kx125.png", nullptr, f125(16.8f, 20, 26), &gearing_kx125, 0, 0, 0},
    {"rm125", class_125, "125", MODEL_PARTS("@rm125"), "@rm125.png", nullptr, f125(17.1f, 20, 28), nullptr, 0, 13750, 1},
    {"yz125", class_125, "125", MODEL_PARTS("@yz125"), "@yz125.png", nullptr, f125(17.3f, 20, 26), nullptr, 0, 0, 0},
    {"125sx", class_125, "125", MODEL_PARTS("@125sx"), "@125sx.png", nullptr, f125(16.5f, 19, 25), nullptr, 0, 0, 0},
    {"crf250(2007)", class_250f, "250f", MODEL_PARTS("@crf250"), "@crf250.png", nullptr, f250f(18.5f, 18, 26), nullptr, 0, 0, 0},
    {"kx250f(2007)", class_250f, "250f", MODEL_PARTS("@kx250f"), "@kx250f.png", nullptr, f250f(18.9f, 19, 26), nullptr, 0, 0, 0},
    {"rmz250(2007)", class_250f, "250f", MODEL_PARTS("@rmz250"), "@rmz250.png", nullptr, f250f(18.4f, 18, 26), nullptr, 0, 0, 0},
    {"yz250f(2007)", class_250f, "250f", MODEL_PARTS("@yz250f"), "@yz250f.png", nullptr, f250f(18.7f, 18, 27), nullptr, 0, 0, 0},
    {"yz250f_se(2006)", class_250f, "250f", MODEL_PARTS("@yz250f"), "@yz250f_se.png", nullptr, f250f(19.0f, 19, 27), nullptr, 0, 0, 0},
    {"rs50cr", class_50, "50", MODEL_PARTS("@cr125"), "@cr125.png", &full_rs50cr, exact, &gearing_rs50cr, 0, 0, 0},
    {"rs50kx", class_50, "50", MODEL_PARTS("@kx125"), "@kx125.png", nullptr, f50(19, 27), nullptr, 0, 0, 0},
    {"rs50rm", class_50, "50", MODEL_PARTS("@rm125"), "@rm125.png", nullptr, f50(19, 28), nullptr, 0, 13750, 0},
    {"rs50yz", class_50, "50", MODEL_PARTS("@yz125"), "@yz125.png", nullptr, f50(20, 27), nullptr, 0, 0, 0},
};
// clang-format on

#undef MODEL_PARTS

// The rider's rest pose, the same for every model: four left/right pairs and
// one middle point.
constexpr float rest_pose_points[bike_rest_pose_points][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},  {0, -0.88f, 0.01f},
};

// Arrays cannot be assigned whole, and taking a reference to exactly three floats makes a wrong
// length a compile error.
static constexpr void set3(float (&v)[3], float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// x is 0 for both wheels, which puts them on the bike's centre plane. Minor radius and hub radius
// are fixed here; the rest comes from the caller.
static constexpr bike_wheel make_wheel(float y, float z, float major, float tyre_mass, float hub_mass)
{
    bike_wheel w{};
    set3(w.centre, 0, y, z);
    w.major_radius = major;
    w.minor_radius = 4.0f / 12.0f;
    w.tyre_mass = tyre_mass;
    w.hub_radius = 0.5f;
    w.hub_mass = hub_mass;
    return w;
}

// Builds one record in layers: values common to all models, then the class column, then the
// model's own gearing and curve. As it runs at compile time, a null pointer followed or an index
// out of range stops the build instead of failing in the game.
static constexpr bike_type make_bike(const model_row& m)
{
    const class_column& k = class_columns[m.column];
    // Starts with everything zero, so a field added to bike_type but not set below stays 0 or null
    // in every record.
    bike_type b{};
    b.name = m.name;
    b.bike_class = m.class_text;

    // Geometry and the values every model shares.
    b.front_wheel = make_wheel(1.09f, 1.11f, 10.0f / 12.0f, 0.40625f, 0.15625f);
    // z grows towards the rear: the front wheel is at 1.11 and this one at 6.0, so the centres are
    // 4.89 apart along the bike.
    b.rear_wheel = make_wheel(1.04f, 6.0f, 0.75f, 0.46875f, 0.3125f);
    set3(b.frame_position, 0, 1.98f, 3.6f);
    set3(b.frame_size, 10.0f / 12.0f, 20.0f / 12.0f, 20.0f / 12.0f);
    set3(b.fork_upper_position, 0, 2.9f, 2.16f);
    set3(b.swingarm_position, 0, 1.34f, 4.99f);
    set3(b.swingarm_pivot, 0, 1.58f, 4.17f);
    set3(b.fork_lower_position, 0, 1.77f, 1.59f);
    b.fork_spacing = 10.0f / 12.0f;
    b.fork_length = 3.0f;
    b.fork_preload_min = 0;
    b.fork_preload_max = 1.0f / 12.0f;
    // The low level has the larger number. Setting 0 maps to 5/12 and setting 1 to 0.25, so the
    // value falls as the setting rises.
    b.fork_oil_level_low = 5.0f / 12.0f;
    b.fork_oil_level_high = 0.25f;
    b.fork_compression_base = 60;
    b.fork_travel = 1.0f;
    b.shock_preload_min = 0;
    b.shock_preload_max = 0.0275f;
    b.shock_compression_base = 800;
    b.swingarm_travel = 0.55f;
    b.linkage_ratios[0] = 8.0f / 13.0f;
    b.linkage_ratios[1] = 8.0f / 13.0f;
    set3(b.lean_direction, 0, 1.0f / 12.0f, 1.0f / 12.0f);
    set3(b.rider_position, 0, 4.5f, 4.12f);
    b.lean_min = -2.0f / 3.0f;
    b.lean_max = 0.5f;

    // The class column.
    b.frame_mass = k.frame_mass;
    b.fork_mass = k.fork_mass;
    b.fork_spring_min = k.fork_spring_min;
    b.fork_spring_max = k.fork_spring_max;
    b.fork_rebound_base = k.fork_rebound_base;
    b.swingarm_mass = k.swingarm_mass;
    b.shock_spring_min = k.shock_spring_min;
    b.shock_spring_max = k.shock_spring_max;
    b.shock_rebound_base = k.shock_rebound_base;
    // The 350sxf rows use this to take 0.006836 instead of the 0.00885 of their 450f column. Since
    // 0 means "use the class's", a model cannot ask for an inertia of 0.
    b.engine_inertia = m.engine_inertia > 0 ? m.engine_inertia : k.engine_inertia;
    b.clutch_stiffness = k.clutch_stiffness;
    b.clutch_damping = k.clutch_damping;
    for (int i = 0; i < bike_torque_points; i++) b.closed_throttle_torque[i] = k.closed_throttle->v[i];
    b.shift_down_rpm = k.shift_down_rpm;
    b.shift_up_rpm = k.shift_up_rpm;
    // rm125 and rs50rm raise the limit to 13750 from the 12750 of their classes. The shift speeds
    // have no such override.
    b.max_rpm = m.max_rpm > 0 ? m.max_rpm : k.max_rpm;
    b.rider_mass = k.rider_mass;

    // Gearing and the engine's own curve.
    const gearing& g = m.gears ? *m.gears : *k.gears;
    b.primary_ratio = g.primary_ratio;
    b.front_sprocket = g.front_sprocket;
    b.rear_sprocket = g.rear_sprocket;
    // Copies the -1 filler of five-speed tables too, so anything that walks the ratios has to
    // expect it.
    for (int i = 0; i < bike_gear_count; i++) b.gear_ratios[i] = g.gear_ratios[i];
    // A known curve wins over the shape figures. full is a local copy, so the tail change below
    // leaves the shared curve untouched.
    torque_curve full = m.full_exact ? *m.full_exact : shaped_curve(m.full);
    if (m.rm125_tail) {
        // Replaces the shaped end for rm125. Its shape (peak 17.1 at 20, zero at 28) would give
        // about 4.01 at point 27 and 0 at point 28; here they become 4.28 and -1.
        full.v[27] = 4.28f;
        // Falls from -1 instead of the -5 of the normal tail: with a step of 0.5, points 28, 29
        // and 30 get -1, -1.5 and -2.
        for (int i = 28; i < bike_torque_points; i++) full.v[i] = -1 - m.full.tail_step * float(i - 28);
    }
    for (int i = 0; i < bike_torque_points; i++) b.full_throttle_torque[i] = full.v[i];

    // Files.
    b.frame_model_name = m.parts[0];
    b.fork_upper_model_name = m.parts[1];
    b.fork_lower_model_name = m.parts[2];
    b.swingarm_model_name = m.parts[3];
    b.side_plates_model_name = m.parts[4];
    b.front_plate_model_name = m.parts[5];
    b.bike_texture_name = m.texture;
    // The shape files are the same for every model, whereas the part models above vary by row.
    b.frame_shape_name = "@generic_frame.shp";
    b.fork_upper_shape_name = "@generic_fork_upper.shp";
    b.fork_lower_shape_name = "@generic_fork_lower.shp";
    b.swingarm_shape_name = "@generic_swingarm.shp";
    b.front_wheel_shape_name = "@front_wheel.shp";
    b.rear_wheel_shape_name = "@rear_wheel.shp";
    b.rider_shape_name = "@generic_rider.shp";
    b.front_wheel_model_name = "@front_wheel.tq";
    b.rear_wheel_model_name = "@rear_wheel.tq";
    b.wheel_texture_name = "@wheels.png";
    b.head_model_name = "@rider_head.tq";
    b.head_texture_name = "@rider_head.png";
    b.rider_model_name = "@rider_body.tq";
    b.rider_fp_model_name = "@rider_body_fp.tq";
    b.rider_texture_name = "@rider_body.png";
    b.rider_plate_model_name = "@rider_plate.tq";

    // The rider's pose (left first: negative x).
    set3(b.pose_torso, 0, 0.808383f, -0.943369f);
    for (int side = 0; side < 2; side++) {
        // Only x changes sign, so the two sides mirror each other: the shoulders sit at x -0.556
        // and 0.556. Index 0 is the left side in all four arrays.
        float s = side == 0 ? -1.0f : 1.0f;
        set3(b.pose_shoulders[side], s * 0.556f, 0.580375f, -0.654514f);
        set3(b.pose_hips[side], s * 0.269f, -0.570887f, 0.670607f);
        set3(b.pose_grips[side], s * 1.097f, 1.145f, 0.753f);
        set3(b.pose_pegs[side], s * 0.6f, -0.557f, 0.584f);
    }
    b.pose_arm_lengths[0] = 0.9f;
    b.pose_arm_lengths[1] = 1.15f;
    b.pose_leg_lengths[0] = 1.328f;
    b.pose_leg_lengths[1] = 1.701f;
    // Every record points to the same static array; the points are not copied.
    b.rest_pose = rest_pose_points;
    return b;
}

static constexpr std::array<bike_type, bike_type_count> build_table()
{
    std::array<bike_type, bike_type_count> table{};
    // Row i becomes record i, so the order of model_rows is also the order of bike_types.
    for (int i = 0; i < bike_type_count; i++) table[i] = make_bike(model_rows[i]);
    return table;
}

// constexpr forces the whole table to be computed at compile time, so the records are constant and
// ready before any start-up code runs.
constexpr std::array<bike_type, bike_type_count> bike_records = build_table();

// w 0 gives u and w 1 gives v. v may be smaller than u, as with the oil levels.
static constexpr float lerp(float u, float v, float w) { return u + w * (v - u); }

static float clamp_setting(float s)
{
    // Written as a negated comparison because every comparison with NaN is false; a plain s < 0
    // would let NaN through into the displayed value.
    if (!(s >= 0)) return 0;  // also NaN
    if (s > 1) return 1;
    return s;
}

// Written out by hand, with a null at the end for loops that walk it. A new model needs a row in
// model_rows, a higher bike_type_count and an entry here before the null; without the entry,
// lookup stops before reaching it.
const bike_type* const bike_types[bike_type_count + 1] = {
    &bike_records[0],  &bike_records[1],  &bike_records[2],  &bike_records[3],  &bike_records[4],
    &bike_records[5],  &bike_records[6],  &bike_records[7],  &bike_records[8],  &bike_records[9],
    &bike_records[10], &bike_records[11], &bike_records[12], &bike_records[13], &bike_records[14],
    &bike_records[15], &bike_records[16], &bike_records[17], &bike_records[18], &bike_records[19],
    &bike_records[20], &bike_records[21], &bike_records[22], &bike_records[23], &bike_records[24],
    &bike_records[25], &bike_records[26], &bike_records[27], &bike_records[28], &bike_records[29],
    &bike_records[30], &bike_records[31], &bike_records[32], &bike_records[33], &bike_records[34],
    &bike_records[35], &bike_records[36], &bike_records[37], &bike_records[38], &bike_records[39],
    &bike_records[40], &bike_records[41], &bike_records[42], &bike_records[43], &bike_records[44],
    nullptr,
};

// An exact, case-sensitive search that includes the year: "crf450(2011)" is found, "crf450" is
// not. A null or unknown name gives null, which the caller must test, since the functions below
// follow their type pointer unchecked.
const bike_type* bike_type_lookup(const char* name)
{
    if (!name) return nullptr;
    for (const bike_type* const* t = bike_types; *t; t++)
        if (strcmp((*t)->name, name) == 0) return *t;
    return nullptr;
}

float bike_type_fork_spring_display(const bike_type* type, float s)
{
    // The factor is a double, so the product is formed in double and narrowed once. For a 450f,
    // settings 0, 0.5 and 1 show about 0.28, 0.48 and 0.68.
    return (float)(lerp(type->fork_spring_min, type->fork_spring_max, clamp_setting(s)) * 0.0007440819724087572);
}

float bike_type_fork_preload_display(const bike_type* type, float s)
{
    // The range 0 to 1/12 shows as 0 to about 25.4, so setting 0.5 gives 12.7.
    return (float)(lerp(type->fork_preload_min, type->fork_preload_max, clamp_setting(s)) * 304.8);
}

float bike_type_fork_oil_display(const bike_type* type, float s)
{
    // Runs downwards: setting 0 shows about 127, setting 0.5 about 101.6 and setting 1 about 76.2.
    return (float)(lerp(type->fork_oil_level_low, type->fork_oil_level_high, clamp_setting(s)) * 304.8);
}

float bike_type_shock_spring_display(const bike_type* type, float s)
{
    // The factor is twice the one for the fork spring. For a 450f the ends show as about 3.7 and
    // 7.7.
    return (float)(lerp(type->shock_spring_min, type->shock_spring_max, clamp_setting(s)) * 0.0014881639448175144);
}

float bike_type_shock_preload_display(const bike_type* type, float s)
{
    // The upper end of 0.0275 shows as about 8.38.
    return (float)(lerp(type->shock_preload_min, type->shock_preload_max, clamp_setting(s)) * 304.8);
}

float bike_type_front_sprocket(const bike_type* type)
{
    // The sprocket the record was built with, from the model's own gearing or else its class's.
    return type->front_sprocket;
}

float bike_type_rear_sprocket(const bike_type* type)
{
    return type->rear_sprocket;
}
