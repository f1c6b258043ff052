// The MT19937 generator against the standard library's.
#include <gtest/gtest.h>

#include <random>

#include "resources/mt.h"

TEST(Mt, UnseededGivesZero) { EXPECT_EQ(mt_next(), 0u); }

TEST(Mt, MatchesStdMt19937)
{
    for (uint32_t seed : {5489u, 0u, 1u, 0xdeadbeefu, 0xffffffffu}) {
        mt_seed(seed);
        std::mt19937 ref(seed);
        for (int i = 0; i < 5000; i++) ASSERT_EQ(mt_next(), (uint32_t)ref()) << "seed " << seed << " call " << i;
    }
}
