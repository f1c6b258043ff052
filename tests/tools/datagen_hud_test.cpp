// The generated HUD pictures are laid out as the HUD reads them: the dial's
// ticks where the needle points at each 1000 rpm (8000 straight up, 270
// degrees in all), the gear digits in reading order with three blank cells,
// and the pit board's panel filling the band the HUD shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "resources/image.h"
#include "resources/mathlib.h"
#include "support/testutil.h"

namespace {

struct picture {
    uint8_t* px = nullptr;
    int w = 0, h = 0;
    explicit picture(const char* name) { EXPECT_EQ(img_load_rgba(name, &px, &w, &h), 1) << name; }
    ~picture() { free(px); }
    const uint8_t* at(float u, float v) const
    {
        const int x = (int)(u * w), y = (int)(v * h);
        return px + ((size_t)y * w + x) * 4;
    }
    int brightness(float u, float v) const
    {
        const uint8_t* p = at(u, v);
        return (p[0] + p[1] + p[2]) / 3;
    }
};

struct datagen_hud : ::testing::Test {
    testutil::temp_dir home;
    void SetUp() override { testutil::use_generated_data(home.path); }
};

TEST_F(datagen_hud, DialTicksLieWhereTheNeedlePoints)
{
    picture tach("@tach.png");
    ASSERT_TRUE(tach.px);
    // The needle's angle for rpm: (rpm * 0.000046875 - 0.375) turns clockwise
    // from straight up.
    auto point = [&](double turns, float radius, float* u, float* v) {
        const double a = turns * 2 * pi_d;
        *u = 0.5f + 0.5f * radius * (float)std::sin(a);
        *v = 0.5f - 0.5f * radius * (float)std::cos(a);
    };
    float u, v;
    for (int rpm = 0; rpm <= 16000; rpm += 1000) {
        point(rpm * 0.000046875 - 0.375, 0.8f, &u, &v);
        EXPECT_GT(tach.at(u, v)[0], 200) << rpm;  // a light or red tick
        // Half way to the next tick the face is dark.
        point((rpm + 500) * 0.000046875 - 0.375, 0.8f, &u, &v);
        if (rpm < 16000) {
            EXPECT_LT(tach.brightness(u, v), 80) << rpm + 500;
        }
    }
    point(0.5, 0.86f, &u, &v);  // straight down: below the scale
    EXPECT_LT(tach.brightness(u, v), 80);
    EXPECT_EQ(tach.at(0.5f, 0.8f)[3], 255);  // the face is opaque
    EXPECT_EQ(tach.at(0.01f, 0.01f)[3], 0);  // outside the round dial
}

TEST_F(datagen_hud, ShifterHasSixDigitsInReadingOrderAndThreeBlankCells)
{
    picture shifter("@shifter.png");
    ASSERT_TRUE(shifter.px);
    for (int g = 0; g < 9; g++) {
        const float u = (g % 3 + 0.5f) / 3, v = (g / 3 + 0.5f) / 3;
        int ink = 0;  // dark pixels in the middle of the cell
        for (int dy = -8; dy <= 8; dy++)
            for (int dx = -8; dx <= 8; dx++)
                ink += shifter.brightness(u + dx / (float)shifter.w, v + dy / (float)shifter.h) < 60 ? 1 : 0;
        if (g < 6) {
            EXPECT_GT(ink, 20) << g;
        } else {
            EXPECT_EQ(ink, 0) << g;
        }
    }
}

TEST_F(datagen_hud, PitBoardPanelFillsTheShownBand)
{
    picture board("@pitboard.png");
    ASSERT_TRUE(board.px);
    // Where the text goes (the HUD's text area in the band v 0.1875 .. 0.875).
    for (float v : {0.25f, 0.5f, 0.72f})
        for (float u : {0.15f, 0.5f, 0.9f}) {
            EXPECT_GT(board.brightness(u, v), 200) << u << " " << v;
            EXPECT_EQ(board.at(u, v)[3], 255);
        }
    EXPECT_EQ(board.at(0.5f, 0.1f)[3], 0);  // above the band: nothing
}

}  // namespace
