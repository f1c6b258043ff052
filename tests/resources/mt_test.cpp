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

// The 0-32767 generator keeps a state apart: drawing from it leaves
// mt_next's sequence as it was.
TEST(Mt, Rand15StaysInRangeAndApartFromMtNext)
{
    mt_seed(42);
    std::mt19937 ref(42);
    uint32_t top = 0;
    for (int i = 0; i < 100000; i++) {
        const uint32_t r = rand15();
        ASSERT_LE(r, 32767u);
        top = r > top ? r : top;
        if (i % 100 == 0) ASSERT_EQ(mt_next(), (uint32_t)ref());
    }
    EXPECT_EQ(top, 32767u);
}
