// The line maker on an oval of its own: two straights joined by half circles,
// a double (kicker, gap, landing) on one straight, four counted gates and two
// start posts. The file's shape, the links between sections, the corners
// within the grip, a flight that clears the gap, and the same bytes every run.
#include "tools/datagen/line_maker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float straight = 600, radius = 150;
// The double on the first straight (x from 0 to 600 at z = 0, along +x):
// a kicker up to 5 ft from x = 200 to 220, a drop back to the ground by 226,
// a gap, and a landing from 260 (up 5 ft in 6 ft) falling back by 300.
float double_height(float x)
{
    auto smooth = [](float t) {
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return t * t * (3 - 2 * t);
    };
    if (x > 200 && x < 226) return x < 220 ? 5 * smooth((x - 200) / 20) : 5 * (1 - smooth((x - 220) / 6));
    if (x > 260 && x < 300) return x < 266 ? 5 * smooth((x - 260) / 6) : 5 * (1 - smooth((x - 266) / 34));
    return 0;
}

line_maker_course oval()
{
    line_maker_course c;
    const float offset_x = 300, offset_z = 300;
    float s = 0;
    auto add = [&](float x, float z, float dx, float dz, float curve) {
        c.centre.push_back({x + offset_x, z + offset_z, dx, dz, s, curve});
        s += 2;
    };
    for (float x = 0; x < straight; x += 2) add(x, 0, 1, 0, 0);
    // Turning left (from +x toward -z) round the centre (600, -150).
    const float step = 2 / radius;
    for (float a = 0; a < pi; a += step)
        add(straight + radius * std::sin(a), -radius + radius * std::cos(a), std::cos(a), -std::sin(a), 1 / radius);
    for (float x = straight; x > 0; x -= 2) add(x, -2 * radius, -1, 0, 0);
    for (float a = 0; a < pi; a += step)
        add(-radius * std::sin(a), -radius - radius * std::cos(a), -std::cos(a), std::sin(a), 1 / radius);
    c.ground = [=](float x, float z) { return std::fabs(z - offset_z) < 20 ? double_height(x - offset_x) : 0.0f; };
    c.friction = 1;
    // Gates: the lap line at x = 100 on the first straight, one at 450, one
    // past the first turn, one on the back straight; the third is uncounted.
    const float gx[] = {100, 450, 400, -100}, gz[] = {0, 0, -300, -150};
    for (int i = 0; i < 4; i++) {
        c.gate_x.push_back(gx[i] + offset_x);
        c.gate_z.push_back(gz[i] + offset_z);
    }
    c.normal_lap = {1, 100002, 3, 0};
    c.first_lap = c.normal_lap;
    c.post_x = {40 + offset_x, 40 + offset_x};
    c.post_z = {-3 + offset_z, 3 + offset_z};
    return c;
}

struct point {
    float x, y, z, speed, lean;
};
struct line {
    int count, time, time2;
    std::vector<point> p;
};

std::vector<std::vector<line>> parse(const std::string& text)
{
    std::istringstream in(text);
    std::string magic;
    int sections = 0;
    in >> magic >> sections;
    EXPECT_EQ(magic, "ct03");
    std::vector<std::vector<line>> out((size_t)sections);
    for (auto& lines : out) {
        int n = 0;
        in >> n;
        for (int i = 0; i < n; i++) {
            line l{};
            int rest[6];
            in >> l.count >> l.time >> l.time2;
            for (int& r : rest) in >> r;
            for (int k = 0; k < l.count; k++) {
                point p{};
                char b;
                in >> b >> p.x >> p.y >> p.z >> b >> p.speed >> p.lean;
                l.p.push_back(p);
            }
            lines.push_back(l);
        }
    }
    EXPECT_TRUE(in) << "cut short";
    return out;
}

}  // namespace

TEST(LineMaker, AnOvalWithADouble)
{
    const line_maker_course c = oval();
    const line_maker_skill skill{0.6f, 50};
    const std::string text = line_maker_file(c, skill);
    EXPECT_EQ(text, line_maker_file(c, skill)) << "the same bytes every run";
    const auto sections = parse(text);
    // Three counted gates: three first-lap and three later-lap sections.
    ASSERT_EQ(sections.size(), 6u);
    for (size_t k = 0; k < sections.size(); k++) {
        ASSERT_EQ(sections[k].size(), k == 0 ? 5u : 3u) << k;
        for (const line& l : sections[k]) {
            ASSERT_GE(l.count, 3) << k;
            EXPECT_EQ(l.time, l.count * 32);
            EXPECT_GT(l.time2, l.time);
        }
    }
    // Each line runs on into the line at its offset in the next section
    // (0.25 s on at most), the later lap closing on itself.
    const size_t next[] = {1, 2, 3, 4, 5, 3};
    for (size_t k = 0; k < 6; k++)
        for (size_t o = 0; o < 3; o++) {
            const point& end = sections[k][o].p.back();
            const point& start = sections[next[k]][o].p.front();
            EXPECT_LT(std::hypot(start.x - end.x, start.z - end.z), 0.25f * std::fabs(end.speed) + 1) << k << " " << o;
        }
    // The start posts' lines begin at their posts, standing, and end on the
    // nearest of the section's lines (offsets -6, 0 and 6 ft across).
    for (size_t g = 0; g < 2; g++) {
        const line& l = sections[0][3 + g];
        EXPECT_NEAR(l.p.front().x, c.post_x[g], 1);
        EXPECT_NEAR(l.p.front().z, c.post_z[g], 1);
        EXPECT_LT(std::fabs(l.p.front().speed), 2);
        const point& end = l.p.back();
        float best = 1e9f;
        for (size_t o = 0; o < 3; o++) {
            const point& q = sections[0][o].p.back();
            best = std::fmin(best, std::hypot(q.x - end.x, q.z - end.z));
        }
        EXPECT_LT(best, 1.5f);
    }
    // Corners within the grip, leaning into the (left) turns.
    for (const auto& lines : sections)
        for (const line& l : lines)
            for (const point& p : l.p) {
                const float lateral = std::tan(std::fabs(p.lean));
                EXPECT_LE(lateral, skill.grip * c.friction * 1.05f + 0.01f);
                EXPECT_GE(p.lean, -0.01f);
            }
    // The double: every line flies off the kicker and over the gap, never
    // rolling in it (points lie at most 12.5 ft apart, the gap is 34 ft).
    for (size_t k = 0; k < 6; k++)
        for (size_t o = 0; o < sections[k].size(); o++) {
            bool flew = false;
            for (const point& p : sections[k][o].p) {
                const float x = p.x - 300;
                if (std::fabs(p.z - 300) > 20 || x < 200 || x > 300) continue;
                if (p.speed < 0) flew = true;
                else EXPECT_FALSE(x > 226 && x < 258) << "on the ground in the gap at " << x << ", " << k << " " << o;
            }
            if (k == 0 || k == 3) {
                EXPECT_TRUE(flew) << k << " " << o;
            }
        }
}

