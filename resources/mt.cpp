// MT19937, regenerating one word per call; the outputs equal the batch form's.
#include "resources/mt.h"

static constexpr int mt_n = 624;
static constexpr int mt_m = 397;

static uint32_t mt_words[mt_n];
static int mt_index;

void mt_seed(uint32_t seed)
{
    mt_words[0] = seed;
    for (int i = 1; i < mt_n; i++)
        mt_words[i] = 1812433253u * (mt_words[i - 1] ^ (mt_words[i - 1] >> 30)) + (uint32_t)i;
    mt_index = mt_n;
}

uint32_t mt_next()
{
    if (mt_index >= mt_n) mt_index = 0;
    int i = mt_index;
    uint32_t y = (mt_words[i] & 0x80000000u) | (mt_words[(i + 1) % mt_n] & 0x7fffffffu);
    uint32_t word = mt_words[(i + mt_m) % mt_n] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    mt_words[i] = word;
    mt_index++;
    word ^= word >> 11;
    word ^= (word << 7) & 0x9d2c5680u;
    word ^= (word << 15) & 0xefc60000u;
    word ^= word >> 18;
    return word;
}

// A linear congruential generator with the C runtime's constants and range.
static uint32_t rand15_state = 1;

uint32_t rand15()
{
    rand15_state = rand15_state * 214013u + 2531011u;
    return (rand15_state >> 16) & 0x7FFF;
}
