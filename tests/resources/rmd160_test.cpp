// RIPEMD-160 against the published vectors and the system's openssl, and the
// hexadecimal comparison.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "resources/rmd160.h"
#include "support/testutil.h"

// Turns digests into lowercase hexadecimal and compares them with expected text, so a failing
// check prints readable digits. Messages go through init, update and final in that order, and the
// digest is read only after final. The same message is hashed in one update and again a byte at a
// time, so both the whole-block path and the carrying of a partial block between calls are
// checked. Where no fixed vector is listed, the bytes go to a temporary file and the openssl
// program supplies the expected digest.
static std::string hex(const uint8_t* p, int n)
{
    std::string s;
    // Two digits and the terminating zero that snprintf writes.
    char b[3];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

static std::string digest_whole(const std::string& m)
{
    rmd160_state s;
    rmd160_init(&s);
    rmd160_update(&s, m.data(), (uint32_t)m.size());
    rmd160_final(&s);
    return hex(s.digest, 20);
}

static std::string digest_bytewise(const std::string& m)
{
    rmd160_state s;
    rmd160_init(&s);
    for (char c : m) rmd160_update(&s, &c, 1);
    rmd160_final(&s);
    return hex(s.digest, 20);
}

TEST(Rmd160, PublishedVectorsWholeAndBytewise)
{
    struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
    // The empty message differs between the two helpers: the whole one makes a single update of
    // length 0, the bytewise one makes none.
    for (auto& c : cases) {
        EXPECT_EQ(digest_whole(c.message), c.digest) << '"' << c.message << '"';
        EXPECT_EQ(digest_bytewise(c.message), c.digest) << '"' << c.message << '"';
    }
}

TEST(Rmd160, MillionA)
{
    // Fed in uneven pieces so block boundaries fall inside updates.
    rmd160_state s;
    rmd160_init(&s);
    std::string piece(997, 'a');
    uint32_t left = 1000000;
    // 997 is 37 more than a multiple of 64, so the offset within a block shifts with each piece.
    // After 1003 full pieces (999991 bytes) the last one has 9.
    while (left) {
        uint32_t n = left < piece.size() ? left : (uint32_t)piece.size();
        rmd160_update(&s, piece.data(), n);
        left -= n;
    }
    rmd160_final(&s);
    EXPECT_EQ(hex(s.digest, 20), "52783243c1697bdbe16d37f97f68f08325dc1528");
    // Read after final, so the count must cover the message alone, without the padding.
    EXPECT_EQ(s.byte_count_low, 1000000u);
    EXPECT_EQ(s.byte_count_high, 0u);
}

static std::string openssl_digest(const std::string& bytes)
{
    testutil::temp_dir dir;
    testutil::write_file(dir / "m", bytes);
    auto r = testutil::run_program({"openssl", "dgst", "-ripemd160", "-r", dir / "m"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // With -r the digest comes first on the line; 20 bytes make 40 digits, and the file name after
    // them is cut off.
    return r.out.substr(0, 40);
}

// 55 bytes leave room for the 0x80 byte and the length in the same block, 56 do
// not; the same edge one block further on.
TEST(Rmd160, PaddingAtTheBlockEdge)
{
    for (int length : {55, 56, 63, 64, 119, 120}) {
        std::string m(length, 'x');
        std::string want = openssl_digest(m);
        EXPECT_EQ(digest_whole(m), want) << length;
        EXPECT_EQ(digest_bytewise(m), want) << length;
    }
}

TEST(Rmd160, SameAsOpensslOnRandomFiles)
{
    // A fixed seed gives the same bytes on every run, so a mismatch can be reproduced.
    std::mt19937 rng(1234);
    for (size_t size : {1u, 65u, 1000u, 65537u, 1u << 20, 3000001u}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = (char)rng();
        EXPECT_EQ(digest_whole(bytes), openssl_digest(bytes)) << size;
    }
}

TEST(Rmd160, MatchHex)
{
    uint8_t d[20];
    // The cast wraps past 255: i = 7 gives 0xfb, i = 8 gives 264, stored as 0x08. That byte also
    // needs its leading zero in the text.
    for (int i = 0; i < 20; i++) d[i] = (uint8_t)(i * 13 + 0xa0);
    std::string lower = hex(d, 20), upper = lower;
    for (char& c : upper) c = (char)toupper(c);
    std::string mixed = lower;
    // Starts "A0aD", so both cases occur within one string.
    for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = (char)toupper(mixed[i]);
    EXPECT_EQ(rmd160_match_hex(lower.c_str(), d), 1);
    EXPECT_EQ(rmd160_match_hex(upper.c_str(), d), 1);
    EXPECT_EQ(rmd160_match_hex(mixed.c_str(), d), 1);
    std::string wrong = lower;
    // Changes the last digit, here 7 to 0, so a comparison that stopped early would miss it.
    wrong[39] = wrong[39] == '0' ? '1' : '0';
    EXPECT_EQ(rmd160_match_hex(wrong.c_str(), d), 0);
    EXPECT_EQ(rmd160_match_hex(lower.substr(0, 39).c_str(), d), 0);  // one digit short
    EXPECT_EQ(rmd160_match_hex("", d), 0);
    EXPECT_EQ(rmd160_match_hex(("g" + lower.substr(1)).c_str(), d), 0);
}
