/*
 * Checks how numbers are turned into count texts and read back under a given decimal separator. A
 * table of cases pins the written form and its round trip, and separate tests cover refused texts
 * and independence from the C locale, including the count normalisation built on top.
 */
#include "generate/NumberText.h"

#include <cfloat>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "generate/CountNormalisation.h"

namespace vellomir {
namespace {

struct FormatCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    double value;
    char separator;
    std::string text;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of
    // its raw bytes.
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class FormatNumberTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatNumberTest, WritesTheNumberTextFormAndReadsItBack) {
    const auto& c = GetParam();
    EXPECT_EQ(FormatNumber(c.value, c.separator), c.text);
    const auto back = ParseNumberText(c.text, c.separator);
    ASSERT_TRUE(back.has_value());
    // Compares texts, not doubles: fifteen digits cannot restore 1.0 / 3.0 exactly, but the value
    // read back must give the same text.
    EXPECT_EQ(FormatNumber(*back, c.separator), c.text);
}

// The pairs sit on either side of a limit. 2.999999999999999 has sixteen digits and rounds to 3,
// while one nine fewer is kept; 0.0001 stays plain and 0.000015 takes an exponent.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FormatNumberTest,
    testing::Values(
        FormatCase{"Whole", 10.0, '.', "10"}, FormatCase{"Zero", 0.0, '.', "0"},
        FormatCase{"NegativeZero", -0.0, '.', "0"}, FormatCase{"Fraction", 2.5, '.', "2.5"},
        FormatCase{"Negative", -3.25, '.', "-3.25"}, FormatCase{"CommaSeparator", 2.5, ',', "2,5"},
        FormatCase{"FifteenDigits", 1.0 / 3.0, '.', "0.333333333333333"},
        FormatCase{"RoundsToFifteenDigits", 2.999999999999999, '.', "3"},
        FormatCase{"KeepsFourteenNines", 2.99999999999999, '.', "2.99999999999999"},
        FormatCase{"SmallestPlain", 0.0001, '.', "0.0001"},
        FormatCase{"BelowOneE4", 0.000015, '.', "1.5E-05"},
        FormatCase{"BelowOneE4Comma", 0.000015, ',', "1,5E-05"},
        FormatCase{"ApostropheSeparator", 2.5, '\'', "2'5"},
        FormatCase{"LargestPlain", 999999999999999.0, '.', "999999999999999"},
        FormatCase{"OneE15", 1e15, '.', "1E+15"}, FormatCase{"OneE20", 1e20, '.', "1E+20"},
        FormatCase{"ThreeDigitExponent", -1.25e-300, '.', "-1.25E-300"},
        FormatCase{"RoundingCarriesIntoExponent", 999999999999999.9, '.', "1E+15"}),
    [](const auto& test) { return test.param.name; });

TEST(NumberTextTest, ParseRefusesWhatFormatNeverWrites) {
    // Slightly above the largest double, so it is out of range.
    EXPECT_EQ(ParseNumberText("1.79769313486232E+308", '.'), std::nullopt);
    EXPECT_EQ(ParseNumberText("12abc", '.'), std::nullopt);
    EXPECT_EQ(ParseNumberText("", '.'), std::nullopt);
    // Under any separator but the period, a period is not the decimal point.
    EXPECT_EQ(ParseNumberText("2.5", ','), std::nullopt);
    EXPECT_EQ(ParseNumberText("2.5", '\''), std::nullopt);
    EXPECT_EQ(ParseNumberText("1.5E-05", ';'), std::nullopt);
}

// QApplication sets the C locale from the environment; a German one makes printf and strtod
// use a comma. The count texts must not follow it.
TEST(NumberTextTest, IgnoresACommaCLocale) {
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The strtod probe confirms that the comma really is in force; otherwise the checks below
    // would pass without proving anything.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr || std::strtod("2,5", nullptr) != 2.5) {
        std::setlocale(LC_ALL, previous.c_str());
        GTEST_SKIP() << "no locale with a comma decimal point: the build makes de_DE.UTF-8 with "
                        "localedef, from the Debian package locales";
    }
    EXPECT_EQ(FormatNumber(2.5, '.'), "2.5");
    EXPECT_EQ(FormatNumber(1.5e-5, '.'), "1.5E-05");
    EXPECT_EQ(ParseNumberText("2.5", '.'), 2.5);
    EXPECT_EQ(NormaliseCount("2.5", '.').count, 2);
    // 37.5 cut at the period. Under the comma locale, strtod would stop at the period and read 3.
    EXPECT_EQ(NormaliseCount("3.75e1", '.').count, 37);
    // The locale belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECT, not ASSERT, so a failure still reaches this line.
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace vellomir
