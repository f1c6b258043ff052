// scram_write [--length N] INPUT OUTPUT: writes INPUT in the scrambled format, for
// tests and for data makers. --length puts N into the header as the plain length
// instead of the input's size (damaged files for tests). Only the public half of the key material is used: the header
// number z (random key bytes, the plain length, the marker) is kept below the
// modulus and raised to the public exponent modulo it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "resources/aes256.h"
#include "resources/bignum.h"
#include "resources/le.h"
#include "resources/scram.h"

// a * b mod n for a 512-bit n: the 1024-bit product is reduced bit by bit. Slow
// but plain; the program's own Barrett code serves only 256-bit moduli.
static bignum mul_mod(const bignum& a, const bignum& b, const bignum& n)
{
    bignum product = bignum_mul(&a, &b);
    bignum r{};
    for (int bit = 1023; bit >= 0; bit--) {
        bignum doubled = bignum_add(&r, &r);
        if (bignum_bit(&product, bit)) doubled.bytes[0] |= 1;
        r = doubled;
        if (bignum_compare(&r, &n) >= 0) r = bignum_sub(&r, &n);
    }
    return r;
}

static bignum pow_mod(const bignum& g, uint32_t e, const bignum& n)
{
    bignum result = bignum_from_bytes((const uint8_t*)"\1", 1);
    bignum base = g;
    for (; e; e >>= 1) {
        if (e & 1) result = mul_mod(result, base, n);
        base = mul_mod(base, base, n);
    }
    return result;
}

int main(int argc, char** argv)
{
    bool forced = false;
    uint32_t forced_length = 0;
    if (argc == 5 && strcmp(argv[1], "--length") == 0) {
        forced = true;
        forced_length = (uint32_t)strtoul(argv[2], nullptr, 0);
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: scram_write [--length N] INPUT OUTPUT\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> plain;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) plain.insert(plain.end(), chunk, chunk + got);
    fclose(in);
    if (plain.size() > 0x7fffffff) {
        fprintf(stderr, "%s: too large for the scrambled format\n", argv[1]);
        return 1;
    }

    // The header: random bytes, then the length and the marker; drawn again until
    // the number lies below the modulus (the top byte is random too).
    std::random_device rd;
    bignum n = bignum_from_bytes(scram_modulus, 64);
    uint8_t z_bytes[scram_header_bytes];
    bignum z;
    do {
        for (uint8_t& b : z_bytes) b = (uint8_t)rd();
        uint32_t length = forced ? forced_length : (uint32_t)plain.size();
        le_write_bytes(z_bytes + scram_length_offset, 4, length);
        memcpy(z_bytes + scram_marker_offset, scram_header_marker, sizeof scram_header_marker);
        z = bignum_from_bytes(z_bytes, 64);
    } while (bignum_compare(&z, &n) >= 0);
    bignum y = pow_mod(z, scram_public_exponent, n);

    uint8_t key[32];
    scram_body_key(z_bytes, key);
    aes256_context ctx;
    aes256_init(&ctx, key);
    std::vector<uint8_t> out(y.bytes, y.bytes + 64);
    for (size_t pos = 0; pos < plain.size(); pos += 16) {
        uint8_t block[16] = {};  // the last block is padded with zeros
        size_t take = plain.size() - pos < 16 ? plain.size() - pos : 16;
        memcpy(block, plain.data() + pos, take);
        for (int i = 0; i < 4; i++) block[i] ^= (uint8_t)((uint32_t)pos >> (8 * i));
        aes256_encrypt_ecb(&ctx, block);
        out.insert(out.end(), block, block + 16);
    }
    aes256_done(&ctx);

    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
