// The start-up check: the home folder and its log file, and the search for a
// base archive whose first MiB has the digest of the generated one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "game_data_digest.h"
#include "platform/log.h"
#include "resources/vfs.h"
#include "support/testutil.h"

using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

static std::string shipped_archive() { return read_file(std::string(CORVALE_BINARY_DIR) + "/data/zzzz.zqa"); }

TEST(FindGameData, Folders)
{
    if (testutil::in_child()) {
        printf("found=%d\n", vfs_find_game_data());
        vorl_log("after the check\n");
        return;
    }
    const std::string archive = shipped_archive();
    ASSERT_FALSE(archive.empty());
    // The check hashes the first MiB: bytes after it do not count, and a shorter
    // archive is hashed whole, so anything appended to it does.
    const bool appended_matches = archive.size() >= 1048576;
    struct {
        const char* what;
        std::function<void(const std::string& home, const std::string& data)> make;
        bool found;
    } cases[] = {
        {"the archive only in the data folder", [&](auto&, auto& data) { write_file(data + "zzzz.zqa", archive); },
         true},
        {"an empty data folder", [](auto&, auto&) {}, false},
        {"a wrong archive at home, the right one in the data folder",
         [&](auto& home, auto& data) {
             write_file(home + "zzzz.zqa", archive.substr(0, archive.size() - 1) + "?");
             write_file(data + "zzzz.zqa", archive);
         },
         true},
        {"the right archive at home", [&](auto& home, auto&) { write_file(home + "zzzz.zqa", archive); }, true},
        {"bytes appended", [&](auto&, auto& data) { write_file(data + "zzzz.zqa", archive + "appended"); },
         appended_matches},
        // Cut within the hashed first MiB, however large the data grows.
        {"a cut archive",
         [&](auto&, auto& data) {
             write_file(data + "zzzz.zqa", archive.substr(0, std::min<size_t>(archive.size(), 1048576) / 2));
         },
         false},
        {"only compressed or member forms",
         [&](auto&, auto& data) {
             write_file(data + "zzzz.zqa.scram", archive);
             write_file(data + "aaaa.zqa",
                        std::to_string(archive.size()) + " zzzz.zqa\n-\n" + archive);
         },
         false},
    };
    for (auto& c : cases) {
        testutil::temp_dir dir;
        std::string home = dir / "xdg/Corvale/", data = dir / "data/";
        testutil::write_file(data + ".keep", "");
        c.make(home, data);
        auto r = testutil::run_self("FindGameData.Folders",
                                    {"XDG_DATA_HOME=" + (dir / "xdg"), "KV_HOME=" + data, "VORL_LOGFILE"});
        ASSERT_EQ(r.exit_status, 0) << c.what << r.err;
        EXPECT_NE(r.out.find(c.found ? "found=1" : "found=0"), std::string::npos) << c.what << "\n" << r.out;
        // The home folder is made and the log opened there, found or not.
        std::string log = read_file(home + "lastlog.txt");
        EXPECT_NE(log.find("Logfile \"" + home + "lastlog.txt\" opened"), std::string::npos) << c.what << log;
        EXPECT_NE(log.find("after the check"), std::string::npos) << c.what << log;
    }
}

// A log file named in the environment wins over the home folder's.
TEST(FindGameData, EnvironmentLogWins)
{
    if (testutil::in_child()) {
        printf("found=%d\n", vfs_find_game_data());
        return;
    }
    testutil::temp_dir dir;
    write_file(dir / "data/zzzz.zqa", shipped_archive());
    auto r = testutil::run_self("FindGameData.EnvironmentLogWins",
                                {"XDG_DATA_HOME=" + (dir / "xdg"), "KV_HOME=" + (dir / "data"),
                                 "VORL_LOGFILE=" + (dir / "named.txt")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("found=1"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(dir / "xdg/Corvale"));
    EXPECT_FALSE(file_exists(dir / "xdg/Corvale/lastlog.txt"));
    EXPECT_NE(read_file(dir / "named.txt").find("VORL 0.31"), std::string::npos);
}

// The compiled-in digest is the reference openssl's digest of the shipped
// archive's first MiB.
TEST(FindGameData, DigestIsTheShippedArchives)
{
    testutil::temp_dir dir;
    write_file(dir / "first", shipped_archive().substr(0, 1048576));
    auto r = testutil::run_program({"openssl", "dgst", "-ripemd160", "-r", dir / "first"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 40), GAME_DATA_DIGEST);
}
