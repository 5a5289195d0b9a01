/*
 * Checks how NormaliseCount reads typed text as a count. The result pairs the number as text with
 * an optional 16-bit count, which is empty when the number is too large. The table runs with a
 * period as decimal separator, and a separate test covers the comma. That test compares whole
 * CountReading values through the operator at the end.
 */
#include "generate/CountNormalisation.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace vellomir {
namespace {

struct CountCase {
    const char* name;
    std::string typed;
    std::string read;                   // the number as read, in its text form
    std::optional<std::int16_t> count;  // none: too large

    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class NormaliseCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(NormaliseCountTest, ReadsTheTypedTextAsItsCount) {
    const auto& c = GetParam();
    const CountReading reading = NormaliseCount(c.typed, '.');
    EXPECT_EQ(reading.read, c.read);
    EXPECT_EQ(reading.count, c.count);
}

// Rounding to 15 significant digits comes before the fraction is dropped: 2.999999999999999 has 16
// digits and becomes 3, while 2.99999999999999 has 15, stays as it is and counts as 2. Hexadecimal
// and octal values that fit 16 bits are taken as signed, so &HFFFF is -1 and ends as 0, whereas
// &H10000 needs more bits, reads as 65536 and has no count. Leading zeros don't widen a value.
// Text beyond the range of a double, or of 32 bits in hexadecimal, comes back as typed and without
// a count, even with a minus sign in front.
INSTANTIATE_TEST_SUITE_P(
    TypedTexts, NormaliseCountTest,
    testing::Values(
        // What a field shows after Generate for typical texts.
        CountCase{"Empty", "", "0", 0}, CountCase{"Letters", "abc", "0", 0},
        CountCase{"Negative", "-3", "0", 0}, CountCase{"HalfRoundsDown", "2.5", "2.5", 2},
        CountCase{"ThreeAndHalf", "3.5", "3.5", 3}, CountCase{"BelowOne", "0.4", "0.4", 0},
        CountCase{"LeadingBlank", " 7", "7", 7}, CountCase{"BlankBetweenDigits", "1 2", "12", 12},
        CountCase{"TrailingLetters", "12abc", "12", 12}, CountCase{"Exponent", "1e1", "10", 10},
        CountCase{"Hexadecimal", "&H10", "16", 16}, CountCase{"HexMinusOne", "&HFFFF", "0", 0},
        CountCase{"CommaStops", "1,5", "1", 1}, CountCase{"LeadingZero", "07", "7", 7},
        CountCase{"FifteenNinesRoundUp", "2.999999999999999", "3", 3},
        CountCase{"FourteenNinesStay", "2.99999999999999", "2.99999999999999", 2},
        // The rest of the rule.
        CountCase{"HexLowerCase", "&h1f", "31", 31}, CountCase{"OctalUpper", "&O17", "15", 15},
        CountCase{"OctalLower", "&o777", "511", 511},
        CountCase{"OctalStopsAtEight", "&O178", "15", 15},
        CountCase{"HexLargestPositive16", "&H7FFF", "32767", 32767},
        CountCase{"HexSmallestNegative16", "&H8000", "0", 0},
        CountCase{"HexLeadingZerosStill16Bit", "&H0000FFFF", "0", 0},
        CountCase{"HexNeeds32Bits", "&H10000", "65536", std::nullopt},
        CountCase{"HexMinusOne32", "&HFFFFFFFF", "0", 0},
        CountCase{"OctalMinusOne32", "&O37777777777", "0", 0},
        CountCase{"HexWithoutDigits", "&H", "0", 0}, CountCase{"AmpersandAlone", "&", "0", 0},
        CountCase{"HexBlanksIgnored", "& H 1 0", "16", 16}, CountCase{"LoneMinus", "-", "0", 0},
        CountCase{"LonePlus", "+", "0", 0}, CountCase{"LonePeriod", ".", "0", 0},
        CountCase{"PlusSign", "+5", "5", 5}, CountCase{"BlankAfterSign", "+ 5", "5", 5},
        CountCase{"NegativeAfterBlank", "- 5", "0", 0},
        CountCase{"ExponentWithoutDigits", "4e", "4", 4},
        CountCase{"ExponentSignWithoutDigits", "4E+", "4", 4},
        CountCase{"SecondPeriodStops", "1.2.3", "1.2", 1}, CountCase{"DExponent", "5d1", "50", 50},
        CountCase{"DNegativeExponent", "5D-1", "0.5", 0},
        CountCase{"UpperExponentPlus", "1E+2", "100", 100},
        CountCase{"PeriodFirst", ".5e1", "5", 5}, CountCase{"TabsAndLineFeeds", "\t1\n2", "12", 12},
        CountCase{"CarriageReturnStops", "1\r2", "1", 1},
        CountCase{"TinyPositive", "1e-3", "0.001", 0},
        CountCase{"LargestCount", "32767.9", "32767.9", 32767},
        CountCase{"SixteenDigitsRoundTo15", "1234567890123456", "1.23456789012346E+15",
                  std::nullopt},
        CountCase{"FirstTooLarge", "32768", "32768", std::nullopt},
        CountCase{"ExponentFormTooLarge", "1e20", "1E+20", std::nullopt},
        CountCase{"BeyondDoubleRange", "1e400", "1e400", std::nullopt},
        CountCase{"NegativeBeyondDoubleRange", "-1e400", "-1e400", std::nullopt},
        CountCase{"LargestDoubleRoundsPastRange", "1.7976931348623157e308", "1.79769313486232E+308",
                  std::nullopt},
        CountCase{"HexBeyond32Bits", "&H100000000", "&H100000000", std::nullopt},
        CountCase{"UnderflowIsZero", "1e-400", "0", 0},
        CountCase{"LongZeroRunUnderflows", "0." + std::string(500, '0') + "1e90", "0", 0}),
    [](const auto& test) { return test.param.name; });

// The count is taken from the written text and not from the typed one, so the same input can give
// another count under another separator.
TEST(NormaliseCountTest, CommaSeparatorIsWrittenButOnlyThePeriodIsRead) {
    // "2.5" is written "2,5", which the second reading stops at the comma: 2.
    EXPECT_EQ(NormaliseCount("2.5", ','), (CountReading{"2,5", 2}));
    // "1.5E-05" reads as 0 under a period, but "1,5E-05" as 1 under a comma.
    EXPECT_EQ(NormaliseCount("1.5e-5", '.'), (CountReading{"1.5E-05", 0}));
    // Stopping at the comma also loses the exponent, so the leading 1 is no longer scaled down to
    // a fraction that counts as 0.
    EXPECT_EQ(NormaliseCount("1.5e-5", ','), (CountReading{"1,5E-05", 1}));
    // A comma typed by the user is never a decimal point.
    EXPECT_EQ(NormaliseCount("7,9", ','), (CountReading{"7", 7}));
}

}  // namespace

// Stands outside the unnamed namespace because EXPECT_EQ finds it through the namespace of its
// arguments. Two empty counts compare as equal, so readings that are too large still differ by
// their text.
bool operator==(const CountReading& a, const CountReading& b) {
    return a.read == b.read && a.count == b.count;
}

}  // namespace vellomir
