// RIPEMD-160: two parallel lines of 80 steps over each 64-byte block.
#include "resources/rmd160.h"

#include <cctype>
#include <cstring>

#include "resources/le.h"

// Message word order of the left and right lines.
constexpr uint8_t word_left[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,  10, 6,  15, 3,  12, 0, 9,
    5, 2, 14, 11, 8,  3,  10, 14, 4, 9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12, 1,  9,  11, 10, 0, 8,
    12, 4, 13, 3, 7,  15, 14, 5,  6, 2,  4,  0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// Each run of 16 entries is a permutation of 0-15, so a round takes in every message word once and
// an index never leaves the 16-word block.
constexpr uint8_t word_right[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7, 0,  13, 5,  10, 14, 15, 8,
    12, 4,  9,  1, 2, 15, 5,  1,  3,  7,  14, 6,  9,  11, 8,  12, 2,  10, 0,  4, 13, 8,  6,  4,  1,  3,  11,
    15, 0,  5,  12, 2, 13, 9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2, 13, 14, 0,  3,  9,  11};
// Rotation amounts.
constexpr uint8_t rot_left[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t rot_right[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// One additive constant per round of 16 steps, indexed by j / 16 just like the boolean function.
constexpr uint32_t k_left[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
constexpr uint32_t k_right[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};

// s must be 1-31, since a shift by 32 is undefined; the callers pass table entries of 5-15 or the
// fixed 10.
static uint32_t rol(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The five boolean functions; round r of the left line uses f(r), of the right f(4 - r).
static uint32_t f(int r, uint32_t x, uint32_t y, uint32_t z)
{
    switch (r) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// Assembles the words byte by byte, so the digest does not depend on the host's byte order and
// block needs no alignment.
static void compress_block(rmd160_state* s, const uint8_t* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; i++) words[i] = le_read_u32(block + 4 * i);
    rmd160_compress(s, words);
}

// Gives -1 for anything else, the terminating zero included, which is how rmd160_match_hex stops
// at the end of a short text.
static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Must run before the first update. block stays unset, because only its first block_fill bytes are
// ever read.
void rmd160_init(rmd160_state* s)
{
    s->h[0] = 0x67452301u;
    s->h[1] = 0xEFCDAB89u;
    s->h[2] = 0x98BADCFEu;
    s->h[3] = 0x10325476u;
    s->h[4] = 0xC3D2E1F0u;
    s->byte_count_low = 0;
    s->byte_count_high = 0;
    s->block_fill = 0;
}

void rmd160_compress(rmd160_state* s, const uint32_t x[16])
{
    uint32_t al = s->h[0], bl = s->h[1], cl = s->h[2], dl = s->h[3], el = s->h[4];
    // Both lines start from the same chaining values and stay independent until the final mix.
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; j++) {
        // Step 20, for example, is in round 1: the left line uses f(1) and k_left[1], the right
        // one f(3) and k_right[1].
        int r = j / 16;
        uint32_t t = rol(al + f(r, bl, cl, dl) + x[word_left[j]] + k_left[r], rot_left[j]) + el;
        al = el;
        el = dl;
        dl = rol(cl, 10);
        cl = bl;
        bl = t;
        t = rol(ar + f(4 - r, br, cr, dr) + x[word_right[j]] + k_right[r], rot_right[j]) + er;
        ar = er;
        er = dr;
        dr = rol(cr, 10);
        cr = br;
        br = t;
    }
    // The new h[0] waits in t because the old h[0] is still needed for h[4]; the other assignments
    // each read a chaining value before it is overwritten.
    uint32_t t = s->h[1] + cl + dr;
    s->h[1] = s->h[2] + dl + er;
    s->h[2] = s->h[3] + el + ar;
    s->h[3] = s->h[4] + al + br;
    s->h[4] = s->h[0] + bl + cr;
    s->h[0] = t;
}

void rmd160_update(rmd160_state* s, const void* bytes, uint32_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t low = s->byte_count_low + count;
    // A sum smaller than the old low word means it wrapped: 0xFFFFFFF0 + 0x20 gives 0x10 and
    // carries one.
    if (low < s->byte_count_low) s->byte_count_high++;
    s->byte_count_low = low;
    while (count > 0) {
        // Tops up the current block first. With 60 bytes held and 10 fed, 4 complete the block and
        // the remaining 6 start the next.
        uint32_t take = 64 - (uint32_t)s->block_fill;
        if (take > count) take = count;
        memcpy(s->block + s->block_fill, p, take);
        s->block_fill += (int)take;
        p += take;
        count -= take;
        // A full block is compressed at once, so block_fill is below 64 on return and rmd160_final
        // has room for its marker byte.
        if (s->block_fill == 64) {
            compress_block(s, s->block);
            s->block_fill = 0;
        }
    }
}

void rmd160_final(rmd160_state* s)
{
    uint8_t pad[128] = {};
    int fill = s->block_fill;
    memcpy(pad, s->block, (size_t)fill);
    pad[fill] = 0x80;
    // The 0x80 marker and the 8-byte length need 9 bytes: 55 held bytes just fit in one block, 56
    // need a second.
    int blocks = fill > 55 ? 2 : 1;
    uint32_t bits_low = s->byte_count_low << 3;
    // The length is stored in bits, so the top three bits of the low byte count move into the high
    // word: 0x20000000 bytes become low 0, high 1.
    uint32_t bits_high = (s->byte_count_low >> 29) | (s->byte_count_high << 3);
    uint8_t* length = pad + 64 * blocks - 8;
    le_write_bytes(length, 4, bits_low);
    le_write_bytes(length + 4, 4, bits_high);
    for (int b = 0; b < blocks; b++) compress_block(s, pad + 64 * b);
    for (int i = 0; i < 5; i++) le_write_bytes(s->digest + 4 * i, 4, s->h[i]);
}

void rmd160_file_prefix(rmd160_state* state, FILE* file, long limit)
{
    rmd160_init(state);
    unsigned char buf[256];
    long total = 0;
    size_t n;
    // The limit is tested before reading, so a limit of 0 or less reads nothing and yields the
    // digest of empty input.
    while (total < limit && (n = fread(buf, 1, sizeof buf, file)) > 0) {
        // Drops what was read past the limit: with 300, the second read keeps at most 44 bytes.
        // The file position may therefore end up beyond the limit.
        if ((long)n > limit - total) n = (size_t)(limit - total);
        rmd160_update(state, buf, (uint32_t)n);
        total += (long)n;
    }
    rmd160_final(state);
}

// A null text never matches, and whatever follows the 40th digit is not looked at.
int rmd160_match_hex(const char* hex, const uint8_t digest[20])
{
    if (!hex) return 0;
    for (int i = 0; i < 20; i++) {
        // The second digit is looked at only when the first was one, so a short
        // text is never read past its end.
        int hi = hex_digit(hex[2 * i]);
        if (hi < 0) return 0;
        int lo = hex_digit(hex[2 * i + 1]);
        if (lo < 0 || hi * 16 + lo != digest[i]) return 0;
    }
    return 1;
}
