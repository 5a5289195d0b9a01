/*
 * Checks that BookSelectionFor turns two 16-bit states into a BookSelection. With both states 0 or
 * 1, the four pairs give the four selections. The other values tried, 2, -1 and 32767, give no
 * selection even when the partner state is a valid 0 or 1.
 */
#include "catalogue/BookSelection.h"

#include <cstdint>
#include <optional>

#include <ostream>

#include <gtest/gtest.h>

namespace vellomir {
namespace {

struct StatesCase {
    const char* name;
    std::int16_t tome;
    std::int16_t sam;
    std::optional<BookSelection> expected;

    // GoogleTest finds this friend through the argument's type and prints the case name on a
    // failure, where it would otherwise dump the bytes of the struct.
    friend void PrintTo(const StatesCase& c, std::ostream* os) { *os << c.name; }
};

class BookSelectionForTest : public testing::TestWithParam<StatesCase> {};

TEST_P(BookSelectionForTest, ChoosesTheSelectionOfTheTwoStates) {
    const auto& c = GetParam();
    EXPECT_EQ(BookSelectionFor(c.tome, c.sam), c.expected);
}

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(States, BookSelectionForTest,
                         testing::Values(StatesCase{"NeitherTicked", 0, 0, BookSelection::CoreOnly},
                                         StatesCase{"TomeTicked", 1, 0, BookSelection::CoreAndTome},
                                         StatesCase{"SpellsAndMagicTicked", 0, 1,
                                                    BookSelection::CoreAndSpellsAndMagic},
                                         StatesCase{"BothTicked", 1, 1, BookSelection::AllBooks},
                                         StatesCase{"TomeGreyed", 2, 0, std::nullopt},
                                         StatesCase{"SpellsAndMagicGreyed", 1, 2, std::nullopt},
                                         StatesCase{"TomeNegative", -1, 1, std::nullopt},
                                         StatesCase{"SpellsAndMagicLarge", 0, 32767, std::nullopt}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace vellomir
