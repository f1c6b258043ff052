// Display-mode lists and the choice of a full-screen mode, without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/window.h"

static std::vector<vorl_display_mode> as_vector(vorl_display_mode* list)
{
    std::vector<vorl_display_mode> out;
    for (vorl_display_mode* m = list; m->width; m++) out.push_back(*m);
    EXPECT_EQ(list[out.size()].height, 0);
    EXPECT_EQ(list[out.size()].bits, 0);
    free(list);
    return out;
}

static bool same(const std::vector<vorl_display_mode>& a, const std::vector<vorl_display_mode>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].width != b[i].width || a[i].height != b[i].height || a[i].bits != b[i].bits) return false;
    return true;
}

TEST(DisplayModes, ListedOncePerSizeAndDepthDesktopFirst)
{
    vorl_mode_seen desktop = {1280, 1024, 24, 60};
    vorl_mode_seen modes[] = {
        {1280, 1024, 24, 75}, {1024, 768, 24, 60}, {1024, 768, 24, 85}, {1024, 768, 16, 60},
        {800, 600, 4, 60},    {640, 480, 24, 60},  {640, 480, 32, 60},  {640, 480, 24, 72},
    };
    auto got = as_vector(vorl_mode_list_build(&desktop, modes, 8));
    std::vector<vorl_display_mode> want = {
        {1280, 1024, 24}, {1024, 768, 24}, {1024, 768, 16}, {640, 480, 24}, {640, 480, 32}};
    EXPECT_TRUE(same(got, want));

    // A 4-bit desktop mode is left out; no modes at all gives the bare end mark.
    vorl_mode_seen four_bit = {640, 480, 4, 60};
    got = as_vector(vorl_mode_list_build(&four_bit, modes, 2));
    EXPECT_TRUE(same(got, {{1280, 1024, 24}, {1024, 768, 24}}));
    EXPECT_TRUE(as_vector(vorl_mode_list_build(nullptr, nullptr, 0)).empty());
}

TEST(DisplayModes, FullScreenChoice)
{
    const vorl_display_mode modes[] = {{640, 480, 32}, {1024, 768, 32}, {800, 600, 32}, {1024, 768, 16}, {0, 0, 0}};
    struct {
        int width, height;
        int desktop_known;
        int want_width, want_height, want_change;
    } cases[] = {
        {800, 600, 1, 800, 600, 1},     // exact mode
        {1000, 700, 1, 1024, 768, 1},   // smallest that holds it
        {640, 480, 1, 640, 480, 1},
        {641, 480, 1, 800, 600, 1},
        {2000, 1500, 1, 1280, 1024, 0}, // larger than every mode: the desktop, no change
        {0, 0, 1, 1280, 1024, 0},       // 0 x 0: the desktop
        {0, 600, 1, 1280, 1024, 0},
        {2000, 1500, 0, 1280, 1024, 1}, // an unknown desktop is always changed to
    };
    for (const auto& c : cases) {
        int w = -1, h = -1;
        int change = vorl_mode_choose(modes, c.width, c.height, 1280, 1024, c.desktop_known, &w, &h);
        EXPECT_EQ(w, c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.want_height) << c.width << "x" << c.height;
        EXPECT_EQ(change, c.want_change) << c.width << "x" << c.height;
    }
    // The desktop's own size is no change; the first of equal sums wins.
    int w, h;
    EXPECT_EQ(vorl_mode_choose(modes, 1000, 700, 1024, 768, 1, &w, &h), 0);
    const vorl_display_mode ties[] = {{900, 700, 24}, {800, 800, 24}, {0, 0, 0}};
    vorl_mode_choose(ties, 700, 600, 1280, 1024, 1, &w, &h);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(vorl_mode_choose(nullptr, 800, 600, 1280, 1024, 1, &w, &h), 0);
    EXPECT_EQ(w, 1280);
}
