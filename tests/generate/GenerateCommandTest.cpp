/*
 * Drives whole presses of Generate against a fake window and a temporary folder, then compares the
 * lines listed in the window, the count fields as rewritten and the bytes of the saved file.
 * ScriptedRandom pins which positions are drawn, while a seeded PcgRandom serves where only
 * counts, whole lists or frequencies matter. The fixture builds a fresh command for each run, so
 * two runs in one test share only the window, the file and whatever random source the test passes
 * again.
 */
#include "generate/GenerateCommand.h"

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeWindow.h"
#include "ScriptedRandom.h"
#include "TempFolder.h"
#include "catalogue/SpellCatalogue.h"
#include "generate/PcgRandom.h"

namespace vellomir {
namespace {

using testing_support::FakeWindow;
using testing_support::ReadBytes;
using testing_support::ScriptedRandom;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// In level order, so level n stands at index n - 1. The nine together are also the exact list that
// a run with every count at zero must leave.
const std::vector<std::string> kHeaders = {
    "--First Level Spells--",   "--Second Level Spells--", "--Third Level Spells--",
    "--Fourth Level Spells--",  "--Fifth Level Spells--",  "--Sixth Level Spells--",
    "--Seventh Level Spells--", "--Eighth Level Spells--", "--Ninth Level Spells--"};

// The lines of one level in the list: those after its header, up to the next header.
std::vector<std::string> LinesOfLevel(const std::vector<std::string>& lines, int level) {
    // Level counts from 1 to 9; anything else would index outside kHeaders.
    std::vector<std::string> names;
    bool inside = false;
    for (const auto& line : lines) {
        if (line.starts_with("--")) {
            // Each header sets the flag anew, so the following header ends the level. For level 1
            // it turns true at the first header and false at "--Second Level Spells--". This
            // relies on no spell name starting with two dashes.
            inside = line == kHeaders[static_cast<std::size_t>(level - 1)];
        } else if (inside) {
            names.push_back(line);
        }
    }
    return names;
}

// Builds the expected bytes independently of the code under test: quotes around each line and CR
// LF after it, the last one included. That makes four bytes more than the text per line, and no
// bytes at all for an empty list.
std::string FileForm(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        bytes += "\"" + line + "\"\r\n";
    }
    return bytes;
}

class GenerateCommandTest : public testing::Test {
protected:
    // The window outlives the call, so a second run in a test starts from the counts the first one
    // left in the fields. The separator is the decimal separator used for the count texts, not
    // something written into the file.
    GenerateReport Run(RandomSource& random, char separator = '.') {
        GenerateCommand command(window, {separator, folder.Path() / "spellbook.txt"});
        return command.Run(random);
    }
    std::string FileBytes() const { return ReadBytes(folder.Path() / "spellbook.txt"); }

