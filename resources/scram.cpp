// The scrambled layer. A file is a 64-byte header, the RSA encryption of a 512-bit
// number z, then the plain bytes in 16-byte AES-256 blocks; the first 4 bytes of
// block k are mixed with 16k before enciphering, so equal blocks differ.
//
// Decoded header z (least significant byte first): bytes 0-31 the file's own key
// bytes, 32-35 the plain length, 40-45 the marker, the rest filler. The body key
// is the file's key bytes exclusive-or the format key below.
#include "resources/scram.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "resources/aes256.h"
#include "resources/bignum.h"
#include "resources/le.h"
#include "resources/util.h"

// ---- Key material of the scrambled format --------------------------------------
// Made once by scripts/scram_keygen.py. It is a parameter of the file format,
// compiled into every copy of the program, and so gives no protection at all:
// anyone holding the program can read (and make) scrambled files. Changing it
// makes every existing scrambled file unreadable.
const uint8_t scram_modulus[64] = {
    0xe9, 0x4b, 0x6f, 0x41, 0x90, 0x00, 0xfa, 0xa5, 0x9c, 0x95, 0x2b, 0xcb, 0x6a, 0x58, 0xd0, 0x36,
    0x17, 0x27, 0xdc, 0x7c, 0x6d, 0x94, 0x11, 0x4a, 0x02, 0x18, 0xc8, 0xff, 0xcc, 0x9a, 0x0b, 0x8d,
    0x6d, 0x1d, 0xfe, 0x39, 0xff, 0xb8, 0x80, 0xea, 0x4f, 0x29, 0xd0, 0xde, 0x76, 0x6b, 0x0d, 0x06,
    0xab, 0xfd, 0x09, 0x82, 0x69, 0xb0, 0x90, 0xa8, 0xaf, 0x8a, 0xf8, 0x45, 0xfb, 0x65, 0xd8, 0xc4,
};
static const uint8_t scram_prime_p[32] = {
    0x01, 0x26, 0x94, 0x87, 0xa8, 0x47, 0x9e, 0x22, 0x18, 0x18, 0x4f, 0x10, 0x85, 0x87, 0x8e, 0x02,
    0xf3, 0x72, 0x1b, 0x77, 0x10, 0xf7, 0xec, 0x2e, 0x40, 0x24, 0xab, 0xa6, 0xdd, 0xd7, 0xa6, 0xf8,
};
static const uint8_t scram_prime_q[32] = {
    0xe9, 0xb5, 0xba, 0x80, 0xad, 0x5d, 0x18, 0xe6, 0x2a, 0x9a, 0x88, 0xe0, 0xfe, 0x86, 0xc0, 0x6d,
    0xd6, 0xe1, 0x95, 0x5b, 0xbc, 0x00, 0xa3, 0xc9, 0x7e, 0x7f, 0x5a, 0x38, 0x0b, 0x9e, 0xa9, 0xca,
};
static const uint8_t scram_exponent_dp[32] = {
    0x01, 0x3a, 0x1e, 0x37, 0xfc, 0xd5, 0x2d, 0xd7, 0x1f, 0xa6, 0x11, 0x9c, 0xb6, 0xe7, 0xd6, 0xa9,
    0x12, 0x9c, 0xcb, 0x77, 0xd6, 0x10, 0x72, 0x72, 0xda, 0x22, 0x50, 0x2e, 0xac, 0xb3, 0x2e, 0x72,
};
static const uint8_t scram_exponent_dq[32] = {
    0xa1, 0xca, 0x1c, 0x5b, 0x39, 0xf3, 0x5c, 0x5a, 0xd0, 0x37, 0x7d, 0xeb, 0x1c, 0xd5, 0xd5, 0xe3,
    0xde, 0x8b, 0xc6, 0xd6, 0xf9, 0x03, 0x83, 0xf8, 0x42, 0x90, 0x9f, 0x28, 0x5d, 0x60, 0xfe, 0x56,
};
static const uint8_t scram_coefficient_qinv[32] = {
    0x50, 0xe0, 0xef, 0x8d, 0x0d, 0xcf, 0xc3, 0x2d, 0x4f, 0xb4, 0xd2, 0x37, 0x29, 0xe8, 0x9c, 0xc4,
    0x33, 0x98, 0xcc, 0xd8, 0xc0, 0x4a, 0x97, 0xe2, 0xdc, 0xfd, 0xe0, 0x02, 0xd8, 0x9e, 0xce, 0x48,
};
const uint32_t scram_public_exponent = 65537;
const uint8_t scram_header_marker[6] = {
    0xd4, 0xf4, 0x62, 0x0b, 0x2e, 0x14,
};
static const uint8_t scram_format_key[32] = {
    0x8c, 0x49, 0xe3, 0x6e, 0x1c, 0x34, 0xf1, 0xfb, 0x8f, 0x11, 0x6d, 0x1f, 0x3c, 0xb6, 0xb6, 0xaa,
    0x00, 0x97, 0x8a, 0x49, 0x1f, 0xfa, 0xa8, 0x20, 0xbd, 0xc5, 0xdd, 0x83, 0x44, 0x25, 0x27, 0xa7,
};
// ---------------------------------------------------------------------------------

