// The scrambled layer: a 64-byte header decoded with the public-key arithmetic,
// then the body in AES-256 blocks. Read only.
#pragma once

#include <cstdio>

struct scram_stream;

// Reads and decodes the header at the file's current point; null on failure.
scram_stream* scram_open(FILE* file);
// Up to count plain bytes; fewer only at the end of the data.
int scram_read(scram_stream* stream, void* buffer, int count);
// Clears the cipher state and frees the stream.
void scram_close(scram_stream* stream);
