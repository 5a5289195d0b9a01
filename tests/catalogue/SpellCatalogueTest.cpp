/*
 * Compares what LevelSize and SpellName give for the four selections and nine levels with sizes
 * and names written out here, with a text file of whole lists, and with tables::kLevelTables.
 * ReadWrittenLists turns the text file into vectors keyed by selection and level, ListOf builds
 * the matching vectors from the catalogue, and a test compares the two position by position.
 * Positions count from 1 and vector indexes from 0, so index i stands for position i + 1. The last
 * tests expect std::out_of_range for positions and levels beyond the lists.
 */
#include "catalogue/SpellCatalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "catalogue/SpellTables.h"

namespace vellomir {
namespace {

using enum BookSelection;

// Trusts LevelSize for the end of the list, so a wrong size shows up in the callers as missing
// names or as an exception from SpellName.
std::vector<std::string_view> ListOf(BookSelection selection, int level) {
    std::vector<std::string_view> names;
    for (int position = 1; position <= LevelSize(selection, level); ++position) {
        names.push_back(SpellName(selection, level, position));
    }
    return names;
}

// The enumerator's number is the index, so the names must stay in the order of the enum's values,
// starting at 0, and a new enumerator needs a name here too.
const char* NameOf(BookSelection selection) {
    constexpr std::array kNames = {"CoreOnly", "CoreAndTome", "CoreAndSpellsAndMagic", "AllBooks"};
    return kNames[static_cast<std::size_t>(selection)];
}

TEST(SpellCatalogueTest, EveryListHasItsSize) {
    const std::map<BookSelection, std::array<int, 9>> expected = {
        {CoreOnly, {45, 43, 36, 42, 40, 40, 26, 22, 18}},
        {CoreAndTome, {54, 52, 50, 55, 49, 48, 36, 28, 26}},
        {CoreAndSpellsAndMagic, {51, 48, 42, 49, 47, 46, 30, 25, 20}},
        {AllBooks, {60, 57, 56, 62, 56, 54, 40, 31, 28}},
    };
    for (const auto& [selection, sizes] : expected) {
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            // The sizes start with level 1, so level 9 reads sizes[8].
            EXPECT_EQ(LevelSize(selection, level), sizes[level - 1])
                << NameOf(selection) << " level " << level;
        }
    }
}

// The 36 lists as tests/catalogue/level-lists.txt writes them out, written from the name tables
// independently of this code: for each selection and level, the names by position.
using WrittenLists = std::map<std::pair<BookSelection, int>, std::vector<std::string>>;

// Sorts the rows of the file into one list per selection and level. Errors in a row are reported
// as failures that don't stop the reading, so one run shows them all. GoogleTest's ASSERT macros
// return without a value and can't be used in a function that returns one. With an unreadable file
// the result is empty, and the caller stops at the first list it looks up.
WrittenLists ReadWrittenLists() {
    // The file's position columns, in order, and the selections that put each book in play.
    constexpr std::array kColumns = {AllBooks, CoreAndTome, CoreAndSpellsAndMagic, CoreOnly};
    const std::map<std::string, std::set<BookSelection>> kInPlay = {
        {"Core", {AllBooks, CoreAndTome, CoreAndSpellsAndMagic, CoreOnly}},
        {"TomeOfMagic", {AllBooks, CoreAndTome}},
        {"SpellsAndMagic", {AllBooks, CoreAndSpellsAndMagic}}};

    std::ifstream file(VELLOMIR_LEVEL_LISTS);
    EXPECT_TRUE(file.is_open()) << "cannot read " << VELLOMIR_LEVEL_LISTS;
    // The inner map is keyed by position, which puts the names in order however the rows are
    // arranged and makes a position given twice detectable.
    std::map<std::pair<BookSelection, int>, std::map<int, std::string>> byPosition;
    int level = 0;
    std::string line;
    for (int row = 1; std::getline(file, line); ++row) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        // A level line holds no name. It sets the level for the rows that follow, up to the next
        // such line.
        if (word == "level") {
            fields >> level;
            continue;
        }
        std::array<std::string, kColumns.size()> positions;
        // The first word is already taken from the stream, so it fills the first column and the
        // reading below goes on with the second. A row such as "60 54 51 45 Core Wizard Mark"
        // gives position 60 in AllBooks, 54 in CoreAndTome, 51 in CoreAndSpellsAndMagic and 45 in
        // CoreOnly.
        positions[0] = word;
        std::string book, name;
        fields >> positions[1] >> positions[2] >> positions[3] >> book;
        // Names contain blanks, so the rest of the line is taken whole, after skipping the blanks
        // that separate it from the book.
        std::getline(fields >> std::ws, name);
        const auto inPlay = kInPlay.find(book);
        if (inPlay == kInPlay.end() || name.empty()) {
            ADD_FAILURE() << "level-lists.txt line " << row << " is no row: " << line;
            continue;
        }
        for (std::size_t column = 0; column < kColumns.size(); ++column) {
            const BookSelection selection = kColumns[column];
            const bool listed = positions[column] != "-";
            // A dash must stand exactly where the book is not in play: a TomeOfMagic row has
            // numbers in the first two columns and dashes in the last two.
            EXPECT_EQ(listed, inPlay->second.contains(selection))
                << "level-lists.txt line " << row << ": " << name << " of " << book << " in "
                << NameOf(selection);
            // emplace keeps the first name of a position and returns false for a second one. A
            // column that is neither a dash nor a number makes std::stoi throw, which ends the
            // test as failed.
            if (listed && !byPosition[{selection, level}]
                               .emplace(std::stoi(positions[column]), name)
                               .second) {
                ADD_FAILURE() << "level-lists.txt line " << row << ": position "
                              << positions[column] << " of " << NameOf(selection) << " twice";
            }
        }
    }
    WrittenLists lists;
    for (const auto& [list, names] : byPosition) {
        for (const auto& [position, name] : names) {
            // The map yields its positions in ascending order, so appending puts position 1 at
            // index 0, as in ListOf.
            lists[list].push_back(name);
        }
        // An inner map is created only together with its first entry, so there is a last one to
        // read. Keys are unique, so a gap makes the last position larger than the count: positions
        // 1, 2 and 4 give 4 against 3.
        const int last = names.rbegin()->first;
        EXPECT_EQ(last, static_cast<int>(names.size()))
            << "level-lists.txt leaves out a position below " << last << " of "
            << NameOf(list.first) << " level " << list.second;
    }
    return lists;
}

