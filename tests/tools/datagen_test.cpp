// The default-data build: the generator and the packer give the same bytes on
// every run, and the archive serves its files through the data paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/image.h"
#include "resources/vfs.h"
#include "support/testutil.h"

using testutil::read_file;

static std::string tool(const char* name) { return std::string(CORVALE_BINARY_DIR) + "/" + name; }

TEST(Datagen, TwoRunsGiveTheShippedBytes)
{
    testutil::temp_dir dir;
    std::string shipped = read_file(tool("data/zzzz.zqa"));
    ASSERT_FALSE(shipped.empty());
    for (const char* run : {"one", "two"}) {
        std::string members = dir / (std::string(run) + "-members"), archive = dir / (std::string(run) + ".zqa");
        auto r = testutil::run_program({tool("datagen"), members});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        r = testutil::run_program({tool("zqa_pack"), members, archive});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(read_file(archive) == shipped) << run;
    }
}

TEST(Datagen, ArchiveServesWhitePicture)
{
    if (testutil::in_child()) {
        // The texture reader gets a white picture from the shipped archive.
        uint8_t* pixels = nullptr;
        char* text = nullptr;
        int w = 0, h = 0, bpp = 0;
        ASSERT_EQ(img_png_read_texture("@colors/white.png", &pixels, &w, &h, &bpp, &text), 1);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 8);
        EXPECT_EQ(bpp, 3);
        EXPECT_EQ(text, nullptr);
        for (int i = 0; i < w * h * bpp; i++) ASSERT_EQ(pixels[i], 255) << i;
        free(pixels);
        // And the file's own bytes for a look with pngcheck.
        vfs_file* f = vfs_open("@colors/white.png", "rb");
        ASSERT_TRUE(f);
        std::string bytes;
        char buf[256];
        int n;
        while ((n = vfs_read(f, buf, sizeof buf)) > 0) bytes.append(buf, (size_t)n);
        vfs_close(f);
        testutil::write_file(std::string(getenv("OUT")), bytes);
        return;
    }
    testutil::temp_dir dir;
    auto r = testutil::run_self("Datagen.ArchiveServesWhitePicture",
                                {"XDG_DATA_HOME=" + (dir / "xdg"), "KV_HOME=" + tool("data"), "OUT=" + (dir / "white.png")});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    r = testutil::run_program({"pngcheck", "-v", dir / "white.png"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("8 x 8 image, 24-bit RGB"), std::string::npos) << r.out;
    // No chunk beyond the picture itself (no time or text chunks).
    EXPECT_NE(r.out.find("(3 chunks"), std::string::npos) << r.out;
}