    TempFolder folder;
    FakeWindow window;
};

TEST_F(GenerateCommandTest, WritesTheWorkedExampleByteForByte) {
    // Level 1 is drawn as 37 and then 27 but must be listed as 27 and then 37, which shows that
    // names come out by position and not in the order drawn.
    window.Type({"2", "1", "0", "0", "0", "0", "0", "0", "0"});
    // "Sleep" (37) is drawn before "Magic Missile" (27), then "Web" (41 of 43).
    ScriptedRandom random(
        {ScriptedRandom::For(37, 45), ScriptedRandom::For(27, 45), ScriptedRandom::For(41, 43)});
    ASSERT_TRUE(Run(random).Succeeded());

    const std::vector<std::string> expected = {"--First Level Spells--",
                                               "Magic Missile",
                                               "Sleep",
                                               "--Second Level Spells--",
                                               "Web",
                                               "--Third Level Spells--",
                                               "--Fourth Level Spells--",
                                               "--Fifth Level Spells--",
                                               "--Sixth Level Spells--",
                                               "--Seventh Level Spells--",
                                               "--Eighth Level Spells--",
                                               "--Ninth Level Spells--"};
    EXPECT_EQ(window.lines, expected);
    const std::string bytes = FileBytes();
    // The nine headers take 239 bytes with their quotes and line ends; the three names add 17, 9
    // and 7.
    EXPECT_EQ(bytes.size(), 272u);
    EXPECT_EQ(bytes, FileForm(expected));
    // The first header takes 22 + 4 = 26 bytes and "Magic Missile" 13 + 4 = 17, so the line for
    // "Sleep" starts at byte 43. It is spelled out in hex to check the quotes and the CR LF
    // without going through FileForm.
    EXPECT_EQ(bytes.substr(26 + 17, 9), "\x22\x53\x6C\x65\x65\x70\x22\x0D\x0A");
    EXPECT_EQ(random.Used(), 3u);
}

TEST_F(GenerateCommandTest, AllCountsZeroGiveTheNineHeaders) {
    // Empty fields count as zero, and the run writes that zero back into them.
    window.Type({"", "", "", "", "", "", "", "", ""});
    ScriptedRandom random({});
    ASSERT_TRUE(Run(random).Succeeded());
    EXPECT_EQ(window.lines, kHeaders);
    EXPECT_EQ(FileBytes().size(), 239u);
    EXPECT_EQ(window.counts[0], "0");
}

TEST_F(GenerateCommandTest, RejectedRepeatsDoNotCount) {
    window.Type({"0", "0", "0", "0", "0", "0", "0", "0", "2"});
    // Position 5 comes up three times and is taken once, so the two spells asked for use four
    // values: 5, 5, 5, 2.
    ScriptedRandom random({ScriptedRandom::For(5, 18), ScriptedRandom::For(5, 18),
                           ScriptedRandom::For(5, 18), ScriptedRandom::For(2, 18)});
    ASSERT_TRUE(Run(random).Succeeded());
    EXPECT_EQ(random.Used(), 4u);
    EXPECT_EQ(LinesOfLevel(window.lines, 9),
              (std::vector<std::string>{SpellName(BookSelection::CoreOnly, 9, 2).data(),
                                        SpellName(BookSelection::CoreOnly, 9, 5).data()}));
}

TEST_F(GenerateCommandTest, ListsExceptionNamesInTheOrderOfTheirSelection) {
    // "Leomund's Tiny Hut" and "Lesser Sign of Sealing", drawn the same way under both.
    window.Type({"0", "0", "2", "0", "0", "0", "0", "0", "0"});
    window.Tick(false, true);
    // Both scripts draw the higher position first, so only the selection decides which name leads.
    // Here "Lesser Sign of Sealing" is 21 and "Leomund's Tiny Hut" 22; with both boxes ticked they
    // are 28 and 29 the other way round.
    ScriptedRandom samOnly({ScriptedRandom::For(22, 42), ScriptedRandom::For(21, 42)});
    ASSERT_TRUE(Run(samOnly).Succeeded());
    EXPECT_EQ(LinesOfLevel(window.lines, 3),
              (std::vector<std::string>{"Lesser Sign of Sealing", "Leomund's Tiny Hut"}));

    window.Tick(true, true);
    ScriptedRandom all({ScriptedRandom::For(29, 56), ScriptedRandom::For(28, 56)});
    ASSERT_TRUE(Run(all).Succeeded());
    EXPECT_EQ(LinesOfLevel(window.lines, 3),
              (std::vector<std::string>{"Leomund's Tiny Hut", "Lesser Sign of Sealing"}));
}

TEST_F(GenerateCommandTest, LargestValueBelowOneDrawsTheLastPosition) {
    // The nearest float to 1 from below must still give the last position, such as 62 of the 62
    // names at level 4, and not one past the end.
    const float largest = std::nextafter(1.0f, 0.0f);
    window.Type({"0", "0", "0", "1", "0", "0", "0", "0", "1"});
    window.Tick(true, true);
    ScriptedRandom random({largest, largest});
    ASSERT_TRUE(Run(random).Succeeded());
    EXPECT_EQ(LinesOfLevel(window.lines, 4), std::vector<std::string>{"Wizard Eye"});
    EXPECT_EQ(LinesOfLevel(window.lines, 9), std::vector<std::string>{"Wish"});
}

TEST_F(GenerateCommandTest, ClampsToTheListOfTheSelectionAndKeepsTheClampedText) {
    // With neither box ticked, level 1 has 45 names and level 3 has 36, so 50 and 99 are lowered.
    // The 2.5 merely becomes 2, which is why level 9 is missing from the report.
    window.Type({"50", "0", "99", "0", "0", "0", "0", "0", "2.5"});
    PcgRandom random(1);
    const GenerateReport report = Run(random);
    ASSERT_TRUE(report.Succeeded());
    EXPECT_EQ(window.counts[0], "45");
    // Only the counts the books could not fill are reported, not one that merely reads anew.
    EXPECT_EQ(report.lowered, (std::vector<LoweredCount>{{1, 45}, {3, 36}}));
    EXPECT_EQ(window.counts[8], "2");
    // Asking for all 45 names leaves the draw no choice, so the listed result is the whole
    // catalogue level in order, whatever the seed.
    std::vector<std::string> wholeList;
    for (int position = 1; position <= 45; ++position) {
        wholeList.emplace_back(SpellName(BookSelection::CoreOnly, 1, position));
    }
    EXPECT_EQ(LinesOfLevel(window.lines, 1), wholeList);

    // Ticking both books does not bring back the 50 first typed.
    window.Tick(true, true);
    ASSERT_TRUE(Run(random).Succeeded());
    EXPECT_EQ(window.counts[0], "45");
    EXPECT_EQ(LinesOfLevel(window.lines, 1).size(), 45u);

    // Only the first field is typed again; the others keep what the earlier runs left. With both
    // books, 50 fits and nothing is lowered.
    window.counts[0] = "50";
    const GenerateReport allBooks = Run(random);
    ASSERT_TRUE(allBooks.Succeeded());
    EXPECT_EQ(window.counts[0], "50");
    EXPECT_EQ(LinesOfLevel(window.lines, 1).size(), 50u);
    EXPECT_TRUE(allBooks.lowered.empty());
}

TEST_F(GenerateCommandTest, CommaSeparatorEndToEnd) {
    // The second count is 1 although its value is far below one: the count is taken from the
    // digits before the comma in the rewritten text, not from the number itself.
    window.Type({"2.5", "1.5e-5", "3,9", "0", "0", "0", "0", "0", "0"});
    PcgRandom random(7);
    ASSERT_TRUE(Run(random, ',').Succeeded());
    EXPECT_EQ(window.counts[0], "2");  // written "2,5", read back to the comma
    EXPECT_EQ(window.counts[1], "1");  // written "1,5E-05"
    EXPECT_EQ(window.counts[2], "3");
    EXPECT_EQ(LinesOfLevel(window.lines, 2).size(), 1u);
}

TEST_F(GenerateCommandTest, ReplacesALongerFileWhole) {
    // The new book needs only 239 + 23 = 262 bytes, so writing over the old 5002 without cutting
    // them off would leave a tail of x.
    WriteBytes(folder.Path() / "spellbook.txt", std::string(5000, 'x') + "\r\n");
    window.Type({"1", "0", "0", "0", "0", "0", "0", "0", "0"});
    ScriptedRandom random({ScriptedRandom::For(1, 45)});
    ASSERT_TRUE(Run(random).Succeeded());
    EXPECT_EQ(FileBytes(), FileForm(window.lines));
    EXPECT_EQ(window.lines[1], "Affect Normal Fires");
}

// Each Generate of one command makes the file hold its own book alone, as the list does.
TEST_F(GenerateCommandTest, ASecondGenerateReplacesTheFirstBookInTheFile) {
    GenerateCommand command(window, {'.', folder.Path() / "spellbook.txt"});
    window.Type({"1", "0", "0", "0", "0", "0", "0", "0", "0"});
    ScriptedRandom first({ScriptedRandom::For(1, 45)});
    ASSERT_TRUE(command.Run(first).Succeeded());
    ScriptedRandom second({ScriptedRandom::For(2, 45)});
    ASSERT_TRUE(command.Run(second).Succeeded());
    EXPECT_EQ(window.lines.at(1), "Alarm");
    EXPECT_EQ(FileBytes(), FileForm(window.lines));
}

TEST_F(GenerateCommandTest, FileAndListHoldTheSameLines) {
    // No level holds 99 names, so each count is clamped and each name is taken. That makes the 398
    // names predictable even though this run picks its own random source.
    window.Type({"99", "99", "99", "99", "99", "99", "99", "99", "99"});
    window.Tick(true, false);
    ASSERT_TRUE(GenerateCommand(window, {'.', folder.Path() / "spellbook.txt"}).Run().Succeeded());
    EXPECT_EQ(window.lines.size(), 9u + 398u);
    EXPECT_EQ(FileBytes(), FileForm(window.lines));
    EXPECT_EQ(window.counts[8], "26");
}

// The fields show the whole counts, as after any Generate, not the numbers as read.
TEST_F(GenerateCommandTest, UnknownBoxStatesDrawNothingAndLeaveAnEmptyFile) {
    WriteBytes(folder.Path() / "spellbook.txt", "\"old\"\r\n");
    window.lines = {"old"};
    window.Type({"2.5", "abc", "&H10", "0", "0", "0", "0", "0", "99"});
    // A state of 2 matches no selection, so there is no list to clamp to and the 99 stays. The
    // counts are still normalised: "abc" reads as 0 and "&H10" as hexadecimal 16.
    window.states = {2, 0};
    ScriptedRandom random({});
    ASSERT_TRUE(Run(random).Succeeded());
    // The run counts as a success, yet not even the headers appear, and both the old list line and
    // the old file contents must be gone.
    EXPECT_TRUE(window.lines.empty());
    EXPECT_EQ(FileBytes(), "");
    EXPECT_EQ(window.counts,
              (std::array<std::string, 9>{"2", "0", "16", "0", "0", "0", "0", "0", "99"}));
}

// With a fixed seed, each of the 62 names of the longest list is drawn about equally often.
TEST(GenerateDrawTest, EveryPositionIsEquallyLikely) {
    FakeWindow window;
    window.Type({"0", "0", "0", "1", "0", "0", "0", "0", "0"});
    window.Tick(true, true);
    GenerateCommand command(window, {'.', ""});
    // Kept outside the loop so that the sequence runs on; seeding it anew for each run would draw
    // the same name 31000 times.
    PcgRandom random(20261221);
    constexpr int kRuns = 31000;
    std::map<std::string, int> drawn;
    for (int run = 0; run < kRuns; ++run) {
        ASSERT_TRUE(command.Run(random).Succeeded());
        ++drawn[LinesOfLevel(window.lines, 4).at(0)];
    }
    // Must come before the sum, which visits only names that were drawn: a name never drawn would
    // add nothing to it.
    ASSERT_EQ(drawn.size(), 62u);
    const double expected = kRuns / 62.0;
    double chiSquare = 0;
    for (const auto& [name, count] : drawn) {
        // Each name is expected 31000 / 62 = 500 times. One drawn 1000 times would alone add 500 *
        // 500 / 500 = 500, well over the limit.
        chiSquare += (count - expected) * (count - expected) / expected;
    }
    // 61 degrees of freedom: a uniform draw exceeds 120 with probability below 1e-5; a draw
    // that misses or doubles one position lands far above it.
    EXPECT_LT(chiSquare, 120.0);
}

TEST(GenerateDrawTest, TwoPressesAMomentApartDiffer) {
    FakeWindow window;
    window.Type({"10", "10", "10", "10", "10", "10", "10", "10", "10"});
    window.Tick(true, true);
    GenerateCommand command(window, {'.', ""});
    ASSERT_TRUE(command.Run().Succeeded());
    // A copy, since the next run replaces the lines. With 90 names drawn in each run, two equal
    // books by chance are out of the question in practice.
    const auto first = window.lines;
    ASSERT_TRUE(command.Run().Succeeded());
    EXPECT_NE(window.lines, first);
}

}  // namespace
}  // namespace vellomir
