// Turns the text of one count field into the whole count it stands for, and the text the field
// shows afterwards: read by the leading-number rule, written in the number text form, anything
// not above zero made 0, read again and rounded down. Knows nothing of list sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellomir {

inline constexpr std::int16_t kLargestCount = 32767;

struct CountReading {
    // The number as read, in the number text form, or 0 when not above zero; the typed text
    // itself when the number lies beyond what a double holds.
    std::string read;
    // The count, 0 to 32767, which the field shows in plain digits; none when it does not fit.
    std::optional<std::int16_t> count;
};

CountReading NormaliseCount(std::string_view typed, char decimalSeparator);

}  // namespace vellomir
