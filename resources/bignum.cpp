// Schoolbook arithmetic in base 256 on fixed 132-byte numbers; no allocation.
#include "resources/bignum.h"

#include <cstring>

// Gets remainders without a long division for each one. bignum_reciprocal divides once per modulus
// and hands back r_prime, a and b; bignum_barrett_reduce turns these into a quotient by
// multiplying and shifting, and bignum_pow_mod reduces that way after each product. The three
// values must come from the same m that is passed with them.
static bool is_zero(const bignum* a)
{
    for (int i = 0; i < bignum_bytes; i++)
        if (a->bytes[i]) return false;
    return true;
}

// floor(a / 2^s).
static bignum shift_right(const bignum* a, int s)
{
    bignum r{};
    int bytes = s / 8, bits = s % 8;
    for (int i = 0; i + bytes < bignum_bytes; i++) {
        // For s = 12, bytes is 1 and bits is 4: result byte 0 joins the high half of byte 1 with
        // the low half of byte 2.
        unsigned v = a->bytes[i + bytes] >> bits;
        if (bits && i + bytes + 1 < bignum_bytes) v |= (unsigned)a->bytes[i + bytes + 1] << (8 - bits);
        r.bytes[i] = (uint8_t)v;
    }
    return r;
}

// a * 2 + bit, kept to 132 bytes.
static void shift_in_bit(bignum* a, int bit)
{
    for (int i = 0; i < bignum_bytes; i++) {
        int out = a->bytes[i] >> 7;
        a->bytes[i] = (uint8_t)((a->bytes[i] << 1) | bit);
        bit = out;
    }
}

static void set_bit(bignum* a, int bit) { a->bytes[bit / 8] |= (uint8_t)(1u << (bit % 8)); }

bignum bignum_from_bytes(const uint8_t* bytes, int count)
{
    bignum r{};
    // Bytes past the 132nd are dropped; a count of zero or less gives 0 without reading the
    // pointer.
    if (count > bignum_bytes) count = bignum_bytes;
    if (count > 0) memcpy(r.bytes, bytes, (size_t)count);
    return r;
}

int bignum_compare(const bignum* a, const bignum* b)
{
    for (int i = bignum_bytes - 1; i >= 0; i--)
        if (a->bytes[i] != b->bytes[i]) return a->bytes[i] < b->bytes[i] ? -1 : 1;
    return 0;
}

bignum bignum_add(const bignum* a, const bignum* b)
{
    bignum r;
    unsigned carry = 0;
    for (int i = 0; i < bignum_bytes; i++) {
        carry += (unsigned)a->bytes[i] + b->bytes[i];
        r.bytes[i] = (uint8_t)carry;
        carry >>= 8;
    }
    return r;
}

bignum bignum_sub(const bignum* a, const bignum* b)
{
    bignum r;
    int borrow = 0;
    for (int i = 0; i < bignum_bytes; i++) {
        // d can reach 0 - 255 - 1 = -256, which is stored as 0 with a borrow of 1.
        int d = (int)a->bytes[i] - b->bytes[i] - borrow;
        borrow = d < 0;
        r.bytes[i] = (uint8_t)(d + (borrow ? 256 : 0));
    }
    return r;
}

bignum bignum_mul(const bignum* a, const bignum* b)
{
    uint32_t acc[bignum_bytes] = {};
    int top_a = bignum_bytes - 1, top_b = bignum_bytes - 1;
    while (top_a >= 0 && !a->bytes[top_a]) top_a--;
    while (top_b >= 0 && !b->bytes[top_b]) top_b--;
    bignum r{};
    for (int i = 0; i <= top_a; i++) {
        uint32_t carry = 0;
        for (int j = 0; j <= top_b && i + j < bignum_bytes; j++) {
            // Entries of acc stay below 256, so v is at most 255 + 255 * 255 + 255 = 65535 and the
            // carry fits in a byte.
            uint32_t v = acc[i + j] + (uint32_t)a->bytes[i] * b->bytes[j] + carry;
            acc[i + j] = v & 0xff;
            carry = v >> 8;
        }
        for (int k = i + top_b + 1; carry && k < bignum_bytes; k++) {
            uint32_t v = acc[k] + carry;
            acc[k] = v & 0xff;
            carry = v >> 8;
        }
    }
    for (int i = 0; i < bignum_bytes; i++) r.bytes[i] = (uint8_t)acc[i];
    return r;
}