TEST(SpellCatalogueTest, EveryListHoldsItsNamesInItsOrder) {
    const WrittenLists written = ReadWrittenLists();
    for (const auto selection : kAllSelections) {
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            const std::vector<std::string_view> names = ListOf(selection, level);
            const auto found = written.find({selection, level});
            // This must stop the test, because found is dereferenced next.
            ASSERT_NE(found, written.end()) << NameOf(selection) << " level " << level;
            const std::vector<std::string>& expected = found->second;
            std::string differences;
            // Runs to the end of the longer list, so a missing or surplus name appears as "(none)"
            // on one side. The differences are gathered into one message per list, since a single
            // name left out shifts those after it.
            for (std::size_t i = 0; i < std::max(names.size(), expected.size()); ++i) {
                const std::string_view actual = i < names.size() ? names[i] : "(none)";
                const std::string_view listed =
                    i < expected.size() ? std::string_view(expected[i]) : "(none)";
                if (actual != listed) {
                    differences += "  position " + std::to_string(i + 1) + ": " +
                                   std::string(actual) + ", level-lists.txt has " +
                                   std::string(listed) + "\n";
                }
            }
            EXPECT_TRUE(differences.empty())
                << NameOf(selection) << " level " << level << " holds\n"
                << differences;
        }
    }
}

// One run of neighbouring names in a list. A run of several names checks their order as well as
// their positions.
struct NameCase {
    const char* name;
    BookSelection selection;
    int level;
    int firstPosition;
    std::vector<std::string_view> names;  // from firstPosition on

    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class SpellNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SpellNameTest, GivesTheNamesAtThesePositions) {
    const auto& c = GetParam();
    for (std::size_t i = 0; i < c.names.size(); ++i) {
        const int position = c.firstPosition + static_cast<int>(i);
        EXPECT_EQ(SpellName(c.selection, c.level, position), c.names[i]) << "position " << position;
    }
}

