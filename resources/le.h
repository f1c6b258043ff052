// Little-endian integers in byte buffers: the one place where they are put
// together from bytes and split into them (file layouts, packed records,
// digests).
#pragma once

#include <cstdint>

// The 16-bit value of a low and a high byte.
inline uint16_t le_u16(uint8_t low, uint8_t high) { return (uint16_t)(low | high << 8); }
// The 16-bit and 32-bit values at p.
inline uint16_t le_read_u16(const uint8_t* p) { return le_u16(p[0], p[1]); }
inline uint32_t le_read_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
// The value of the k bytes (1..4) at p.
inline uint32_t le_read_bytes(const uint8_t* p, int k)
{
    uint32_t n = 0;
    for (int i = 0; i < k; i++) n |= (uint32_t)p[i] << (8 * i);
    return n;
}
// Writes the low k bytes (1..4) of n at p.
inline void le_write_bytes(uint8_t* p, int k, uint32_t n)
{
    for (int i = 0; i < k; i++) p[i] = (uint8_t)(n >> (8 * i));
}
// Writes n as 4 bytes at p, low byte first.
inline void le_write_u32(uint8_t* p, uint32_t n) { le_write_bytes(p, 4, n); }
