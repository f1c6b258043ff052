// The AES-256 block cipher (FIPS-197) on single 16-byte blocks in ECB mode, with
// the key schedule worked out step by step during each block instead of stored.
#pragma once

#include <cstdint>

// Cipher state: three 32-byte key areas.
struct aes256_context {
    uint8_t round_key[32];  // working round key of the current block operation
    uint8_t enc_key[32];    // the cipher key: where the encryption schedule starts
    uint8_t dec_key[32];    // last 32 bytes of the expanded key: where decryption starts
};

// Sets the context up for a 32-byte key.
void aes256_init(aes256_context* ctx, const uint8_t key[32]);
// Sets all three key areas to zero.
void aes256_done(aes256_context* ctx);
// Encrypts one block in place.
void aes256_encrypt_ecb(aes256_context* ctx, uint8_t block[16]);
// Decrypts one block in place.
void aes256_decrypt_ecb(aes256_context* ctx, uint8_t block[16]);

// The single steps of the cipher on a 16-byte state (column after column).
// Doubling in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
uint8_t aes256_xtime(uint8_t x);
// SubBytes and its inverse.
void aes256_sub_bytes(uint8_t state[16]);
void aes256_sub_bytes_inv(uint8_t state[16]);
// ShiftRows and its inverse.
void aes256_shift_rows(uint8_t state[16]);
void aes256_shift_rows_inv(uint8_t state[16]);
// MixColumns and its inverse.
void aes256_mix_columns(uint8_t state[16]);
void aes256_mix_columns_inv(uint8_t state[16]);
// AddRoundKey: exclusive-or of the state with 16 key bytes.
void aes256_add_round_key(uint8_t state[16], const uint8_t key[16]);
