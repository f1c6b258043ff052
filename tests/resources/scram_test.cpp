// The scrambled layer over files made by tools/scram_write.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>

#include "resources/scram.h"
#include "support/testutil.h"

using testutil::temp_dir;

static std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = (char)rng();
    return s;
}

// Scrambles `plain` into dir/name.scram (with an optional forced header length).
static std::string scramble(const temp_dir& dir, const std::string& name, const std::string& plain,
                            const std::string& length = "")
{
    testutil::write_file(dir / name, plain);
    std::vector<std::string> argv = {std::string(CORVALE_BINARY_DIR) + "/scram_write"};
    if (!length.empty()) argv.insert(argv.end(), {"--length", length});
    argv.insert(argv.end(), {dir / name, dir / (name + ".scram")});
    auto r = testutil::run_program(argv);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return dir / (name + ".scram");
}

// Reads a whole scrambled file with reads of `chunk` bytes (cycling through the
// sizes given).
static std::string read_all(const std::string& path, std::vector<int> chunks)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<no file>";
    scram_stream* s = scram_open(f, INT_MAX);
    if (!s) {
        fclose(f);
        return "<no open>";
    }
    std::string out;
    std::vector<char> buf(1 << 21);
    for (size_t i = 0;; i++) {
        int n = scram_read(s, buf.data(), chunks[i % chunks.size()]);
        out.append(buf.data(), (size_t)n);
        if (n < chunks[i % chunks.size()]) break;
    }
    EXPECT_EQ(scram_read(s, buf.data(), 100), 0);  // the end stays the end
    scram_close(s);
    fclose(f);
    return out;
}

TEST(Scram, RoundTrips)
{
    temp_dir dir;
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 20u, 4096u, 1u << 20}) {
        std::string plain = random_bytes(size, (unsigned)size);
        std::string path = scramble(dir, "f" + std::to_string(size), plain);
        // Header, then whole padded blocks.
        EXPECT_EQ(testutil::read_file(path).size(), 64 + (size + 15) / 16 * 16);
        EXPECT_EQ(read_all(path, {1 << 21}), plain) << size << " in one read";
        EXPECT_EQ(read_all(path, {1}), plain) << size << " byte by byte";
        EXPECT_EQ(read_all(path, {3, 16, 100, 1, 33}), plain) << size << " mixed reads";
    }
}

TEST(Scram, TwentyBytesAcrossTwoBlocks)
{
    temp_dir dir;
    std::string plain = "0123456789abcdefWXYZ";
    std::string path = scramble(dir, "twenty", plain);
    EXPECT_EQ(read_all(path, {100}), plain);
    EXPECT_EQ(read_all(path, {1}), plain);
    // A read of 16 bytes at plain byte 8: 8-15 from the buffered block, 16-19 next.
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    scram_stream* s = scram_open(f, INT_MAX);
    ASSERT_TRUE(s);
    char buf[32];
    ASSERT_EQ(scram_read(s, buf, 8), 8);
    ASSERT_EQ(scram_read(s, buf, 16), 12);
    EXPECT_EQ(std::string(buf, 12), plain.substr(8));
    scram_close(s);
    fclose(f);
}

TEST(Scram, SixteenAtAnOddPointOfALongFile)
{
    temp_dir dir;
    std::string plain = random_bytes(100, 9);
    FILE* f = fopen(scramble(dir, "long", plain).c_str(), "rb");
    ASSERT_TRUE(f);
    scram_stream* s = scram_open(f, INT_MAX);
    ASSERT_TRUE(s);
    char buf[16];
    ASSERT_EQ(scram_read(s, buf, 8), 8);
    ASSERT_EQ(scram_read(s, buf, 16), 16);
    EXPECT_EQ(std::string(buf, 16), plain.substr(8, 16));
    scram_close(s);
    fclose(f);
}

