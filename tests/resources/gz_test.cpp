// The gzip layer: real gzip output, header fields, members, cut-short streams.
// A name opens through the layer when only the name with ".gz" appended exists.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "resources/vfs.h"
#include "support/testutil.h"

namespace {

std::string read_all(const std::string& path, bool bytewise)
{
    vfs_file* f = vfs_open(path.c_str(), "rb");
    if (!f) return "<null>";
    std::string s;
    if (bytewise) {
        int c;
        while ((c = vfs_getc(f)) >= 0) s.push_back((char)c);
    } else {
        char buf[5000];
        int n;
        while ((n = vfs_read(f, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    }
    EXPECT_EQ(f->position, (int)s.size());
    vfs_close(f);
    return s;
}

std::string random_text(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s;
    const char* words[] = {"terrain ", "bike ", "[ 1.5 2 3 ]\n", "gate ", "0.125 ", "\n"};
    while (s.size() < n) {
        if (rng() % 7 == 0) s.push_back((char)(rng() & 0xff));
        else s += words[rng() % 6];
    }
    s.resize(n);
    return s;
}

// A gzip member written by hand: header with the given flags and fields, then a
// raw deflate stream of the text, then a trailer (never checked).
std::string make_member(const std::string& text, int flags, const std::string& fields, int method = 8)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(text.size() + 1024, '\0');
    zs.next_in = (Bytef*)text.data();
    zs.avail_in = (uInt)text.size();
    zs.next_out = (Bytef*)&out[0];
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    std::string header = {'\x1f', '\x8b', (char)method, (char)flags, 0, 0, 0, 0, 0, 3};
    return header + fields + out + std::string(8, '\x55');
}

}  // namespace

TEST(Gzip, SystemGzipReadsBackIdentical)
{
    testutil::temp_dir dir;
    std::string text = random_text(200000, 1);
    for (auto opts : std::vector<std::vector<std::string>>{{"gzip"}, {"gzip", "-9"}, {"gzip", "-n"}, {"gzip", "-N", "-9"}}) {
        std::string path = dir / "data.txt";
        testutil::write_file(path, text);
        opts.push_back("-f");
        opts.push_back(path);
        ASSERT_EQ(testutil::run_program(opts).exit_status, 0);
        EXPECT_EQ(read_all(path, false), text);  // found through the ".gz" name
        EXPECT_EQ(read_all(path, true), text);
    }
}

TEST(Gzip, TwoMembersReadAsTheFirst)
{
    testutil::temp_dir dir;
    testutil::write_file(dir / "a", "first member\n");
    testutil::write_file(dir / "b", "second member\n");
    testutil::run_program({"gzip", "-n", dir / "a"});
    testutil::run_program({"gzip", "-n", dir / "b"});
    testutil::write_file(dir / "both.gz", testutil::read_file(dir / "a.gz") + testutil::read_file(dir / "b.gz"));
    EXPECT_EQ(read_all(dir / "both", false), "first member\n");
}

TEST(Gzip, HeaderFields)
{
    testutil::temp_dir dir;
    std::string text = "header test\n";
    struct {
        const char* name;
        int flags;
        std::string fields;
        int method;
        bool opens;
    } cases[] = {
        {"plain", 0, "", 8, true},
        {"text bit", 1, "", 8, true},
        {"extra", 4, std::string("\x03\x00xyz", 5), 8, true},
        {"name", 8, std::string("file.txt\0", 9), 8, true},
        {"comment", 16, std::string("a comment\0", 10), 8, true},
        {"header crc", 2, "\x12\x34", 8, true},
        {"all", 4 | 8 | 16 | 2, std::string("\x01\x00z", 3) + std::string("n\0c\0", 4) + "\x01\x02", 8, true},
        // Fields longer than the 16 KiB input buffer are read across its refills.
        {"name of 20000 bytes", 8, std::string(20000, 'n') + '\0', 8, true},
        {"comment of 20000 bytes", 16, std::string(20000, 'c') + '\0', 8, true},
        {"extra of 40000 bytes", 4, "\x40\x9c" + std::string(40000, 'e'), 8, true},
        {"long fields then header crc", 4 | 8 | 16 | 2,
         "\x20\x4e" + std::string(20000, 'e') + std::string(17000, 'n') + '\0' + std::string(17000, 'c') + '\0' +
             "\x01\x02",
         8, true},
        {"reserved bit", 32, "", 8, false},
        {"reserved bit 7", 128, "", 8, false},
        {"method 7", 0, "", 7, false},
    };
    for (auto& c : cases) {
        std::string path = dir / c.name;
        testutil::write_file(path + ".gz", make_member(text, c.flags, c.fields, c.method));
        EXPECT_EQ(read_all(path, false), c.opens ? text : "<null>") << c.name;
    }
    // A wrong trailer CRC is never checked.
    std::string member = make_member(text, 0, "");
    member[member.size() - 8] ^= 0xff;
    testutil::write_file(dir / "crc.gz", member);
    EXPECT_EQ(read_all(dir / "crc", false), text);
}

TEST(Gzip, CutShortAtEveryLength)
{
    testutil::temp_dir dir;
    std::string text = random_text(3000, 2);
    std::string member = make_member(text, 8 | 2, std::string("nm\0", 3) + "\x01\x02");
    // The header CRC is required: a cut anywhere before its end fails the open
    // (the skipped fields before it count as present only when they are there).
    size_t crc_end = 10 + 3 + 2;
    for (size_t cut = 0; cut < member.size(); cut++) {
        std::string path = dir / "cut";
        testutil::write_file(path + ".gz", member.substr(0, cut));
        std::string got = read_all(path, cut % 2 == 0);
        if (cut < crc_end) {
            EXPECT_EQ(got, "<null>") << cut;
        } else {
            ASSERT_NE(got, "<null>") << cut;
            EXPECT_EQ(text.compare(0, got.size(), got), 0) << "cut " << cut << " is not a prefix";
        }
    }
}

TEST(Gzip, CorruptStreamEnds)
{
    testutil::temp_dir dir;
    std::string text = random_text(50000, 3);
    std::string member = make_member(text, 0, "");
    std::mt19937 rng(5);
    for (int i = 0; i < 30; i++) {
        std::string broken = member;
        for (int k = 0; k < 5; k++) broken[10 + rng() % (broken.size() - 18)] = (char)rng();
        testutil::write_file(dir / "bad.gz", broken);
        read_all(dir / "bad", i % 2 == 0);  // must end, whatever it gives
    }
}
