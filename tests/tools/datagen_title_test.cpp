// The generated title picture: 1024 x 512, sky above and a dirt track in grass
// below, the name in light letters inside the middle 4:3 that every window of
// 4:3 or wider shows, clear of the main menu's buttons, and plain sky in the
// middle of the picture.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(DatagenTitle, SkyTrackAndTheNameWhereTheScreensShowThem)
{
    const std::string path = std::string(CORVALE_BINARY_DIR) + "/data-members/title.png";
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const int w = (int)image.width, h = (int)image.height;
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 512);
    auto at = [&](int x, int y) { return &rgb[((size_t)y * w + x) * 3]; };

    // Blue sky at the top corners; at the bottom, brown dirt and green grass.
    for (int x : {4, w - 5}) EXPECT_GT(at(x, 4)[2], at(x, 4)[0] + 60) << x;
    int dirt = 0, grass = 0;
    for (int x = 0; x < w; x++) {
        const uint8_t* p = at(x, h - 4);
        if (p[0] > p[1] && p[1] > p[2] + 20) dirt++;
        if (p[1] > p[0] + 30 && p[1] > p[2] + 30) grass++;
    }
    EXPECT_GT(dirt, 100);
    EXPECT_GT(grass, 100);

    // The name's light letters all lie inside the middle 4:3 (x 171-853) of
    // the upper half, right of the main menu's buttons, which the title
    // screen shows over the left 15 of its 42.67 units (to x 411).
    int left = w, right = -1, bottom = -1, light = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t* p = at(x, y);
            if (p[0] > 245 && p[1] > 200 && p[2] < 200) {  // warm white: not cloud, not sky
                light++;
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    EXPECT_GT(light, 5000);
    EXPECT_GT(left, 411);
    EXPECT_LT(right, 853);
    EXPECT_LT(bottom, h / 2);

    // The middle is smooth sky: the screens' centre samples it.
    const uint8_t* m = at(w / 2, h / 2);
    EXPECT_GT(m[2], m[0]);
    for (int dy = -4; dy <= 4; dy++)
        for (int dx = -4; dx <= 4; dx++)
            for (int c = 0; c < 3; c++) EXPECT_NEAR(at(w / 2 + dx, h / 2 + dy)[c], m[c], 3) << dx << "," << dy;
}

}  // namespace
