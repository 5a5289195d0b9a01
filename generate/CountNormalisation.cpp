#include "generate/CountNormalisation.h"

#include <cmath>
#include <string>

#include "generate/LeadingNumber.h"
#include "generate/NumberText.h"

namespace vellomir {

CountReading NormaliseCount(std::string_view typed, char decimalSeparator) {
    // Read the typed text and write it as a number.
    const auto read = ReadLeadingNumber(typed);
    if (!read) {
        return {std::string(typed), std::nullopt};
    }
    std::string text = FormatNumber(*read, decimalSeparator);

    // Read that text back under the same separator; nothing above zero becomes 0.
    const auto readBack = ParseNumberText(text, decimalSeparator);
    if (!readBack) {
        return {text, std::nullopt};
    }
    if (!(*readBack > 0.0)) {
        text.assign(1, '0');
    }

    // Read it once more by the leading-number rule (a comma separator stops it) and round down.
    const auto count = ReadLeadingNumber(text);
    if (!count || std::floor(*count) > kLargestCount) {
        return {text, std::nullopt};
    }
    return {text, static_cast<std::int16_t>(std::floor(*count))};
}

}  // namespace vellomir
