// Reads the number at the start of a typed count, the one way every count field is read:
// blanks, tabs and line feeds are ignored anywhere; &H or &O start a hexadecimal or octal
// whole number; otherwise an optional sign, decimal digits with at most one period and an
// optional exponent (E or D, either case). Reading stops at the first character that cannot
// continue the number, and a text with no digit reads as 0. Never looks at the C locale.
#pragma once

#include <optional>
#include <string_view>

namespace vellomir {

// The number, or none when it lies beyond the double range or a &H/&O value needs more than
// 32 bits. A &H/&O value that fits in 16 bits is signed 16-bit (&HFFFF is -1); one that needs
// up to 32 bits is signed 32-bit.
std::optional<double> ReadLeadingNumber(std::string_view text);

}  // namespace vellomir
