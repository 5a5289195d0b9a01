// A random source that returns the values it was given, in order, and fails the test when
// the draw asks for more.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "generate/RandomSource.h"

namespace vellomir::testing_support {

class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(std::vector<float> values) : values_(std::move(values)) {}

    // The value that draws `position` (1 to size) from a list of `size`.
    static float For(int position, int size) { return static_cast<float>((position - 0.5) / size); }

    float NextUnit() override {
        if (next_ == values_.size()) {
            throw std::logic_error("the draw asked for more values than scripted");
        }
        return values_[next_++];
    }

    std::size_t Used() const { return next_; }

private:
    std::vector<float> values_;
    std::size_t next_ = 0;
};

}  // namespace vellomir::testing_support
