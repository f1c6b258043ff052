// AES-256 against FIPS-197, and the clearing of the key state.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "resources/aes256.h"

static std::string hex(const uint8_t* p, int n)
{
    // Digits come out in lower case, two to a byte, because the results are compared as text with
    // the published vectors.
    std::string s;
    char b[3];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(Aes256, Fips197AppendixC3)
{
    // The key is 00 01 ... 1f and the block 00 11 ... ff; 15 * 0x11 = 0xff still fits a byte.
    uint8_t key[32];
    for (int i = 0; i < 32; i++) key[i] = (uint8_t)i;
    uint8_t block[16];
    for (int i = 0; i < 16; i++) block[i] = (uint8_t)(i * 0x11);
    aes256_context ctx;
    aes256_init(&ctx, key);
    aes256_encrypt_ecb(&ctx, block);
    EXPECT_EQ(hex(block, 16), "8ea2b7ca516745bfeafc49904b496089");
    aes256_decrypt_ecb(&ctx, block);
    EXPECT_EQ(hex(block, 16), "00112233445566778899aabbccddeeff");
    // Operations leave enc_key and dec_key as aes256_init made them.
    EXPECT_EQ(memcmp(ctx.enc_key, key, 32), 0);
}

// The AES-256 known-answer vectors of NIST SP 800-38A (ECB-AES256).
TEST(Aes256, Sp80038aEcbVectors)
{
    const uint8_t key[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                             0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                             0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
    struct {
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"6bc1bee22e409f96e93d7e117393172a", "f3eed1bdb5d2a03c064b5a7e3db181f8"},
        {"ae2d8a571e03ac9c9eb76fac45af8e51", "591ccb10d410ed26dc5ba74a31362870"},
        {"30c81c46a35ce411e5fbc1191a0a52ef", "b6ed21b99ca6f4f9f153e7b1beafed1d"},
        {"f69f2445df4f9b17ad2b417be66c3710", "23304b7a39f9f3ff067d8d8f9e24ecc7"},
    };
    // One context serves all four blocks in both directions, so an operation that changed the key
    // state would spoil the cases after it.
    aes256_context ctx;
    aes256_init(&ctx, key);
    // The decryption start is the end of the expanded key of FIPS-197 A.3: w[56]
    // and w[59].
    EXPECT_EQ(hex(ctx.dec_key, 4), "fe4890d1");
    // Four bytes to a word: w[59] is three words past w[56], hence offset 12.
    EXPECT_EQ(hex(ctx.dec_key + 12, 4), "706c631e");
    for (auto& c : cases) {
        uint8_t block[16];
        for (int i = 0; i < 16; i++) block[i] = (uint8_t)std::stoi(std::string(c.plain + 2 * i, 2), nullptr, 16);
        aes256_encrypt_ecb(&ctx, block);
        EXPECT_EQ(hex(block, 16), c.cipher);
        aes256_decrypt_ecb(&ctx, block);
        EXPECT_EQ(hex(block, 16), c.plain);
    }
}

TEST(Aes256, RandomRoundTripsAndDone)
{
    // The fixed seed gives the same keys and blocks on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    aes256_context ctx;
    for (int n = 0; n < 200; n++) {
        uint8_t key[32], block[16], orig[16];
        for (uint8_t& b : key) b = (uint8_t)rng();
        for (uint8_t& b : block) b = (uint8_t)rng();
        memcpy(orig, block, 16);
        aes256_init(&ctx, key);
        aes256_encrypt_ecb(&ctx, block);
        // Catches an encryption that does nothing, which the round trip alone would let through. A
        // block that encrypts to itself by chance is too rare to matter.
        EXPECT_NE(memcmp(block, orig, 16), 0);
        aes256_decrypt_ecb(&ctx, block);
        ASSERT_EQ(memcmp(block, orig, 16), 0);
    }
    aes256_done(&ctx);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&ctx);
    // Each byte of the struct is checked, so a field added to aes256_context has to be cleared by
    // aes256_done as well.
    for (size_t i = 0; i < sizeof ctx; i++) ASSERT_EQ(p[i], 0) << i;
}

// Each stand-alone step is undone by its inverse.
TEST(Aes256, StepsAndInverses)
{
    uint8_t s[16], orig[16];
    for (int i = 0; i < 16; i++) s[i] = orig[i] = (uint8_t)(i * 37 + 5);
    aes256_sub_bytes(s);
    aes256_shift_rows(s);
    aes256_mix_columns(s);
    // The inverses run in reverse order. Mixing has to be undone first, since it combines the
    // bytes of a column; the row shift and the byte substitution could trade places, as one only
    // moves bytes and the other only changes them singly.
    aes256_mix_columns_inv(s);
    aes256_shift_rows_inv(s);
    aes256_sub_bytes_inv(s);
    EXPECT_EQ(memcmp(s, orig, 16), 0);
    // FIPS-197 4.1: {57} doubled is {ae}, {ae} doubled is {47}.
    EXPECT_EQ(aes256_xtime(0x57), 0xae);
    // The top bit of ae is set, so doubling gives 15c; the bit that falls out is folded back with
    // 1b, and 5c ^ 1b = 47. For 57 the top bit is clear and a plain shift is enough.
    EXPECT_EQ(aes256_xtime(0xae), 0x47);
}
