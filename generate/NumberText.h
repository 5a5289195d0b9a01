// The text form in which a count field shows a number: at most 15 significant digits, no
// trailing zeros, no separator for a whole number, exponent form (1E+20, 1.5E-05) below 1E-4
// and from 1E+15 on, and the decimal separator of the user's regional settings, passed in.
// Built on std::to_chars and std::from_chars, so the C locale never changes the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellomir {

std::string FormatNumber(double value, char decimalSeparator);

// Reads back a text written by FormatNumber under the same separator. None when the text is
// not in that form or its value lies beyond the double range (15-digit rounding can carry the
// largest doubles past it).
std::optional<double> ParseNumberText(std::string_view text, char decimalSeparator);

}  // namespace vellomir
