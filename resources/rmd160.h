// The RIPEMD-160 digest (ISO/IEC 10118-3): track hashes, the fixed-file checks,
// the server password proof and the start-up check of the game data.
#pragma once

#include <cstdint>
#include <cstdio>

// Digest state, owned by the caller (usually on its stack).
struct rmd160_state {
    uint32_t h[5];             // chaining values
    uint8_t digest[20];        // the result, written by rmd160_final
    uint32_t byte_count_low;   // bytes fed so far, low word
    uint32_t byte_count_high;  // bytes fed so far, high word
    uint8_t block[64];         // the block being filled
    int block_fill;            // bytes in block (0-63)
};

// Starts a digest.
void rmd160_init(rmd160_state* state);
// Feeds count bytes.
void rmd160_update(rmd160_state* state, const void* bytes, uint32_t count);
// Pads and writes the digest into state->digest (the state is not reset).
void rmd160_final(rmd160_state* state);
// The compression function on one block of 16 little-endian words.
void rmd160_compress(rmd160_state* state, const uint32_t words[16]);
// The digest of the first `limit` bytes of an open file (all of it when it is
// shorter), read from its current position 256 bytes at a time, into
// state->digest. The caller checks ferror for a failed read.
void rmd160_file_prefix(rmd160_state* state, FILE* file, long limit);
// 1 when the 40 hexadecimal digits (either case) spell the 20 digest bytes.
int rmd160_match_hex(const char* hex, const uint8_t digest[20]);
