// The scrambled layer: a 64-byte header decoded with the public-key arithmetic,
// then the body in AES-256 blocks. Read only.
#pragma once

#include <cstdint>
#include <cstdio>

struct scram_stream;

// Reads and decodes the header at the file's current point; null on failure.
// At most `limit` bytes of the file (header included) belong to the scrambled
// data (an archive member's size): no read goes past them.
scram_stream* scram_open(FILE* file, int limit);
// Up to count plain bytes; fewer only at the end of the data.
int scram_read(scram_stream* stream, void* buffer, int count);
// The plain bytes the stream could still deliver.
int scram_bytes_left(const scram_stream* stream);
// Clears the cipher state and frees the stream.
void scram_close(scram_stream* stream);

// The public half of the format's key material, for the writer in tools/.
extern const uint8_t scram_modulus[64];      // RSA modulus n = p * q, least significant byte first
extern const uint32_t scram_public_exponent;  // RSA public exponent
extern const uint8_t scram_header_marker[6];  // must stand at bytes 40-45 of a decoded header
// Decoded header layout.
constexpr int scram_header_bytes = 64;
constexpr int scram_length_offset = 32;
constexpr int scram_marker_offset = 40;
constexpr uint32_t scram_length_refused = 0xFFFFFFFFu;
// The AES-256 body key of a file from its decoded header.
void scram_body_key(const uint8_t header[64], uint8_t key[32]);
