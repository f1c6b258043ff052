// The program's one random number generator, MT19937 with 32-bit outputs.
#pragma once

#include <cstdint>

// Standard MT19937 seeding.
void mt_seed(uint32_t seed);
// The next standard MT19937 output (0 on every call before the first seeding).
uint32_t mt_next();
