// AES-256 with an on-the-fly key schedule: 14 rounds, 15 round keys made from the
// 32-byte key in seven expansion steps, run forwards to encrypt and backwards from
// the last step's key to decrypt.
#include "resources/aes256.h"

#include <array>
#include <cstring>

static constexpr uint8_t rotl8(uint8_t x, int s) { return (uint8_t)((x << s) | (x >> (8 - s))); }

// The S-box: the multiplicative inverse in GF(2^8) followed by the affine map.
// The inverses come from the powers of the generator 3 (the inverse of 3^i is
// 3^(255-i)), so the table takes a few thousand steps to evaluate, well inside
// every compiler's limit for constant evaluation.
static constexpr std::array<uint8_t, 256> make_sbox()
{
    std::array<uint8_t, 256> power{}, log{};
    uint8_t x = 1;
    for (int i = 0; i < 255; i++) {
        power[i] = x;
        log[x] = (uint8_t)i;
        x = (uint8_t)(x ^ (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0)));  // x * 3
    }
    std::array<uint8_t, 256> s{};
    for (int v = 0; v < 256; v++) {
        const uint8_t inv = v ? power[(255 - log[v]) % 255] : 0;
        s[v] = (uint8_t)(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

static constexpr std::array<uint8_t, 256> make_sbox_inv(const std::array<uint8_t, 256>& s)
{
    std::array<uint8_t, 256> inv{};
    for (int x = 0; x < 256; x++) inv[s[x]] = (uint8_t)x;
    return inv;
}

constexpr std::array<uint8_t, 256> sbox = make_sbox();
constexpr std::array<uint8_t, 256> sbox_inv = make_sbox_inv(sbox);
static_assert(sbox[0] == 0x63 && sbox[0x53] == 0xed, "S-box of FIPS-197");

// Inverse of xtime on the round constant (which never reaches 0x1b's range here).
static uint8_t rcon_back(uint8_t rc) { return (uint8_t)((rc >> 1) ^ ((rc & 1) ? 0x8d : 0)); }

// One step of the AES-256 key schedule: the next 32 bytes of the expanded key.
static void expand_enc_key(uint8_t k[32], uint8_t* rc)
{
    k[0] ^= (uint8_t)(sbox[k[29]] ^ *rc);
    k[1] ^= sbox[k[30]];
    k[2] ^= sbox[k[31]];
    k[3] ^= sbox[k[28]];
    *rc = aes256_xtime(*rc);
    for (int i = 4; i < 16; i += 4)
        for (int j = 0; j < 4; j++) k[i + j] ^= k[i + j - 4];
    for (int j = 0; j < 4; j++) k[16 + j] ^= sbox[k[12 + j]];
    for (int i = 20; i < 32; i += 4)
        for (int j = 0; j < 4; j++) k[i + j] ^= k[i + j - 4];
}

// The same step undone: the previous 32 bytes of the expanded key.
static void expand_dec_key(uint8_t k[32], uint8_t* rc)
{
    for (int i = 28; i > 16; i -= 4)
        for (int j = 0; j < 4; j++) k[i + j] ^= k[i + j - 4];
    for (int j = 0; j < 4; j++) k[16 + j] ^= sbox[k[12 + j]];
    for (int i = 12; i > 0; i -= 4)
        for (int j = 0; j < 4; j++) k[i + j] ^= k[i + j - 4];
    *rc = rcon_back(*rc);
    k[0] ^= (uint8_t)(sbox[k[29]] ^ *rc);
    k[1] ^= sbox[k[30]];
    k[2] ^= sbox[k[31]];
    k[3] ^= sbox[k[28]];
}

uint8_t aes256_xtime(uint8_t x) { return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

void aes256_sub_bytes(uint8_t state[16])
{
    for (int i = 0; i < 16; i++) state[i] = sbox[state[i]];
}

void aes256_sub_bytes_inv(uint8_t state[16])
{
    for (int i = 0; i < 16; i++) state[i] = sbox_inv[state[i]];
}

// Row r of the state is bytes r, r + 4, r + 8, r + 12; row r turns left by r.
void aes256_shift_rows(uint8_t s[16])
{
    uint8_t t[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) t[4 * c + r] = s[4 * ((c + r) % 4) + r];
    memcpy(s, t, 16);
}

void aes256_shift_rows_inv(uint8_t s[16])
{
    uint8_t t[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) t[4 * ((c + r) % 4) + r] = s[4 * c + r];
    memcpy(s, t, 16);
}

void aes256_mix_columns(uint8_t s[16])
{
    for (int c = 0; c < 16; c += 4) {
        uint8_t a = s[c], b = s[c + 1], d = s[c + 2], e = s[c + 3];
        uint8_t all = (uint8_t)(a ^ b ^ d ^ e);
        s[c] ^= (uint8_t)(all ^ aes256_xtime((uint8_t)(a ^ b)));
        s[c + 1] ^= (uint8_t)(all ^ aes256_xtime((uint8_t)(b ^ d)));
        s[c + 2] ^= (uint8_t)(all ^ aes256_xtime((uint8_t)(d ^ e)));
        s[c + 3] ^= (uint8_t)(all ^ aes256_xtime((uint8_t)(e ^ a)));
    }
}

// The inverse matrix is the forward one times {04}x^2 + {05}: fold that factor
// in with two doublings, then mix forwards.
void aes256_mix_columns_inv(uint8_t s[16])
{
    for (int c = 0; c < 16; c += 4) {
        uint8_t u = aes256_xtime(aes256_xtime((uint8_t)(s[c] ^ s[c + 2])));
        uint8_t v = aes256_xtime(aes256_xtime((uint8_t)(s[c + 1] ^ s[c + 3])));
        s[c] ^= u;
        s[c + 1] ^= v;
        s[c + 2] ^= u;
        s[c + 3] ^= v;
    }
    aes256_mix_columns(s);
}

void aes256_add_round_key(uint8_t state[16], const uint8_t key[16])
{
    for (int i = 0; i < 16; i++) state[i] ^= key[i];
}

void aes256_init(aes256_context* ctx, const uint8_t key[32])
{
    memset(ctx->round_key, 0, sizeof ctx->round_key);
    memcpy(ctx->enc_key, key, 32);
    memcpy(ctx->dec_key, key, 32);
    uint8_t rc = 1;
    for (int i = 0; i < 7; i++) expand_enc_key(ctx->dec_key, &rc);
}

void aes256_done(aes256_context* ctx)
{
    // volatile so the clearing of key bytes is not dropped as a dead store.
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(ctx);
    for (size_t i = 0; i < sizeof *ctx; i++) p[i] = 0;
}

void aes256_encrypt_ecb(aes256_context* ctx, uint8_t block[16])
{
    uint8_t* k = ctx->round_key;
    uint8_t rc = 1;
    memcpy(k, ctx->enc_key, 32);
    aes256_add_round_key(block, k);
    for (int round = 1; round < 14; round++) {
        aes256_sub_bytes(block);
        aes256_shift_rows(block);
        aes256_mix_columns(block);
        if (round & 1) {
            aes256_add_round_key(block, k + 16);
        } else {
            expand_enc_key(k, &rc);
            aes256_add_round_key(block, k);
        }
    }
    aes256_sub_bytes(block);
    aes256_shift_rows(block);
    expand_enc_key(k, &rc);
    aes256_add_round_key(block, k);
}

void aes256_decrypt_ecb(aes256_context* ctx, uint8_t block[16])
{
    uint8_t* k = ctx->round_key;
    uint8_t rc = 0x80;  // the round constant after the seven steps of aes256_init
    memcpy(k, ctx->dec_key, 32);
    aes256_add_round_key(block, k);
    aes256_shift_rows_inv(block);
    aes256_sub_bytes_inv(block);
    for (int round = 13; round > 0; round--) {
        if (round & 1) {
            expand_dec_key(k, &rc);
            aes256_add_round_key(block, k + 16);
        } else {
            aes256_add_round_key(block, k);
        }
        aes256_mix_columns_inv(block);
        aes256_shift_rows_inv(block);
        aes256_sub_bytes_inv(block);
    }
    aes256_add_round_key(block, k);
}
