// Where the draw takes its random values. The program uses a PcgRandom seeded afresh
// for every Generate; tests script the values to pin down every drawn position.
#pragma once

namespace vellomir {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A value r with 0 <= r < 1.
    virtual float NextUnit() = 0;
};

}  // namespace vellomir
