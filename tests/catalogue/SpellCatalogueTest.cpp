#include "catalogue/SpellCatalogue.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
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

std::vector<std::string_view> ListOf(BookSelection selection, int level) {
    std::vector<std::string_view> names;
    for (int position = 1; position <= LevelSize(selection, level); ++position) {
        names.push_back(SpellName(selection, level, position));
    }
    return names;
}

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
            EXPECT_EQ(LevelSize(selection, level), sizes[level - 1])
                << NameOf(selection) << " level " << level;
        }
    }
}

// One FNV-1a fingerprint of each list (its names in order, each followed by a line feed),
// worked out from the printed name tables independently of this code. Any name misspelt,
// missing, doubled or at the wrong position changes the fingerprint of its list.
std::uint64_t Fingerprint(const std::vector<std::string_view>& names) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    };
    for (const auto name : names) {
        for (const char c : name) {
            add(static_cast<unsigned char>(c));
        }
        add('\n');
    }
    return hash;
}

// The list as it can be held against the printed tables: "  1 Affect Normal Fires" a line.
std::string Numbered(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i + 1 < 10 ? "   " : "  ") + std::to_string(i + 1) + " " + std::string(names[i]) +
                "\n";
    }
    return text;
}

TEST(SpellCatalogueTest, EveryListHoldsItsNamesInItsOrder) {
    const std::map<BookSelection, std::array<std::uint64_t, 9>> expected = {
        {CoreOnly,
         {0x05537de97f299328, 0x6c6ac756ccdb7495, 0x3f1a1eb8d525305f, 0x63898822c9c0cddf,
          0x557cc31db7b79485, 0x78a0d66f0b6eb572, 0x3c187995ae84552d, 0x2e318ebc4933bd1e,
          0x0bb6fbddf672c032}},
        {CoreAndTome,
         {0xfae2f81fded56618, 0x51f5c2fdd608ea66, 0x2feec6240f82fb4b, 0x36227612d51420c5,
          0x57fbd276db2ee161, 0x9923330eee44f437, 0x7f690aba27130cd0, 0x9c0b92c3d5d5bccc,
          0xac153bcf5235b231}},
        {CoreAndSpellsAndMagic,
         {0xa1f43e0c77e71b68, 0x7c863c01ebb7f385, 0x4300b6de8757355b, 0x04035550717495f1,
          0x9f496be56ee4c725, 0x3f527b2fe8c85f8a, 0x87a581439c850ea5, 0x3b92b2c29c14340f,
          0x18cd839811698723}},
        {AllBooks,
         {0xd03d5c91aea9eefc, 0x4fe01758e46dd970, 0x793fb540ff50e19b, 0x57041fcd6f9f6f77,
          0xebe38996067d815d, 0xfb042e97a0fd8c6f, 0x1db09ba525ecf6d6, 0xa25d34340c4d0b15,
          0x331827d1f521b1ba}},
    };
    for (const auto& [selection, fingerprints] : expected) {
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            const std::vector<std::string_view> names = ListOf(selection, level);
            EXPECT_EQ(Fingerprint(names), fingerprints[level - 1])
                << NameOf(selection) << " level " << level << " holds, by position:\n"
                << Numbered(names);
        }
    }
}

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
    std::set<std::string_view> everyName;
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        const auto& table = tables::kLevelTables[static_cast<std::size_t>(level - 1)];
        for (const auto& entry : table) {
            EXPECT_TRUE(everyName.insert(entry.name).second) << entry.name << " stands twice";
        }
        for (const auto selection : kAllSelections) {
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
    EXPECT_EQ(everyName.size(), 444u);
}

TEST(SpellCatalogueTest, RefusesPositionsOutsideEveryList) {
    for (const auto selection : kAllSelections) {
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            const int size = LevelSize(selection, level);
            EXPECT_THROW((void)SpellName(selection, level, 0), std::out_of_range);
            EXPECT_THROW((void)SpellName(selection, level, size + 1), std::out_of_range);
            EXPECT_NO_THROW((void)SpellName(selection, level, size));
        }
    }
}

TEST(SpellCatalogueTest, RefusesLevelsOutsideOneToNineNamingThem) {
    for (const int level : {0, 10, -3}) {
        EXPECT_THROW((void)LevelSize(AllBooks, level), std::out_of_range);
        try {
            (void)SpellName(AllBooks, level, 1);
            ADD_FAILURE() << "level " << level << " was not refused";
        } catch (const std::out_of_range& error) {
            EXPECT_NE(std::string(error.what()).find(std::to_string(level)), std::string::npos);
        }
    }
    try {
        (void)SpellName(CoreOnly, 9, 19);
        ADD_FAILURE() << "position 19 was not refused";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "position 19 is outside 1 to 18 of level 9");
    }
}

}  // namespace
}  // namespace vellomir
