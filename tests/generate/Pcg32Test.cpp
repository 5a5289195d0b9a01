#include "generate/Pcg32.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "generate/PcgRandom.h"

namespace vellomir {
namespace {

// The reference implementation's first outputs for seed 42, stream 54.
TEST(Pcg32Test, MatchesTheReferenceSequence) {
    Pcg32 engine(42, 54);
    std::vector<std::uint32_t> first;
    for (int i = 0; i < 6; ++i) {
        first.push_back(engine());
    }
    EXPECT_EQ(first, (std::vector<std::uint32_t>{0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293,
                                                 0xbfa4784b, 0xcbed606e}));
}

// Seeds whose first raw output is among the largest the engine gives: the draw's value is the
// largest below 1, never 1 itself (which a float rounding of the whole 32 bits would give).
TEST(PcgRandomTest, LargestOutputStaysBelowOne) {
    for (const std::uint64_t seed : {11019937u, 35358865u, 58900747u}) {
        PcgRandom random(seed);
        const float r = random.NextUnit();
        EXPECT_LT(r, 1.0f) << seed;
        EXPECT_EQ(r, 1.0f - 0x1p-24f) << seed;
    }
}

}  // namespace
}  // namespace vellomir
