// The program's random source: single-precision values built from 24 bits of a PCG32
// generator, so that 0 <= r < 1 holds exactly whatever the standard library. Seeded from the
// clock and the system's random device for each Generate, or from a fixed seed for a
// repeatable sequence. Not for cryptographic use.
#pragma once

#include <cstdint>

#include "generate/Pcg32.h"
#include "generate/RandomSource.h"

namespace vellomir {

class PcgRandom final : public RandomSource {
public:
    // The same sequence for the same seed, every time.
    explicit PcgRandom(std::uint64_t seed);
    // A sequence of its own: seeded from the high-resolution clock and the random device now.
    static PcgRandom FromClock();

    float NextUnit() override { return static_cast<float>(engine_() >> 8) * 0x1p-24f; }

private:
    explicit PcgRandom(Pcg32 engine) : engine_(engine) {}

    Pcg32 engine_;
};

}  // namespace vellomir
