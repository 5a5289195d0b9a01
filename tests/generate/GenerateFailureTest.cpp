// What the fields, the list and the spellbook file hold when a Generate cannot finish.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeWindow.h"
#include "TempFolder.h"
#include "catalogue/SpellCatalogue.h"
#include "generate/GenerateCommand.h"
#include "generate/PcgRandom.h"

namespace vellomir {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeWindow;
using testing_support::ReadBytes;
using testing_support::TempFolder;
using testing_support::WriteBytes;

const std::string kPrevious = "\"--First Level Spells--\"\r\n\"Sleep\"\r\n";

class GenerateFailureTest : public testing::Test {
protected:
    void SetUp() override {
        window.lines = {"--First Level Spells--", "Sleep"};
        // 2.5 counts as 2, so a Generate that gets past the counts draws 2 + 3 = 5 spells, and the
        // list then has 9 + 5 lines.
        window.Type({"2.5", "3", "0", "0", "0", "0", "0", "0", "0"});
    }
    GenerateReport Run(const fs::path& path) {
        PcgRandom random(3);
        return GenerateCommand(window, {'.', path}).Run(random);
    }

    TempFolder folder;
    FakeWindow window;
    // Members are initialised in the order they are declared, so folder must stay above book.
    fs::path book = folder.Path() / "spellbook.txt";
};

// The counts are checked before the list is cleared or the file is touched, so one bad count
// leaves the old book on screen and on disk. The 2.5 stays too, as it has not yet been cut to 2.
TEST_F(GenerateFailureTest, CountTooLargeDrawsNothingAndLosesNothing) {
    WriteBytes(book, kPrevious);
    window.counts[2] = "40000";
    window.counts[6] = "1e400";
    const GenerateReport report = Run(book);
    EXPECT_EQ(report.outcome, GenerateReport::Outcome::CountTooLarge);
    EXPECT_EQ(report.message,
              "The 3rd Level and 7th Level counts are too large. Enter whole numbers from 0 to "
              "32767.");
    EXPECT_EQ(ReadBytes(book), kPrevious);
    EXPECT_EQ(window.lines, (std::vector<std::string>{"--First Level Spells--", "Sleep"}));
    // The fields show each number as it was read.
    EXPECT_EQ(window.counts[0], "2.5");
    EXPECT_EQ(window.counts[2], "40000");
    EXPECT_EQ(window.counts[6], "1e400");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"spellbook.txt"});
}

TEST_F(GenerateFailureTest, ThreeCountsTooLargeAreListed) {
    // 32768 is the first number over the limit, and &H7FFFFFFF is 2147483647, the largest 32-bit
    // signed number.
    window.counts[0] = "32768";
    window.counts[3] = "1e9";
    window.counts[8] = "&H7FFFFFFF";
    EXPECT_EQ(Run(book).message,
              "The 1st Level, 4th Level and 9th Level counts are too large. Enter whole numbers "
              "from 0 to 32767.");
}

TEST_F(GenerateFailureTest, OneCountTooLargeNamesItsLevel) {
    // &H10000 is 65536, whose low 16 bits are all zero; kept in 16 bits it would pass as a count
    // of 0.
    window.counts[8] = "&H10000";
    const GenerateReport report = Run(book);
    EXPECT_EQ(report.message,
              "The 9th Level count is too large. Enter a whole number from 0 to 32767.");
    EXPECT_EQ(window.counts[8], "65536");
    EXPECT_FALSE(fs::exists(book));
}

// Renaming a new file over this one needs write permission on the folder, not on the file, so a
// save by rename has to look at the file's own mode. The list and fields are already updated when
// the save is refused: 2.5 has become 2 and five spells are listed.
TEST_F(GenerateFailureTest, ReadOnlyFileIsNotReplacedButTheListShowsTheBook) {
    WriteBytes(book, kPrevious);
    fs::permissions(book, fs::perms::owner_read | fs::perms::group_read);
    const GenerateReport report = Run(book);
    EXPECT_EQ(report.outcome, GenerateReport::Outcome::NotSaved);
    EXPECT_EQ(report.message,
              "The spellbook was not saved to " + book.string() + ": Permission denied.");
    EXPECT_EQ(ReadBytes(book), kPrevious);
    EXPECT_EQ(window.lines.size(), 9u + 5u);
    EXPECT_EQ(report.spells, 5);
    EXPECT_EQ(window.counts[0], "2");
    EXPECT_EQ(fs::status(book).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"spellbook.txt"});
}

TEST_F(GenerateFailureTest, MissingFolderIsReportedWithItsPath) {
    const fs::path elsewhere = folder.Path() / "gone" / "spellbook.txt";
    const GenerateReport report = Run(elsewhere);
    EXPECT_EQ(report.message, "The spellbook was not saved to " + elsewhere.string() +
                                  ": No such file or directory.");
    EXPECT_EQ(window.lines.size(), 9u + 5u);
}

// The program names its file relatively; the message names it in full.
TEST_F(GenerateFailureTest, RelativelyNamedFileIsReportedWithItsFullPath) {
    WriteBytes(book, kPrevious);
    fs::permissions(book, fs::perms::owner_read);
    // The working folder belongs to the whole process, so the current one is held open as a
    // descriptor and restored before the report is checked.
    const int started = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(started, 0);
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    const GenerateReport report = Run("spellbook.txt");
    ASSERT_EQ(::fchdir(started), 0);
    ::close(started);
    EXPECT_EQ(report.message,
              "The spellbook was not saved to " + book.string() + ": Permission denied.");
}