// The order of two names can depend on the selection, so a smaller list is not simply AllBooks
// with names left out. At level 3, CoreAndSpellsAndMagic has Lesser Sign of Sealing at 21 before
// Leomund's Tiny Hut at 22, while AllBooks has Leomund's Tiny Hut at 28 before Lesser Sign of
// Sealing at 29. The Exception and TableOrder cases pin such places, and the Last and Ends cases
// use the size of the list as the position.
INSTANTIATE_TEST_SUITE_P(
    Positions, SpellNameTest,
    testing::Values(
        NameCase{"CoreOnlyLevel1First", CoreOnly, 1, 1, {"Affect Normal Fires"}},
        NameCase{"CoreOnlyLevel1Last", CoreOnly, 1, 45, {"Wizard Mark"}},
        NameCase{"CoreAndTomeLevel1Last", CoreAndTome, 1, 54, {"Wizard Mark"}},
        NameCase{"CoreAndSamLevel1Last", CoreAndSpellsAndMagic, 1, 51, {"Wizard Mark"}},
        NameCase{"AllBooksLevel1Last", AllBooks, 1, 60, {"Wizard Mark"}},
        NameCase{"CoreAndTomeLevel1TomeName",
                 CoreAndTome,
                 1,
                 12,
                 {"Conjure Spell Component", "Dancing Lights"}},
        NameCase{"CoreAndSamLevel1SamNames",
                 CoreAndSpellsAndMagic,
                 1,
                 14,
                 {"Detect Phase", "Detect Secret Passages and Portals", "Detect Undead"}},
        NameCase{"AllBooksLevel2CapitalFrom",
                 AllBooks,
                 2,
                 39,
                 {"Protection from Cantrips", "Protection From Paralysis"}},
        NameCase{"CoreAndSamLevel3Exception",
                 CoreAndSpellsAndMagic,
                 3,
                 20,
                 {"Lance of Disruption", "Lesser Sign of Sealing", "Leomund's Tiny Hut",
                  "Lightning Bolt"}},
        NameCase{"AllBooksLevel3TableOrder",
                 AllBooks,
                 3,
                 27,
                 {"Lance of Disruption", "Leomund's Tiny Hut", "Lesser Sign of Sealing",
                  "Lightning Bolt"}},
        NameCase{"CoreAndSamLevel4Exception",
                 CoreAndSpellsAndMagic,
                 4,
                 33,
                 {"Plant Growth", "Polymorph Other", "Polymorph Self", "Psychic Protection",
                  "Rainbow Pattern"}},
        NameCase{"AllBooksLevel4TableOrder",
                 AllBooks,
                 4,
                 41,
                 {"Plant Growth", "Psychic Protection", "Polymorph Other", "Polymorph Self",
                  "Rainbow Pattern"}},
        NameCase{"AllBooksLevel4Longest", AllBooks, 4, 62, {"Wizard Eye"}},
        NameCase{"AllBooksLevel5Asterisk", AllBooks, 5, 56, {"Waveform*"}},
        NameCase{"CoreOnlyLevel6", CoreOnly, 6, 31, {"Programmed Illusion"}},
        NameCase{"AllBooksLevel7Ends", AllBooks, 7, 40, {"Vision"}},
        NameCase{"CoreAndSamLevel7First", CoreAndSpellsAndMagic, 7, 1, {"Banishment"}},
        NameCase{"CoreAndTomeLevel8First", CoreAndTome, 8, 1, {"Abi-Dalzim's Horrid Wilting"}},
        NameCase{"CoreAndTomeLevel8TableOrder",
                 CoreAndTome,
                 8,
                 7,
                 {"Demand", "Homunculus Shield", "Hornung's Random Dispatcher*", "Glassteel",
                  "Gunther's Kaleidoscopic Strike", "Incendiary Cloud"}},
        NameCase{"CoreAndSamLevel8Exception",
                 CoreAndSpellsAndMagic,
                 8,
                 6,
                 {"Demand", "Glassteel", "Heart of Stone", "Incendiary Cloud"}},
        NameCase{"AllBooksLevel8TableOrder",
                 AllBooks,
                 8,
                 8,
                 {"Demand", "Heart of Stone", "Homunculus Shield", "Hornung's Random Dispatcher*",
                  "Glassteel"}},
        NameCase{"CoreAndSamLevel9", CoreAndSpellsAndMagic, 9, 13, {"Programmed Amnesia"}},
        NameCase{"CoreAndSamLevel9Last", CoreAndSpellsAndMagic, 9, 20, {"Wish"}},
        NameCase{"AllBooksLevel9Sam",
                 AllBooks,
                 9,
                 16,
                 {"Prismatic Sphere", "Programmed Amnesia", "Shape Change"}},
        NameCase{"CoreOnlyLevel9Ends", CoreOnly, 9, 18, {"Wish"}}),
    [](const auto& test) { return test.param.name; });

