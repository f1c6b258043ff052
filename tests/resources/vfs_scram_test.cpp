// Scrambled files read through the file object: by real path, by data path from
// a search folder, and as archive members; and under the gzip layer.
//
// The search folders are built once per process, so each case runs in a child.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "resources/vfs.h"
#include "support/testutil.h"

using testutil::read_file;
using testutil::write_file;

namespace {

std::string current_test()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Runs this test again in a fresh child whose home folder lies under base/xdg
// and whose data folder is base/data.
testutil::child_result run_child(const testutil::temp_dir& base)
{
    return testutil::run_self(current_test(), {"XDG_DATA_HOME=" + (base / "xdg"), "KV_HOME=" + (base / "data"),
                                               "BASE=" + base.path, "VORL_LOGFILE"});
}

// Parent: runs the test in a child and checks it passed; true means the parent
// is done. Child: false, go on.
bool ran_in_child(const testutil::temp_dir& base)
{
    if (testutil::in_child()) return false;
    auto r = run_child(base);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    return true;
}

std::string base() { return getenv("BASE"); }

std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = (char)rng();
    return s;
}

// The scrambled form of `plain` (made by tools/scram_write in a scratch folder).
std::string scrambled(const std::string& plain)
{
    testutil::temp_dir scratch;
    write_file(scratch / "in", plain);
    auto r = testutil::run_program({std::string(CORVALE_BINARY_DIR) + "/scram_write", scratch / "in", scratch / "out"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return read_file(scratch / "out");
}

std::string gzipped(const std::string& plain)
{
    auto r = testutil::run_program({"gzip", "-9", "-n", "-c"}, {}, plain);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
}

// Everything a read-only open delivers, in reads of `chunk` bytes; "<none>" when
// the open fails.
std::string slurp(const std::string& path, int chunk = 300)
{
    vfs_file* f = vfs_open(path.c_str(), "rb");
    if (!f) return "<none>";
    std::string s;
    std::vector<char> buf((size_t)chunk);
    int n;
    while ((n = vfs_read(f, buf.data(), chunk)) > 0) s.append(buf.data(), (size_t)n);
    vfs_close(f);
    return s;
}

std::string archive(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string header, body;
    for (const auto& m : members) {
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        body += m.second;
    }
    return header + "-\n" + body;
}

}  // namespace

TEST(VfsScram, RealPathReadsPlainBytes)
{
    testutil::temp_dir dir;
    if (ran_in_child(dir)) return;
    for (size_t size : {0u, 20u, 1u << 20}) {
        std::string plain = random_bytes(size, (unsigned)size + 1);
        std::string name = base() + "/f" + std::to_string(size);
        write_file(name + ".scram", scrambled(plain));
        EXPECT_EQ(slurp(name), plain) << size;
        EXPECT_EQ(slurp(name, 1), plain) << size << " byte by byte";
    }
    // Byte-wise reading, the position in plain bytes, and no seeking.
    std::string plain = "line one\nline two\n";
    write_file(base() + "/text.scram", scrambled(plain));
    vfs_file* f = vfs_open((base() + "/text").c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->scram, 1);
    EXPECT_EQ(f->gz, 0);
    EXPECT_EQ(vfs_getc(f), 'l');
    char line[64];
    ASSERT_TRUE(vfs_gets(f, line, sizeof line));
    EXPECT_STREQ(line, "ine one\n");
    EXPECT_EQ(f->position, 9);
    EXPECT_EQ(vfs_seek(f, 0), 0);
    ASSERT_TRUE(vfs_gets(f, line, sizeof line));
    EXPECT_STREQ(line, "line two\n");
    EXPECT_EQ(vfs_getc(f), -1);
    vfs_close(f);
}

TEST(VfsScram, DataPathsAndArchiveMembers)
{
    testutil::temp_dir dir;
    if (ran_in_child(dir)) return;
    std::string loose = random_bytes(1000, 7), member = random_bytes(5000, 8), next = "next member's bytes";
    write_file(base() + "/data/tracks/a/loose.scram", scrambled(loose));
    // The member's header is read at the member's first byte, not the archive's.
    write_file(base() + "/data/zzzz.zqa",
               archive({{"tracks/b/first", "plain member\n"},
                        {"tracks/b/member.scram", scrambled(member)},
                        {"tracks/b/next", next}}));
    EXPECT_EQ(slurp("@tracks/a/loose"), loose);
    EXPECT_EQ(slurp("@tracks/b/member"), member);
    EXPECT_EQ(slurp("@tracks/b/member", 1), member);
    EXPECT_EQ(slurp("@tracks/b/first"), "plain member\n");
    EXPECT_EQ(slurp("@tracks/b/next"), next);
}

// A scrambled member whose header promises more plain bytes than its member
// holds stops at the member's end (its last whole block) by every read, never
// going on into the bytes of the next member.
TEST(VfsScram, MemberStopsAtItsOwnEnd)
{
    testutil::temp_dir dir;
    if (ran_in_child(dir)) return;
    const std::string plain = random_bytes(200, 11);
    const std::string whole = scrambled(plain);
    // The header and two whole blocks of the body, then part of a third.
    write_file(base() + "/data/zzzz.zqa",
               archive({{"cut.scram", whole.substr(0, 64 + 32 + 7)}, {"next", std::string(300, 'N')}}));
    EXPECT_EQ(slurp("@cut"), plain.substr(0, 32));
    EXPECT_EQ(slurp("@cut", 1), plain.substr(0, 32));
    vfs_file* f = vfs_open("@cut", "rb");
    ASSERT_TRUE(f);
    std::string bytes;
    for (int c; (c = vfs_getc(f)) >= 0;) bytes += (char)c;
    EXPECT_EQ(bytes, plain.substr(0, 32));
    vfs_close(f);
}

TEST(VfsScram, ShortHeaderFailsTheOpen)
{
    testutil::temp_dir dir;
    if (testutil::in_child()) {
        EXPECT_EQ(slurp(base() + "/short"), "<none>");
        EXPECT_EQ(slurp("@member"), "<none>");
        return;
    }
    write_file(dir / "short.scram", scrambled("some plain text").substr(0, 63));
    write_file(dir / "data/zzzz.zqa", archive({{"member.scram", std::string(40, 'x')}}));
    auto r = run_child(dir);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("fread error"), std::string::npos) << r.err;
}

// ".gz.scram": compressed, then scrambled; the gzip layer reads through this one.
TEST(VfsScram, GzipUnderScram)
{
    testutil::temp_dir dir;
    if (ran_in_child(dir)) return;
    // The archive first: the first open builds the index, once.
    std::string member = random_bytes(3000, 4);
    write_file(base() + "/data/zzzz.zqa", archive({{"m.gz.scram", scrambled(gzipped(member))}, {"z", "zz"}}));
    for (size_t size : {0u, 20u, 1u << 20}) {
        std::string plain = random_bytes(size, (unsigned)size + 3);
        std::string name = base() + "/g" + std::to_string(size);
        write_file(name + ".gz.scram", scrambled(gzipped(plain)));
        EXPECT_EQ(slurp(name), plain) << size;
        EXPECT_EQ(slurp(name, 1), plain) << size << " byte by byte";
    }
    EXPECT_EQ(slurp("@m"), member);
    EXPECT_EQ(slurp("@m", 1), member);
}