// Started from a folder that was deleted since: the message says so, not what a system call
// happened to answer.
TEST_F(GenerateFailureTest, DeletedWorkingFolderIsNamed) {
    const int started = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(started, 0);
    const fs::path gone = folder.Path() / "gone";
    fs::create_directory(gone);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    // Linux lets a working folder be removed while a process is in it. After that no full path can
    // be built from the relative name, so the message gives the name as passed.
    fs::remove(gone);
    const GenerateReport report = Run("spellbook.txt");
    ASSERT_EQ(::fchdir(started), 0);
    ::close(started);
    EXPECT_EQ(report.outcome, GenerateReport::Outcome::NotSaved);
    EXPECT_EQ(report.message,
              "The spellbook was not saved to spellbook.txt: the folder it goes in "
              "no longer exists.");
}

// A write that fails part-way (as on a full disk) keeps the previous book and leaves no
// temporary file behind. The file-size limit makes write() fail in this process.
TEST_F(GenerateFailureTest, FailedWriteKeepsThePreviousFileWhole) {
    WriteBytes(book, kPrevious);
    window.Type({"99", "99", "99", "99", "99", "99", "99", "99", "99"});
    struct rlimit previous = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process; when it is ignored, write() fails with EFBIG instead,
    // the "File too large" in the message.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Just the soft limit is lowered, so it can be raised again without privileges. The book is
    // sure to pass 1000 bytes: 239 for the headers and at least 5 for each of 312 names make 1799
    // or more.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const GenerateReport report = Run(book);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(report.outcome, GenerateReport::Outcome::NotSaved);
    EXPECT_NE(report.message.find(": File too large."), std::string::npos) << report.message;
    EXPECT_EQ(ReadBytes(book), kPrevious);
    EXPECT_EQ(window.lines.size(), 9u + 312u);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"spellbook.txt"});
}

TEST_F(GenerateFailureTest, ReplacingKeepsPermissionsAndWritesThroughALink) {
    fs::create_directory(folder.Path() / "books");
    const fs::path target = folder.Path() / "books" / "mine.txt";
    WriteBytes(target, kPrevious);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target is relative to the folder of the link, not to the working folder. A rename onto
    // the link itself would turn it into a plain file and leave mine.txt with the old book, which
    // the checks below would show.
    fs::create_symlink(fs::path("books") / "mine.txt", book);

    ASSERT_TRUE(Run(book).Succeeded());
    EXPECT_TRUE(fs::is_symlink(book));
    std::string expected;
    for (const auto& line : window.lines) {
        expected += "\"" + line + "\"\r\n";
    }
    EXPECT_EQ(ReadBytes(target), expected);
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"books", "spellbook.txt"}));
}

TEST_F(GenerateFailureTest, NewFileFollowsTheUmask) {
    // Read and write for everyone (0666) less the mask 027 is 0640, the mode expected below. The
    // old mask is put back before the ASSERT, which leaves the function when it fails.
    const mode_t previous = ::umask(027);
    const GenerateReport report = Run(book);
    ::umask(previous);
    ASSERT_TRUE(report.Succeeded());
    EXPECT_EQ(fs::status(book).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Random texts of the characters that matter to the rule: never a crash or undefined
// behaviour (the sanitizer build runs this too), and every field ends as a count from 0 to
// 32767 or the command reports a count too large.
TEST(GeneratePropertyTest, AnyTextGivesACountOrTheTooLargeReport) {
    const std::string alphabet = "0123456789+-.,&HhOoEeDd \tx9";
    // The seeds are fixed, so a failing text comes up again on the next run with the same library.
    std::mt19937 engine(42);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    FakeWindow window;
    window.Tick(true, true);
    GenerateCommand command(window, {'.', ""});
    PcgRandom random(5);
    for (int run = 0; run < 3000; ++run) {
        std::array<std::string, 9> typed;
        for (auto& text : typed) {
            for (int n = length(engine); n > 0; --n) {
                text += alphabet[pick(engine)];
            }
        }
        window.Type(typed);
        const GenerateReport report = command.Run(random);
        // The fields may then hold numbers as they were read, such as 2.5, so the checks below do
        // not apply.
        if (report.outcome == GenerateReport::Outcome::CountTooLarge) {
            continue;
        }
        ASSERT_TRUE(report.Succeeded());
        for (int level = 1; level <= 9; ++level) {
            const std::string& shown = window.counts[static_cast<std::size_t>(level - 1)];
            ASSERT_FALSE(shown.empty());
            ASSERT_EQ(shown.find_first_not_of("0123456789"), std::string::npos) << shown;
            const int count = std::stoi(shown);
            // This bound is tighter than 32767: after a success each count has also been lowered
            // to the size of its list. The checks above leave stoi a text of digits, so it cannot
            // throw std::invalid_argument.
            ASSERT_LE(count, LevelSize(BookSelection::AllBooks, level)) << typed[level - 1];
        }
    }
}

}  // namespace
}  // namespace vellomir