// Every list holds exactly the names of its level whose book the selection puts in play,
// each once, and no name stands in two levels.
TEST(SpellCatalogueTest, ListsHoldTheNamesOfTheBooksInPlayOnce) {
    // Lives across the levels, so the insertion below also fails for a name already met at a lower
    // level.
    std::set<std::string_view> everyName;
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        const auto& table = tables::kLevelTables[static_cast<std::size_t>(level - 1)];
        for (const auto& entry : table) {
            EXPECT_TRUE(everyName.insert(entry.name).second) << entry.name << " stands twice";
        }
        for (const auto selection : kAllSelections) {
            // A multiset keeps duplicates, so a name listed twice in place of another is noticed.
            // It sorts its names, which leaves the order of the list out of this comparison.
            std::multiset<std::string_view> expected;
            for (const auto& entry : table) {
                if (IsInPlay(selection, entry.source)) {
                    expected.insert(entry.name);
                }
            }
            const auto names = ListOf(selection, level);
            EXPECT_EQ(std::multiset<std::string_view>(names.begin(), names.end()), expected)
                << NameOf(selection) << " level " << level;
        }
    }
    // This is the sum of the nine AllBooks sizes: 60 + 57 + 56 + 62 + 56 + 54 + 40 + 31 + 28 =
    // 444.
    EXPECT_EQ(everyName.size(), 444u);
}

TEST(SpellCatalogueTest, RefusesPositionsOutsideEveryList) {
    for (const auto selection : kAllSelections) {
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            const int size = LevelSize(selection, level);
            EXPECT_THROW((void)SpellName(selection, level, 0), std::out_of_range);
            EXPECT_THROW((void)SpellName(selection, level, size + 1), std::out_of_range);
            // The last valid position is tried next to the first invalid one, so a bound that is
            // off by one in either direction fails.
            EXPECT_NO_THROW((void)SpellName(selection, level, size));
        }
    }
}

TEST(SpellCatalogueTest, RefusesLevelsOutsideOneToNineNamingThem) {
    for (const int level : {0, 10, -3}) {
        EXPECT_THROW((void)LevelSize(AllBooks, level), std::out_of_range);
        // EXPECT_THROW would check only the type. Catching the exception gives access to its text,
        // which must contain the refused level, and the failure below is reached only if nothing
        // was thrown.
        try {
            (void)SpellName(AllBooks, level, 1);
            ADD_FAILURE() << "level " << level << " was not refused";
        } catch (const std::out_of_range& error) {
            EXPECT_NE(std::string(error.what()).find(std::to_string(level)), std::string::npos);
        }
    }
    // CoreOnly has 18 names at level 9, so 19 is the first position refused, and here the whole
    // message is fixed.
    try {
        (void)SpellName(CoreOnly, 9, 19);
        ADD_FAILURE() << "position 19 was not refused";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "position 19 is outside 1 to 18 of level 9");
    }
}

}  // namespace
}  // namespace vellomir
