// The program's one random number generator, MT19937 with 32-bit outputs.
#pragma once

#include <cstdint>

// Standard MT19937 seeding.
void mt_seed(uint32_t seed);
// The next standard MT19937 output (0 on every call before the first seeding).
uint32_t mt_next();

// The 0-32767 generator of the C runtime's rand(), with a state of its own so
// that its draws change none of mt_next's.
uint32_t rand15();
