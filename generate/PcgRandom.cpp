#include "generate/PcgRandom.h"

#include <chrono>
#include <exception>
#include <random>

namespace vellomir {
namespace {

constexpr std::uint64_t kStream = 0x5eed5be11b00c;

}  // namespace

PcgRandom::PcgRandom(std::uint64_t seed) : engine_(seed, kStream) {}

PcgRandom PcgRandom::FromClock() {
    const auto ticks = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::uint64_t device = 0;
    try {
        std::random_device random;
        device = (static_cast<std::uint64_t>(random()) << 32u) | random();
    } catch (const std::exception&) {
        // No random device: the clock alone still differs from press to press.
    }
    return PcgRandom(Pcg32(ticks, kStream ^ device));
}

}  // namespace vellomir
