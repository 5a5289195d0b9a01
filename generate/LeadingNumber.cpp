/*
 * Turns the front of a typed text into a double and ignores whatever follows the number.
 * ReadLeadingNumber drops spaces, tabs and line feeds wherever they stand, then picks the radix
 * reader after &H or &O and the decimal reader otherwise. A text with no number at its front gives
 * 0, so an empty result means only that the number is too large.
 */
#include "generate/LeadingNumber.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace vellomir {
namespace {

bool IsIgnored(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int DigitValue(char c, int base) {
    int value = -1;
    if (IsDigit(c)) {
        value = c - '0';
    } else if (Upper(c) >= 'A' && Upper(c) <= 'F') {
        value = Upper(c) - 'A' + 10;
    }
    // A digit too high for the base ends the number like any other character: 9 gives -1 in base
    // 8.
    return value < base ? value : -1;
}

// The digits after &H or &O, as a whole number of at most 32 bits.
std::optional<double> ReadRadixNumber(std::string_view digits, int base) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            break;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Checked after each digit, so value stays within 32 bits before the next multiplication
        // and cannot overflow its 64.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    // The bit pattern is read as signed, in 16 bits when it fits: &HFFFF gives -1, &H10000 gives
    // 65536 and &HFFFFFFFF gives -1 again.
    if (value <= 0xFFFFu) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// A sign, digits with at most one period, and an optional exponent.
std::optional<double> ReadDecimalNumber(std::string_view s) {
    std::size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    const std::size_t intBegin = i;
    while (i < s.size() && IsDigit(s[i])) {
        ++i;
    }
    const std::string_view intDigits = s.substr(intBegin, i - intBegin);
    std::string_view fracDigits;
    if (i < s.size() && s[i] == '.') {
        const std::size_t fracBegin = ++i;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
        }
        fracDigits = s.substr(fracBegin, i - fracBegin);
    }
    // Tested before the exponent, so "-", "." and "E5" all give 0.
    if (intDigits.empty() && fracDigits.empty()) {
        return 0.0;
    }

    // The exponent saturates far beyond any double so that long digit runs cannot overflow it.
    constexpr std::int64_t kExponentLimit = 1'000'000'000'000;
    std::int64_t exponent = 0;
    if (i < s.size() && (Upper(s[i]) == 'E' || Upper(s[i]) == 'D')) {
        // An exponent letter without digits leaves the exponent 0: "2E" reads as 2.
        std::size_t j = i + 1;
        const bool negativeExponent = j < s.size() && s[j] == '-';
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        for (; j < s.size() && IsDigit(s[j]); ++j) {
            if (exponent < kExponentLimit) {
                exponent = exponent * 10 + (s[j] - '0');
            }
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }

    // The decimal magnitude of the first significant digit, to tell overflow from underflow.
    const std::size_t intStart = intDigits.find_first_not_of('0');
    std::int64_t magnitude = 0;
    if (intStart != std::string_view::npos) {
        // 1234.5 gives 4 - 0 - 1 + 0 = 3; below one, 0.005 gives 0 - 2 - 1 = -3.
        magnitude = static_cast<std::int64_t>(intDigits.size() - intStart) - 1 + exponent;
    } else {
        const std::size_t fracStart = fracDigits.find_first_not_of('0');
        if (fracStart == std::string_view::npos) {
            // Zero digits stay zero under any exponent, so "0E999" must not reach the overflow
            // test.
            return negative ? -0.0 : 0.0;
        }
        magnitude = exponent - static_cast<std::int64_t>(fracStart) - 1;
    }
    if (magnitude > 400) {
        return std::nullopt;
    }
    if (magnitude < -400) {
        return negative ? -0.0 : 0.0;
    }

    std::string number;
    number.reserve(intDigits.size() + fracDigits.size() + 24);
    if (negative) {
        number += '-';
    }
    // Rebuilt because from_chars takes neither a leading plus nor a D exponent: "+.5D2" becomes
    // "0.5e2".
    number += intDigits.empty() ? std::string_view("0") : intDigits;
    number += '.';
    number += fracDigits;
    number += 'e';
    number += std::to_string(exponent);

    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars reports too large and too small with the same error; the magnitude tells 1E309
    // (none) from 1E-330 (zero).
    if (error == std::errc::result_out_of_range) {
        if (magnitude > 0) {
            return std::nullopt;
        }
        return negative ? -0.0 : 0.0;
    }
    return value;
}

}  // namespace

std::optional<double> ReadLeadingNumber(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        if (!IsIgnored(c)) {
            // Blanks inside the number vanish too: "1 2" reads as 12.
            s += c;
        }
    }
    if (s.size() >= 2 && s[0] == '&') {
        const std::string_view digits = std::string_view(s).substr(2);
        if (Upper(s[1]) == 'H') {
            return ReadRadixNumber(digits, 16);
        }
        if (Upper(s[1]) == 'O') {
            return ReadRadixNumber(digits, 8);
        }
    }
    return ReadDecimalNumber(s);
}

}  // namespace vellomir