// Equal plain blocks give different cipher blocks: the position is mixed in.
TEST(Scram, EqualBlocksDiffer)
{
    temp_dir dir;
    std::string body = testutil::read_file(scramble(dir, "zeros", std::string(48, '\0'))).substr(64);
    ASSERT_EQ(body.size(), 48u);
    EXPECT_NE(body.substr(0, 16), body.substr(16, 16));
    EXPECT_NE(body.substr(16, 16), body.substr(32, 16));
}

// The header is read at the file's current point (as for an archive member), and
// the stream stops at the plain length even with bytes after the last block.
TEST(Scram, HeaderAtTheCurrentPoint)
{
    temp_dir dir;
    std::string plain = random_bytes(40, 3);
    std::string member = testutil::read_file(scramble(dir, "m", plain));
    testutil::write_file(dir / "archive", "header text\n" + member + "next member");
    FILE* f = fopen((dir / "archive").c_str(), "rb");
    ASSERT_TRUE(f);
    fseek(f, 12, SEEK_SET);
    scram_stream* s = scram_open(f, INT_MAX);
    ASSERT_TRUE(s);
    char buf[100];
    EXPECT_EQ(scram_read(s, buf, 100), 40);
    EXPECT_EQ(std::string(buf, 40), plain);
    scram_close(s);
    fclose(f);
}

TEST(Scram, ShortHeaderFails)
{
    if (testutil::in_child()) {
        FILE* f = fopen(getenv("SCRAM_FILE"), "rb");
        scram_stream* s = scram_open(f, INT_MAX);
        fclose(f);
        exit(s ? 1 : 0);
    }
    temp_dir dir;
    std::string path = scramble(dir, "h", "some bytes");
    testutil::write_file(dir / "short", testutil::read_file(path).substr(0, 63));
    auto r = testutil::run_self("Scram.ShortHeaderFails", {"SCRAM_FILE=" + (dir / "short")});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find("fread error"), std::string::npos) << r.err;
}

TEST(Scram, BadHeadersFailSilently)
{
    if (testutil::in_child()) {
        FILE* f = fopen(getenv("SCRAM_FILE"), "rb");
        scram_stream* s = scram_open(f, INT_MAX);
        fclose(f);
        exit(s ? 1 : 0);
    }
    temp_dir dir;
    struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"random header", dir / "random"},
        {"length 0xFFFFFFFF", scramble(dir, "ff", "abc", "0xFFFFFFFF")},
        {"length beyond int", scramble(dir, "big", "abc", "0x80000000")},
    };
    testutil::write_file(dir / "random", random_bytes(64 + 32, 5));
    for (auto& c : cases) {
        auto r = testutil::run_self("Scram.BadHeadersFailSilently", {"SCRAM_FILE=" + c.path});
        EXPECT_EQ(r.exit_status, 0) << c.what;
        EXPECT_EQ(r.err.find("error"), std::string::npos) << c.what << ": " << r.err;
    }
}

// A body cut short, or shorter than its header claims, just ends early.
TEST(Scram, ShortBodyReadsShort)
{
    temp_dir dir;
    std::string plain = random_bytes(100, 11);
    std::string whole = testutil::read_file(scramble(dir, "cut", plain));
    struct {
        size_t keep;   // bytes of the scrambled file kept
        size_t reads;  // plain bytes that still come
    } cases[] = {{64, 0}, {64 + 10, 0}, {64 + 16, 16}, {64 + 50, 48}, {64 + 96, 96}};
    for (auto& c : cases) {
        testutil::write_file(dir / "cut.part", whole.substr(0, c.keep));
        for (int chunk : {1000, 1, 7}) {
            std::string got = read_all(dir / "cut.part", {chunk});
            EXPECT_EQ(got, plain.substr(0, c.reads)) << "kept " << c.keep << " chunk " << chunk;
        }
    }
    // The header claims more than the body holds.
    std::string path = scramble(dir, "claims", plain, "1000");
    EXPECT_EQ(read_all(path, {4096}), plain + std::string(12, '\0'));  // the padded last block, then the end
}
