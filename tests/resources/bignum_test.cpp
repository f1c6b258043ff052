// The header arithmetic: Barrett reduction and modular powers against values
// worked out independently (Python's integers).
#include <gtest/gtest.h>

#include <string>

#include "resources/bignum.h"

// A number from big-endian hexadecimal digits.
static bignum from_hex(std::string h)
{
    if (h.size() % 2) h = "0" + h;
    bignum r{};
    int n = (int)h.size() / 2;
    for (int i = 0; i < n; i++) r.bytes[i] = (uint8_t)std::stoi(h.substr(h.size() - 2 * (size_t)i - 2, 2), nullptr, 16);
    return r;
}

static std::string to_hex(const bignum& b)
{
    std::string s;
    char d[3];
    for (int i = bignum_bytes - 1; i >= 0; i--) {
        snprintf(d, sizeof d, "%02x", b.bytes[i]);
        s += d;
    }
    size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

static const char* g_hex =
    "3ea04f41cde914a08f6bdbb68e88834f57a303c4b86a02c33a041c985ffd1255"
    "c8256aa611106a121380fb2ca09fb0649d03fd28a69e179f26568d1938a54c4b";

TEST(Bignum, PowModTable)
{
    struct {
        const char* m;
        const char* e;
        const char* want;
    } cases[] = {
        // A 256-bit modulus: exponent 1 is the base reduced, then 5, then a long exponent.
        {"ce40741b6f87d413d5e2c8ff1718e7d96f6ef4c35780fa9f150e41dcf9ecffef", "1",
         "5fb8481682f21bdc68311c01f15456399bba01a327a405b7b449e96d91674ba9"},
        {"ce40741b6f87d413d5e2c8ff1718e7d96f6ef4c35780fa9f150e41dcf9ecffef", "5",
         "2fbe3fa5f7241d39dc2a997d4038c04d5cc4259aabe93ccf23774b8c9cb570ea"},
        {"ce40741b6f87d413d5e2c8ff1718e7d96f6ef4c35780fa9f150e41dcf9ecffef",
         "3e900ea579d1b696d5a66b8c6315f48795d45ea0a26cd14a4bd6dd4e0fa8f37b",
         "43124a3e4bf857f1a6cda321fa2e3c40ce1cd686abc5591bc992a6afc8c1c905"},
        // The largest 256-bit modulus, and a small one.
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "5",
         "2a957938459f779a28c318b7fed2433abc346b2f8439fb856ff01392950bcd0d"},
        {"f4243", "3e900ea579d1b696d5a66b8c6315f48795d45ea0a26cd14a4bd6dd4e0fa8f37b", "9473e"},
        // Exponent 0 gives 1.
        {"f4243", "0", "1"},
    };
    bignum g = from_hex(g_hex);
    for (auto& c : cases) {
        bignum m = from_hex(c.m), e = from_hex(c.e), rp;
        int a, b;
        bignum_reciprocal(&m, &rp, &a, &b);
        bignum r = bignum_pow_mod(&g, &e, &m, &rp, a, b);
        EXPECT_EQ(to_hex(r), c.want) << "m " << c.m << " e " << c.e;
    }
}

TEST(Bignum, ReciprocalAndShifts)
{
    // m = 2^255 + 1: n = 256, R = floor(2^768 / m) + 1.
    bignum m{};
    m.bytes[0] = 1;
    m.bytes[31] = 0x80;
    bignum rp;
    int a, b;
    bignum_reciprocal(&m, &rp, &a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 255);
    // R' = R - 2^512 is below 2^512 + 2 and the reduction of m * k + 7 is 7.
    EXPECT_EQ(bignum_bit(&rp, 512), 0);
    bignum k = from_hex("123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    bignum mk = bignum_mul(&m, &k);
    bignum seven = from_hex("7");
    bignum x = bignum_add(&mk, &seven);
    EXPECT_EQ(to_hex(bignum_barrett_reduce(&x, &m, &rp, a, b)), "7");
    // Zero has bit length 0 and both shifts 0.
    bignum zero{};
    bignum_reciprocal(&zero, &rp, &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

TEST(Bignum, SchoolbookHelpers)
{
    bignum a = from_hex("ffffffffffffffffffffffffffffffff"), one = from_hex("1");
    EXPECT_EQ(to_hex(bignum_add(&a, &one)), "100000000000000000000000000000000");
    EXPECT_EQ(to_hex(bignum_mul(&a, &a)), "fffffffffffffffffffffffffffffffe00000000000000000000000000000001");
    bignum zero{};
    bignum wrapped = bignum_sub(&zero, &one);  // modulo 2^1056
    EXPECT_EQ(to_hex(wrapped), std::string(264, 'f'));
    EXPECT_EQ(bignum_compare(&a, &one), 1);
    EXPECT_EQ(bignum_compare(&one, &a), -1);
    EXPECT_EQ(bignum_compare(&a, &a), 0);
}
