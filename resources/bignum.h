// Arithmetic on 1056-bit unsigned numbers for the scrambled layer's header:
// Barrett reduction and modular powers for moduli of up to 256 bits (products of
// two such residues still fit in the 132 bytes).
#pragma once

#include <cstdint>

constexpr int bignum_bytes = 132;
constexpr int bignum_bits = bignum_bytes * 8;

// An unsigned integer, least significant byte first.
struct bignum {
    uint8_t bytes[bignum_bytes];
};

// A number from up to 132 little-endian bytes (the rest zero).
bignum bignum_from_bytes(const uint8_t* bytes, int count);
// -1, 0 or 1 as a is below, equal to or above b.
int bignum_compare(const bignum* a, const bignum* b);
// a + b, kept to 132 bytes.
bignum bignum_add(const bignum* a, const bignum* b);
// a - b, modulo 2^1056.
bignum bignum_sub(const bignum* a, const bignum* b);
// a * b, kept to 132 bytes.
bignum bignum_mul(const bignum* a, const bignum* b);
// Bit `bit` of a (0 or 1).
int bignum_bit(const bignum* a, int bit);

// Prepares modulus m for bignum_barrett_reduce: r_prime = floor(2^(n+512)/m) + 1
// - 2^512 for the bit length n of m, and the shift pair a = 1, b = n - 1.
void bignum_reciprocal(const bignum* m, bignum* r_prime, int* a, int* b);
// x mod m, for x below 2^512 and m prepared by bignum_reciprocal.
bignum bignum_barrett_reduce(const bignum* x, const bignum* m, const bignum* r_prime, int a, int b);
// g^e mod m for the same m.
bignum bignum_pow_mod(const bignum* g, const bignum* e, const bignum* m, const bignum* r_prime, int a, int b);
