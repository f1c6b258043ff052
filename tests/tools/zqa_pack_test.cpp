// The archive packer: sorted members, the same bytes on every run, and archives
// the file layer reads back member for member.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resources/vfs.h"
#include "support/testutil.h"

using testutil::read_file;
using testutil::write_file;

namespace {

const std::string packer = std::string(CORVALE_BINARY_DIR) + "/zqa_pack";

testutil::child_result pack(const std::string& folder, const std::string& archive)
{
    return testutil::run_program({packer, folder, archive});
}

struct member {
    std::string name, bytes;
};

std::vector<member> fixture()
{
    std::string binary;
    for (int i = 0; i < 70000; i++) binary += (char)(i * 7 % 256);  // past one copy block, with 0 and '\n'
    return {{"b/deep/data.bin", binary}, {"a.txt", "alpha\n"}, {"empty", ""}, {"B2", "capital"}, {"b/x", "x"}};
}

}  // namespace

TEST(ZqaPack, PacksTheSameBytesEveryTimeAndReadsBack)
{
    if (!testutil::in_child()) {
        testutil::child_result c = testutil::run_self("ZqaPack.PacksTheSameBytesEveryTimeAndReadsBack", {});
        EXPECT_EQ(c.exit_status, 0) << c.out << c.err;
        return;
    }
    testutil::temp_dir one, two, out, home;
    std::vector<member> files = fixture();
    for (const member& m : files) write_file(one / m.name, m.bytes);
    // The same files made in the opposite order, so the folders list them differently.
    for (auto m = files.rbegin(); m != files.rend(); ++m) write_file(two / m->name, m->bytes);

    ASSERT_EQ(pack(one.path, out / "zzzz.zqa").exit_status, 0);
    ASSERT_EQ(pack(two.path, out / "second.zqa").exit_status, 0);
    ASSERT_EQ(pack(one.path, out / "third.zqa").exit_status, 0);
    const std::string archive = read_file(out / "zzzz.zqa");
    EXPECT_EQ(read_file(out / "second.zqa"), archive);
    EXPECT_EQ(read_file(out / "third.zqa"), archive);
    const std::string header = "7 B2\n6 a.txt\n70000 b/deep/data.bin\n1 b/x\n0 empty\n-\n";
    EXPECT_EQ(archive.substr(0, header.size()), header);

    // Only the packed archive in the data folder: every member reads back whole.
    std::remove((out / "second.zqa").c_str());
    std::remove((out / "third.zqa").c_str());
    setenv("KV_HOME", out.path.c_str(), 1);
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    for (const member& m : files) {
        SCOPED_TRACE(m.name);
        vfs_file* f = vfs_open(("@" + m.name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string got(m.bytes.size() + 10, '\0');
        int n = vfs_read(f, &got[0], (int)got.size());
        vfs_close(f);
        EXPECT_EQ(n, (int)m.bytes.size());
        EXPECT_TRUE(got.substr(0, (size_t)n) == m.bytes);
    }
}

TEST(ZqaPack, RefusesWhatItCannotPackFaithfully)
{
    testutil::temp_dir src, out;
    EXPECT_NE(pack(src / "missing", out / "a.zqa").exit_status, 0);
    EXPECT_NE(testutil::run_program({packer, src.path}).exit_status, 0);

    write_file(src / "Track", "1");
    write_file(src / "track", "2");  // the lookup could not tell these apart
    EXPECT_NE(pack(src.path, out / "a.zqa").exit_status, 0);
    EXPECT_FALSE(testutil::file_exists(out / "a.zqa"));
    EXPECT_FALSE(testutil::file_exists(out / "a.zqa.tmp"));

    // An archive written into the folder it packs does not pack itself.
    std::remove((src / "track").c_str());
    ASSERT_EQ(pack(src.path, src / "self.zqa").exit_status, 0);
    ASSERT_EQ(pack(src.path, src / "self.zqa").exit_status, 0);
    EXPECT_EQ(read_file(src / "self.zqa"), "1 Track\n-\n1");
}