struct scram_stream {
    FILE* file;            // the real file, at the next body block
    aes256_context ctx;    // body key
    uint8_t block[16];     // the current decrypted block
    int position;          // plain bytes delivered so far
    int plain_length;      // plain bytes in the file
    int raw_left;          // bytes after the header that still belong to the data
};

void scram_body_key(const uint8_t header[64], uint8_t key[32])
{
    for (int i = 0; i < 32; i++) key[i] = (uint8_t)(header[i] ^ scram_format_key[i]);
}

// The plain position mixed into the first 4 bytes of a decrypted block.
static void unmix_position(uint8_t block[16], int position)
{
    uint32_t p = (uint32_t)position;
    for (int i = 0; i < 4; i++) block[i] ^= (uint8_t)(p >> (8 * i));
}

// RSA decryption of y in Chinese-remainder form: z = m2 + h * q with
// m1 = y^dP mod p, m2 = y^dQ mod q and h = qInv * (m1 - m2) mod p.
static bignum decode_header(const uint8_t y_bytes[64])
{
    bignum y = bignum_from_bytes(y_bytes, 64);
    bignum p = bignum_from_bytes(scram_prime_p, 32), q = bignum_from_bytes(scram_prime_q, 32);
    bignum dp = bignum_from_bytes(scram_exponent_dp, 32), dq = bignum_from_bytes(scram_exponent_dq, 32);
    bignum qinv = bignum_from_bytes(scram_coefficient_qinv, 32);
    bignum rp, rq;
    int pa, pb, qa, qb;
    bignum_reciprocal(&p, &rp, &pa, &pb);
    bignum_reciprocal(&q, &rq, &qa, &qb);
    bignum m1 = bignum_pow_mod(&y, &dp, &p, &rp, pa, pb);
    bignum m2 = bignum_pow_mod(&y, &dq, &q, &rq, qa, qb);
    // m2 < q < p, so m1 + p - m2 stays positive.
    if (bignum_compare(&m1, &m2) < 0) m1 = bignum_add(&m1, &p);
    bignum diff = bignum_sub(&m1, &m2);
    bignum prod = bignum_mul(&qinv, &diff);
    bignum h = bignum_barrett_reduce(&prod, &p, &rp, pa, pb);
    bignum hq = bignum_mul(&h, &q);
    return bignum_add(&m2, &hq);
}

scram_stream* scram_open(FILE* file, int limit)
{
    // A member too small for the header would read it from the next member.
    if (limit < scram_header_bytes) return nullptr;
    scram_stream* s = static_cast<scram_stream*>(xmalloc(sizeof(scram_stream)));
    memset(s, 0, sizeof *s);
    uint8_t y[scram_header_bytes];
    if (fread(y, 1, sizeof y, file) != sizeof y) {
        perror("fread error");
        free(s);
        return nullptr;
    }
    bignum z = decode_header(y);
    if (memcmp(z.bytes + scram_marker_offset, scram_header_marker, sizeof scram_header_marker) != 0) {
        free(s);
        return nullptr;
    }
    uint32_t length = le_read_u32(z.bytes + scram_length_offset);
    uint8_t key[32];
    scram_body_key(z.bytes, key);
    aes256_init(&s->ctx, key);
    memset(key, 0, sizeof key);
    // Lengths the int counters cannot hold (0xFFFFFFFF among them) are refused.
    if (length == scram_length_refused || length > (uint32_t)INT_MAX) {
        scram_close(s);
        return nullptr;
    }
    s->file = file;
    s->position = 0;
    s->plain_length = (int)length;
    s->raw_left = limit - scram_header_bytes;
    return s;
}

// Reads and deciphers the next body block, when the data still holds all of it.
static bool read_block(scram_stream* s, uint8_t block[16])
{
    if (s->raw_left < 16 || fread(block, 1, 16, s->file) != 16) return false;
    s->raw_left -= 16;
    aes256_decrypt_ecb(&s->ctx, block);
    unmix_position(block, s->position);
    return true;
}

int scram_read(scram_stream* s, void* buffer, int count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int done = 0;
    // The rest of the buffered block.
    while (done < count && s->position < s->plain_length && s->position % 16 != 0) {
        out[done++] = s->block[s->position % 16];
        s->position++;
    }
    // Whole blocks straight into the caller's buffer.
    while (count - done >= 16 && s->plain_length - s->position >= 16) {
        if (!read_block(s, out + done)) {
            s->position = s->plain_length;
            return done;
        }
        s->position += 16;
        done += 16;
    }
    // The tail, through the block buffer.
    while (done < count && s->position < s->plain_length) {
        if (s->position % 16 == 0 && !read_block(s, s->block)) {
            s->position = s->plain_length;
            break;
        }
        out[done++] = s->block[s->position % 16];
        s->position++;
    }
    return done;
}

int scram_bytes_left(const scram_stream* s)
{
    const int buffered = s->position % 16 ? 16 - s->position % 16 : 0;
    const int readable = buffered + s->raw_left / 16 * 16;
    const int left = s->plain_length - s->position;
    return left < readable ? left : readable;
}

void scram_close(scram_stream* s)
{
    if (!s) return;
    aes256_done(&s->ctx);
    memset(s->block, 0, sizeof s->block);
    free(s);
}