int bignum_bit(const bignum* a, int bit)
{
    if (bit < 0 || bit >= bignum_bits) return 0;
    return (a->bytes[bit / 8] >> (bit % 8)) & 1;
}

void bignum_reciprocal(const bignum* m, bignum* r_prime, int* a, int* b)
{
    int n = 0;
    for (int bit = 512; bit >= 0; bit--)
        if (bignum_bit(m, bit)) {
            n = bit + 1;
            break;
        }
    *r_prime = bignum{};
    *a = n ? 1 : 0;
    *b = n ? n - 1 : 0;
    if (n == 0) return;  // no reciprocal of 0; bignum_barrett_reduce answers 0
    // Long division of 2^(n+512) by m, one bit at a time: the numerator is a
    // single bit, so each step doubles the remainder and brings in a zero bit.
    bignum rem{}, quot{};
    for (int bit = n + 512; bit >= 0; bit--) {
        shift_in_bit(&rem, bit == n + 512);
        if (bignum_compare(&rem, m) >= 0) {
            // rem was below m before doubling, so it is now below 2m and one subtraction is
            // enough.
            rem = bignum_sub(&rem, m);
            set_bit(&quot, bit);
        }
    }
    bignum one = bignum_from_bytes((const uint8_t*)"\1", 1);
    bignum r = bignum_add(&quot, &one);
    // This byte is 2 when m is a power of two (R is 2^513 + 1) and 1 otherwise, so no borrow
    // arises.
    r.bytes[64] = (uint8_t)(r.bytes[64] - 1);  // R above 2^512: its 2^512 bit is implied
    *r_prime = r;
}

bignum bignum_barrett_reduce(const bignum* x, const bignum* m, const bignum* r_prime, int a, int b)
{
    // With m at 0 the subtraction loop below would never end.
    if (is_zero(m)) return bignum{};
    bignum t = bignum_mul(x, r_prime);
    t = shift_right(&t, 512);
    t = bignum_add(&t, x);  // the implied 2^512 of R
    // The shifts add up to n. For x below 2^512, rounding R up adds less than 1/m, so q is exact:
    // x = 23, m = 5 gives n = 3, q = 4, remainder 3.
    bignum q = shift_right(&t, a);
    q = shift_right(&q, b);
    bignum qm = bignum_mul(&q, m);
    bignum r = bignum_sub(x, &qm);
    while (bignum_compare(&r, m) >= 0) r = bignum_sub(&r, m);
    return r;
}

bignum bignum_pow_mod(const bignum* g, const bignum* e, const bignum* m, const bignum* r_prime, int a, int b)
{
    bignum result = bignum_from_bytes((const uint8_t*)"\1", 1);
    bignum base = bignum_barrett_reduce(g, m, r_prime, a, b);
    int k = 0;  // base holds g^(2^k) mod m
    for (int j = 0; j < bignum_bits; j++) {
        if (!bignum_bit(e, j)) continue;
        // Squaring waits for a set bit, so none is done past the highest one. For e = 5, result
        // takes g at j = 0, then two squarings give g^4 for j = 2.
        for (; k < j; k++) {
            bignum square = bignum_mul(&base, &base);
            base = bignum_barrett_reduce(&square, m, r_prime, a, b);
        }
        bignum product = bignum_mul(&result, &base);
        result = bignum_barrett_reduce(&product, m, r_prime, a, b);
    }
    return result;
}
