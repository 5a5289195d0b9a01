/*
 * Converts between doubles and field text, leaving the digits to the standard conversions and
 * swapping only the exponent letter and the decimal separator.
 */
#include "generate/NumberText.h"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

namespace vellomir {

std::string FormatNumber(double value, char decimalSeparator) {
    if (value == 0.0) {
        return "0";  // also for -0
    }
    // The shortest form of the value rounded to 15 significant digits, as printf's %.15G
    // writes it, without looking at the C locale.
    std::array<char, 32> buffer{};
    // The longest result, such as -1.23456789012345e-308, takes 22 characters, so the buffer
    // always suffices.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 15);
    std::string text(buffer.data(), result.ptr);
    for (char& c : text) {
        if (c == 'e') {
            c = 'E';
        } else if (c == '.') {
            c = decimalSeparator;
        }
    }
    return text;
}

std::optional<double> ParseNumberText(std::string_view text, char decimalSeparator) {
    std::string plain(text);
    // Under a comma, "1.5" must fail here, since after the swap below it would pass for "1,5".
    if (decimalSeparator != '.' && plain.find('.') != std::string::npos) {
        return std::nullopt;
    }
    for (char& c : plain) {
        if (c == decimalSeparator) {
            c = '.';
        }
    }
    double value = 0.0;
    const char* end = plain.data() + plain.size();
    const auto result = std::from_chars(plain.data(), end, value);
    // Reading must reach the end: "1,5,2" becomes "1.5.2", stops at the second period and gives
    // none, as does empty text.
    if (result.ec != std::errc() || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vellomir