// A start straight 80 ft wide that narrows to 26 ft before the first counted
// gate: each post's line keeps its post's lane while the straight is wide,
// the lanes never swap, and each ends on one of the three lines.
TEST(LineMaker, AWideStartKeepsEachPostInItsLane)
{
    line_maker_course c = oval();
    c.half_width = [](float s) {
        if (s < 150) return 40.0f;
        if (s < 350) return 40.0f - 27.0f * (s - 150) / 200;
        return 13.0f;
    };
    const float across[] = {-36, -12, -3, 3, 12, 36};
    c.post_x.clear();
    c.post_z.clear();
    for (float a : across) {
        c.post_x.push_back(340);
        c.post_z.push_back(300 + a);
    }
    const auto sections = parse(line_maker_file(c, {0.6f, 50}));
    ASSERT_EQ(sections.size(), 6u);
    ASSERT_EQ(sections[0].size(), 3u + 6u);
    // The z of a post's line where it passes x (the first straight runs along +x).
    auto z_at = [&](size_t g, float x) {
        const std::vector<point>& p = sections[0][3 + g].p;
        for (size_t i = 0; i + 1 < p.size(); i++)
            if (p[i].x <= x && p[i + 1].x > x) return p[i].z + (p[i + 1].z - p[i].z) * (x - p[i].x) / (p[i + 1].x - p[i].x);
        return NAN;
    };
    for (size_t g = 0; g < 6; g++) {
        EXPECT_NEAR(z_at(g, 300 + 120), 300 + across[g], 1.0f) << "post " << g << " in its lane while wide";
        // Across the straight (z) from the nearest line at the section's end.
        const point& end = sections[0][3 + g].p.back();
        float best = 1e9f;
        for (size_t o = 0; o < 3; o++) best = std::fmin(best, std::fabs(sections[0][o].p.back().z - end.z));
        EXPECT_LT(best, 0.5f) << "post " << g;
    }
    for (float x = 300 + 60; x < 300 + 440; x += 20)
        for (size_t g = 0; g + 1 < 6; g++) EXPECT_LE(z_at(g, x), z_at(g + 1, x) + 0.01f) << "lanes swap at " << x;
}

// The oval's double as one of the course's jumps: every line, the start
// posts' too, flies off the kicker and lands on the landing's down slope
// (266-300 ft along the straight) with room to spare, and the flights table
// says so. A jump whose stated down slope no speed can reach is listed as
// landing off it, and one the lines roll over as not flown.
TEST(LineMaker, EveryJumpLandsOnItsDownSlope)
{
    line_maker_course c = oval();
    c.jumps = {{"double", 220, 266, 300}};
    for (const line_maker_skill& skill : {line_maker_skill{0.45f, 40}, line_maker_skill{0.65f, 56}}) {
        const std::vector<line_maker_flight> flights = line_maker_make(c, skill).flights;
        int off_double[5] = {0, 0, 0, 0, 0};
        for (const line_maker_flight& f : flights) {
            if (f.jump != 0) continue;
            ASSERT_GE(f.line, 0);
            ASSERT_LT(f.line, 5);
            off_double[f.line]++;
            EXPECT_TRUE(f.good) << "line " << f.line << " lands at " << f.landing;
            EXPECT_GE(f.landing, 266 + 3) << f.line;
            EXPECT_LE(f.landing, 300 - 3) << f.line;
            EXPECT_LT(f.slope, 0) << "on the down slope";
        }
        for (int line = 0; line < 5; line++) EXPECT_EQ(off_double[line], 1) << "line " << line;
    }

    c.jumps = {{"double", 220, 266, 300}, {"nowhere", 220, 520, 530}, {"flat", 420, 425, 440}};
    bool nowhere = false, flat = false;
    for (const line_maker_flight& f : line_maker_make(c, {0.6f, 50}).flights) {
        if (f.jump == 1) {
            nowhere = true;
            EXPECT_FALSE(f.good);
        }
        if (f.jump == 2) {
            flat = true;
            EXPECT_FALSE(f.good);
            EXPECT_LT(f.take_off, 0);
        }
    }
    EXPECT_TRUE(nowhere);
    EXPECT_TRUE(flat);
}
