// PCG32 (XSH RR, O'Neill 2014): a 64-bit linear congruential state with a permuted 32-bit
// output. Fully specified here, so a seed gives the same sequence on every platform. Knows
// nothing of where its seed comes from. Not for cryptographic use.
#pragma once

#include <cstdint>

namespace vellomir {

class Pcg32 {
public:
    using result_type = std::uint32_t;

    Pcg32(std::uint64_t seed, std::uint64_t stream) : increment_((stream << 1u) | 1u) {
        (*this)();
        state_ += seed;
        (*this)();
    }

    result_type operator()() {
        const std::uint64_t old = state_;
        state_ = old * 6364136223846793005u + increment_;
        const auto shifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<std::uint32_t>(old >> 59u);
        return (shifted >> rotation) | (shifted << ((32u - rotation) & 31u));
    }
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

private:
    std::uint64_t state_ = 0;
    std::uint64_t increment_;
};

}  // namespace vellomir
