#include "generate/Pcg32.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellomir
