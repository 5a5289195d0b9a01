// What saving does on Windows to the file it replaces, one row per situation: saved or the
// condition it was refused with (and, for a refusal, the words Windows users know), the bytes of
// every name afterwards, the attributes kept, and nothing left beside the file; then the saves
// that other programs get in the way of: held files, locked ranges and a folder scanned as virus
// scanners and indexers do, by other_program.exe, started beside this test. What Wine cannot
// show (ACLs, owners, alternate data streams) is not here.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "WindowsErrors.h"
#include "save/CarefulSave.h"
#include "save/SaveResult.h"
#include "save/SaveSystem.h"
#include "save/windows/Handle.h"
#include "save/windows/WindowsError.h"

namespace vellomir {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TempFolder;
using testing_support::WriteBytes;

const std::string kPrevious = "\"--First Level Spells--\"\r\n\"Sleep\"\r\n";
const std::string kNew = "\"--First Level Spells--\"\r\n\"Magic Missile\"\r\n\"Web\"\r\n";

fs::path OtherProgramPath() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / "other_program.exe";
}

// other_program.exe, another program that gets in the way, from its start until it ends or the
// test lets it go.
class OtherProgram {
public:
    // Starts it with `arguments` and waits until it says `ready`: it has the file, or it watches.
    OtherProgram(const std::vector<std::wstring>& arguments, const std::string& ready) {
        HANDLE inputRead = nullptr;
        HANDLE outputWrite = nullptr;
        if (!::CreatePipe(&inputRead, &input_, nullptr, 0) ||
            !::CreatePipe(&output_, &outputWrite, nullptr, 0)) {
            ADD_FAILURE() << "no pipes for other_program.exe";
            return;
        }
        // Only its own ends are inherited, so that another program started later keeps none.
        ::SetHandleInformation(inputRead, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        ::SetHandleInformation(outputWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" + OtherProgramPath().wstring() + L"\"";
        for (const std::wstring& argument : arguments) {
            command += L" \"" + argument + L"\"";
        }
        const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                              nullptr, nullptr, &startup, &process_);
        ::CloseHandle(inputRead);
        ::CloseHandle(outputWrite);
        if (!started) {
            ADD_FAILURE() << "other_program.exe did not start";
            return;
        }
        // It closes its output without a word when it cannot do what it was asked.
        const std::string said = ReadLine();
        ready_ = said == ready;
        EXPECT_TRUE(ready_) << "other_program.exe said \"" << said << "\", not \"" << ready << "\"";
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    ~OtherProgram() {
        if (process_.hProcess != nullptr) {
            ::TerminateProcess(process_.hProcess, 0);
            ::WaitForSingleObject(process_.hProcess, INFINITE);
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
        for (const HANDLE pipe : {input_, output_}) {
            if (pipe != nullptr) {
                ::CloseHandle(pipe);
            }
        }
    }

    bool Ready() const { return ready_; }
    DWORD Id() const { return process_.dwProcessId; }

    // Closes its input, which ends a scan, waits for it to end and returns its last words.
    std::string Finish() {
        ::CloseHandle(std::exchange(input_, nullptr));
        const std::string said = ReadLine();
        EXPECT_EQ(::WaitForSingleObject(process_.hProcess, 10000), WAIT_OBJECT_0)
            << "other_program.exe did not end";
        return said;
    }

private:
    std::string ReadLine() {
        std::string line;
        char c = 0;
        DWORD read = 0;
        while (::ReadFile(output_, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
            if (c != '\r') {
                line += c;
            }
        }
        return line;
    }

    PROCESS_INFORMATION process_{};
    HANDLE input_ = nullptr;   // its input, which it reads nothing from
    HANDLE output_ = nullptr;  // what it says
    bool ready_ = false;
};

// Another program with `file` open for `milliseconds`: ACCESS r, w or rw, SHARE any of r, w, d,
// or none.
std::unique_ptr<OtherProgram> Hold(const fs::path& file, int milliseconds, const wchar_t* access,
                                   const wchar_t* share) {
    return std::make_unique<OtherProgram>(
        std::vector<std::wstring>{L"hold", file.wstring(), std::to_wstring(milliseconds), access,
                                  share},
        "held");
}

struct Scene {
    fs::path folder;
    fs::path book;
    std::vector<std::unique_ptr<OtherProgram>> holders;
};

DWORD Attributes(const fs::path& file) {
    return ::GetFileAttributesW(file.c_str());
}

DWORD LinkCount(const fs::path& file) {
    const HANDLE handle = ::CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    ::GetFileInformationByHandle(handle, &information);
    ::CloseHandle(handle);
    return information.nNumberOfLinks;
}

enum class After { NewBook, PreviousBook, NoFile };

struct SaveCase {
    const char* name;
    std::function<void(Scene&)> prepare;
    std::error_condition refusal;  // none when the save succeeds
    After after;
    // The names in the folder afterwards; every one but a folder holds the book of `after`.
    std::vector<std::string> names = {"spellbook.txt"};
    DWORD keptAttributes = 0;  // still set on the file afterwards
    std::string reason = {};   // the refusal in words, where the row names them
};

std::error_condition Condition(SaveError error) {
    return make_error_code(error).default_error_condition();
}

const SaveCase kSaveCases[] = {
    {"NewFileIsMade", [](Scene&) {}, {}, After::NewBook},
    {"FileIsReplaced", [](Scene& scene) { WriteBytes(scene.book, kPrevious); }, {}, After::NewBook},
    {"LongerFileIsCutToTheNewBook",
     [](Scene& scene) { WriteBytes(scene.book, kPrevious + std::string(5000, '-')); },
     {},
     After::NewBook},
    {"HiddenAndArchiveAttributesAreKept",
     [](Scene& scene) {
         WriteBytes(scene.book, kPrevious);
         ASSERT_TRUE(::SetFileAttributesW(scene.book.c_str(),
                                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
     },
     {},
     After::NewBook,
     {"spellbook.txt"},
     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
    {"EveryNameOfAHardLinkedFileShowsTheNewBook",
     [](Scene& scene) {
         WriteBytes(scene.book, kPrevious);
         ASSERT_TRUE(::CreateHardLinkW((scene.folder / "campaign.txt").c_str(), scene.book.c_str(),
                                       nullptr));
     },
     {},
     After::NewBook,
     {"campaign.txt", "spellbook.txt"}},
    {"ReadOnlyFileIsKept",
     [](Scene& scene) {
         WriteBytes(scene.book, kPrevious);
         ASSERT_TRUE(::SetFileAttributesW(scene.book.c_str(), FILE_ATTRIBUTE_READONLY));
     },
     std::errc::permission_denied,
     After::PreviousBook,
     {"spellbook.txt"},
     FILE_ATTRIBUTE_READONLY,
     // "Access is denied" on Windows: the system's own words, not a Unix errno's.
     WindowsError(ERROR_ACCESS_DENIED).message()},
    {"FolderInTheWayIsRefused",
     [](Scene& scene) { fs::create_directory(scene.book); },
     Condition(SaveError::Folder),
     After::NoFile,
     {"spellbook.txt"},
     0,
     "it is a folder"},
    {"MissingFolderIsReported",
     [](Scene& scene) { scene.book = scene.folder / "gone" / "a.txt"; },
     std::errc::no_such_file_or_directory,
     After::NoFile,
     {}},
    {"FileHeldForAMomentIsSavedWhenLetGo",
     [](Scene& scene) {
         WriteBytes(scene.book, kPrevious);
         scene.holders.push_back(Hold(scene.book, 300, L"rw", L"none"));
     },
     {},
     After::NewBook},
    {"FileHeldByAnotherProgramIsReportedAndKept",
     [](Scene& scene) {
         WriteBytes(scene.book, kPrevious);
         scene.holders.push_back(Hold(scene.book, 60000, L"rw", L"none"));
     },
     std::errc::device_or_resource_busy, After::PreviousBook},
    {"FileAnotherProgramReadsWithoutLeaveToDeleteIsRewrittenInPlace",
     [](Scene& scene) {
         WriteBytes(scene.book, kPrevious);
         scene.holders.push_back(Hold(scene.book, 60000, L"r", L"rw"));
     },
     {},
     After::NewBook},
};

void PrintTo(const SaveCase& row, std::ostream* out) {
    *out << row.name;
}

class WindowsSaveTest : public testing::TestWithParam<SaveCase> {};

TEST_P(WindowsSaveTest, SavesOrSaysWhyAndKeepsTheFileWhatItWas) {
    const SaveCase& row = GetParam();
    TempFolder temp;
    Scene scene{temp.Path(), temp.Path() / "spellbook.txt", {}};
    row.prepare(scene);
    if (HasFatalFailure()) {
        return;
    }

    const SaveResult saved = CarefulSave(scene.book, kNew);
    scene.holders.clear();  // the other program lets go before the file is looked at

    if (row.refusal) {
        EXPECT_EQ(saved.error.default_error_condition(), row.refusal) << saved.Reason();
        // In words, not a number.
        EXPECT_EQ(saved.Reason().find("Windows error"), std::string::npos) << saved.Reason();
        if (!row.reason.empty()) {
            EXPECT_EQ(saved.Reason(), row.reason);
        }
        EXPECT_FALSE(saved.previousMayBeDamaged);
    } else {
        EXPECT_TRUE(saved.Saved()) << StepName(saved.step) << ": " << saved.Reason();
    }
    for (const std::string& name : row.names) {
        const fs::path file = scene.folder / name;
        if (row.after != After::NoFile) {
            EXPECT_EQ(ReadBytes(file), row.after == After::NewBook ? kNew : kPrevious) << name;
            EXPECT_EQ(LinkCount(file), row.names.size()) << name;
        }
        if (row.keptAttributes != 0) {
            EXPECT_EQ(Attributes(file) & row.keptAttributes, row.keptAttributes) << name;
        }
    }
    ::SetFileAttributesW(scene.book.c_str(), FILE_ATTRIBUTE_NORMAL);  // for the clean-up
    EXPECT_EQ(temp.Entries(), row.names);
}

INSTANTIATE_TEST_SUITE_P(Situations, WindowsSaveTest, testing::ValuesIn(kSaveCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ----- Saves that other programs get in the way of -----

using Clock = std::chrono::steady_clock;
// The longest one save may take: its patience, and a moment for the step it was in.
constexpr auto kLongestSave = kSavePatience + std::chrono::milliseconds(500);

long long Milliseconds(Clock::duration time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

// A book of its own for each number, each of another length, so that a mix of two shows.
std::string Book(int number) {
    std::string book = "\"--First Level Spells--\"\r\n\"Book " + std::to_string(number) + "\"\r\n";
    for (int spell = 0; spell < number % 7; ++spell) {
        book += "\"Sleep\"\r\n";
    }
    return book;
}

template <typename Names>
std::string List(const Names& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list.empty() ? "nothing" : list;
}

bool Hidden(const fs::path& file) {
    const DWORD attributes = Attributes(file);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// Refused because another program has the file open or locked.
bool InUse(const SaveResult& result) {
    return result.error.default_error_condition() == std::errc::device_or_resource_busy ||
           result.error == SaveError::InUse;
}

// The refusal says so in words: this program's, or Windows' own for a sharing violation ("being
// used by another process"); not Wine's bare "Sharing violation".
bool SaysAnotherProgramHasIt(const std::string& reason) {
    return reason.find("another program") != std::string::npos ||
           reason.find("another process") != std::string::npos;
}

// A scanner on `folder` that holds each new or changed file for 0 to `maxPause` ms. Its pauses
// come from a seed that the test prints; VELLOMIR_SCAN_SEED gives that seed again.
std::unique_ptr<OtherProgram> Scan(const fs::path& folder, int maxPause) {
    const char* given = std::getenv("VELLOMIR_SCAN_SEED");
    const unsigned long seed = given != nullptr ? std::stoul(given) : std::random_device()();
    std::cout << "scanner seed " << seed << " (VELLOMIR_SCAN_SEED=" << seed
              << " gives the same pauses)" << std::endl;
    return std::make_unique<OtherProgram>(
        std::vector<std::wstring>{L"scan", folder.wstring(), L"600000", std::to_wstring(maxPause),
                                  std::to_wstring(seed)},
        "watching");
}

// Saves book after book over spellbook.txt and keeps the count. After each save the file holds
// the new book if it was saved, else the previous one whole, and a failure does not claim
// damage that is not there; the book is never hidden, and no save outlasts its patience.
class Ledger {
public:
    // `previous` is empty where there is no book yet.
    Ledger(const TempFolder& folder, std::string previous)
        : folder_(folder), book_(folder.Path() / "spellbook.txt"), previous_(std::move(previous)) {}

    SaveResult Save(const std::string& next) {
        ++saves_;
        const Clock::time_point start = Clock::now();
        const SaveResult saved = CarefulSave(book_, next);
        const Clock::duration took = Clock::now() - start;
        longest_ = std::max(longest_, took);
        std::error_code unknown;
        const bool there = fs::exists(book_, unknown);
        const std::string now = there ? ReadBytes(book_) : std::string();
        if (!saved.Saved()) {
            ++failed_;
            ++failures_[std::string(StepName(saved.step)) + ": " + saved.Reason()];
        }
        const std::string what = there ? (now == next        ? "the new book"
                                          : now == previous_ ? "the previous book"
                                                             : "neither book")
                                       : "no spellbook.txt";
        if (there ? now != next && now != previous_ : !previous_.empty()) {
            ++lost_;
        }
        if (now != (saved.Saved() ? next : previous_) ||
            (!saved.Saved() && saved.previousMayBeDamaged)) {
            Wrong(std::string(saved.Saved() ? "saved" : "failed") +
                  (saved.Saved()
                       ? ""
                       : " (" + std::string(StepName(saved.step)) + ": " + saved.Reason() +
                             (saved.previousMayBeDamaged ? ", may be damaged" : "") + ")") +
                  " and left " + what);
        }
        if (there && Hidden(book_)) {
            Wrong("left the book hidden");
        }
        if (took > kLongestSave) {
            Wrong("took " + std::to_string(Milliseconds(took)) + " ms");
        }
        if (there && now == next) {
            previous_ = next;
        }
        return saved;
    }

    // The book was deleted: the next save makes a new one.
    void Forget() { previous_.clear(); }

    int Failed() const { return failed_; }
    int Lost() const { return lost_; }
    int WrongSaves() const { return wrong_; }

    std::string Summary() const {
        std::ostringstream out;
        out << saves_ << " saves: " << failed_ << " failed, " << lost_ << " books lost, " << wrong_
            << " wrong; the longest took " << Milliseconds(longest_) << " ms";
        for (const auto& [reason, count] : failures_) {
            out << "\n  " << count << " failed at " << reason;
        }
        return out.str();
    }

private:
    // The first few in full, with what the folder held; the rest are counted.
    void Wrong(const std::string& what) {
        if (++wrong_ <= 5) {
            ADD_FAILURE() << "save " << saves_ << " " << what << "; the folder held "
                          << List(folder_.Entries());
        }
    }

    const TempFolder& folder_;
    fs::path book_;
    std::string previous_;
    int saves_ = 0;
    int failed_ = 0;
    int lost_ = 0;
    int wrong_ = 0;
    Clock::duration longest_{};
    std::map<std::string, int> failures_;
};

const std::vector<std::string> kOnlyTheBook = {"spellbook.txt"};

// W1. A scanner opens each new file for a moment, sharing read but not delete, as Windows
// Defender and search indexers do: through 200 saves the book is always the previous one whole
// or the new one under its own name; once the scanner stops, one more save leaves it alone.
TEST(WindowsSaveBesideAScanner, KeepsTheBookThroughTwoHundredSaves) {
    TempFolder temp;
    WriteBytes(temp.Path() / "spellbook.txt", Book(0));
    std::unique_ptr<OtherProgram> scanner = Scan(temp.Path(), 30);
    ASSERT_TRUE(scanner->Ready());
    Ledger ledger(temp, Book(0));
    const Clock::time_point start = Clock::now();
    for (int number = 1; number <= 200; ++number) {
        ledger.Save(Book(number));
    }
    const long long took = Milliseconds(Clock::now() - start);
    const std::string opened = scanner->Finish();
    const std::vector<std::string> left = temp.Entries();
    std::cout << ledger.Summary() << "\nin " << took << " ms; the scanner " << opened
              << "; the folder then held " << List(left) << std::endl;
    EXPECT_EQ(ledger.Lost(), 0);
    EXPECT_EQ(ledger.WrongSaves(), 0);

    const SaveResult last = ledger.Save(Book(201));
    EXPECT_TRUE(last.Saved()) << last.Reason();
    EXPECT_EQ(temp.Entries(), kOnlyTheBook) << "after the scanner stopped and one more save";
}

// W2. The scanner again, a book saved each second: a copy or old book that the save could not
// delete at once is hidden while it is there and gone once the scanner lets go (for a scanner
// that holds files past the save's patience, after one more save); the book itself, the first
// one too, is never hidden. The folder is looked at between the saves.
struct ScannerCase {
    const char* name;
    int maxPause;
    bool oneMoreSave;  // before the folder must hold the book alone
};

void PrintTo(const ScannerCase& row, std::ostream* out) {
    *out << row.name;
}

class WindowsSaveScannerTest : public testing::TestWithParam<ScannerCase> {};

TEST_P(WindowsSaveScannerTest, HidesWhatItCannotDeleteAtOnceAndDeletesItLater) {
    const ScannerCase& row = GetParam();
    TempFolder temp;
    // Wine shows every name that starts with a dot as hidden unless the prefix says otherwise
    // (ShowDotFiles), where Windows hides nothing for the dot.
    WriteBytes(temp.Path() / ".dot", "");
    const bool dotsHidden = Hidden(temp.Path() / ".dot");
    fs::remove(temp.Path() / ".dot");
    std::unique_ptr<OtherProgram> scanner = Scan(temp.Path(), row.maxPause);
    ASSERT_TRUE(scanner->Ready());
    Ledger ledger(temp, "");
    std::set<std::string> copies;
    std::set<std::string> shown;
    for (int number = 1; number <= 15; ++number) {
        ledger.Save(Book(number));
        // A second until the next save, the folder looked at every 50 ms.
        for (int look = 0; look < 20; ++look) {
            for (const std::string& name : temp.Entries()) {
                if (name != "spellbook.txt") {
                    copies.insert(name);
                    const DWORD attributes = Attributes(temp.Path() / name);
                    if (attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
                        shown.insert(name);
                    }
                }
            }
            ::Sleep(50);
        }
    }
    const std::string opened = scanner->Finish();
    if (row.oneMoreSave) {
        const SaveResult last = ledger.Save(Book(16));
        EXPECT_TRUE(last.Saved()) << last.Reason();
    }
    std::cout << ledger.Summary() << "\n"
              << copies.size() << " names seen beside the book between saves, " << shown.size()
              << " of them not hidden; the scanner " << opened << std::endl;
    EXPECT_EQ(ledger.WrongSaves(), 0);
    EXPECT_EQ(temp.Entries(), kOnlyTheBook);
    if (dotsHidden) {
        GTEST_SKIP() << "this Wine prefix shows every dot file as hidden (ShowDotFiles is not "
                        "Y): whether the copies are hidden cannot be told";
    }
    EXPECT_TRUE(shown.empty()) << "not hidden: " << List(shown);
}

const ScannerCase kScannerCases[] = {
    {"ShortHolds", 30, false},
    {"HoldsPastThePatience", 3000, true},
};

INSTANTIATE_TEST_SUITE_P(Scanners, WindowsSaveScannerTest, testing::ValuesIn(kScannerCases),
                         [](const auto& test) { return std::string(test.param.name); });

// W3. The first save in a scanned folder, 60 times over: each one saved, nothing left beside it.
TEST(WindowsSaveBesideAScanner, SavesANewBookAndLeavesNothingElse) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    std::unique_ptr<OtherProgram> scanner = Scan(temp.Path(), 30);
    ASSERT_TRUE(scanner->Ready());
    Ledger ledger(temp, "");
    std::set<std::string> left;  // the names beside the book after a save
    for (int number = 1; number <= 60; ++number) {
        // The scanner may hold the last book: deleted as soon as it lets go.
        for (int tries = 0;
             !::DeleteFileW(book.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND; ++tries) {
            ASSERT_LT(tries, 5000)
                << "the last book could not be deleted: error " << ::GetLastError();
            ::Sleep(1);
        }
        ledger.Forget();
        ledger.Save(Book(number));
        for (const std::string& name : temp.Entries()) {
            if (name != "spellbook.txt" && left.insert(name).second && left.size() <= 5) {
                ADD_FAILURE() << "save " << number << " left " << name;
            }
        }
    }
    const std::string opened = scanner->Finish();
    std::cout << ledger.Summary() << "\n"
              << left.size() << " names left beside the book; the scanner " << opened << std::endl;
    EXPECT_EQ(ledger.Failed(), 0);
    EXPECT_EQ(ledger.WrongSaves(), 0);
    EXPECT_TRUE(left.empty()) << List(left);
}

// What the save must do where another program has the file.
enum class Outcome {
    Saved,
    Refused,
    SavedOrRefused,
    // Saved where this system lets a copy replace a file held so, else refused.
    SavedWhereReplacingWorks,
};

struct HeldCase {
    const char* name;
    // What other_program.exe does: its mode, then its arguments after the file's path.
    std::vector<std::wstring> other;
    Outcome outcome;
    bool linked = false;  // the book has a second name, which only a rewrite in place keeps
};

std::unique_ptr<OtherProgram> GetInTheWay(const HeldCase& row, const fs::path& file) {
    std::vector<std::wstring> arguments = row.other;
    arguments.insert(arguments.begin() + 1, file.wstring());
    return std::make_unique<OtherProgram>(arguments, "held");
}

// Whether a copy takes the place of a file that another program has as the row's program has
// it, through ReplaceFileW or MoveFileExW, here.
bool ReplacingWorks(const HeldCase& row) {
    bool works = false;
    for (const bool replaceFile : {true, false}) {
        TempFolder probe;
        const fs::path file = probe.Path() / "file.txt";
        const fs::path copy = probe.Path() / "copy.txt";
        WriteBytes(file, kPrevious);
        WriteBytes(copy, kNew);
        const std::unique_ptr<OtherProgram> other = GetInTheWay(row, file);
        const bool replaced =
            other->Ready() &&
            (replaceFile ? ::ReplaceFileW(file.c_str(), copy.c_str(), nullptr, 0, nullptr, nullptr)
                         : ::MoveFileExW(copy.c_str(), file.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
        const DWORD error = replaced ? 0 : ::GetLastError();
        std::cout << (replaceFile ? "ReplaceFileW" : "MoveFileExW")
                  << (replaced ? " replaces it"
                               : " fails: " + WindowsError(error).message() + " (" +
                                     std::to_string(error) + ")")
                  << std::endl;
        works = works || replaced;
    }
    return works;
}

const HeldCase kHeldCases[] = {
    // W4. Two programs that hold it in turn, sharing nothing, for three seconds in all. The
    // second mostly takes it before the save can, which is then refused; where the save gets in
    // between, the second takes it at the save's next gap.
    {"TwoProgramsInTurnAreWaitedForOnce",
     {L"hold", L"1500", L"rw", L"none", L"1500", L"rw", L"none"},
     Outcome::SavedOrRefused},
    // W4. One that shares nothing, then one that reads without leave to delete.
    {"AReaderAfterAHolderIsWaitedForOnceThenRewrittenInPlace",
     {L"hold", L"1500", L"rw", L"none", L"1500", L"r", L"rw"},
     Outcome::Saved},
    // W5. One that has it open for writing and shares reading, writing and deleting.
    {"WriterSharingAllIsReplacedOrNamed",
     {L"hold", L"60000", L"rw", L"rwd"},
     Outcome::SavedWhereReplacingWorks},
    // One that has it open for writing and shares reading and writing, but not deleting, past
    // the patience: no copy can replace it, and the rewrite in place shares its writing.
    {"WriterSharingAllButDeletingIsRewrittenInPlace",
     {L"hold", L"60000", L"rw", L"rw"},
     Outcome::Saved},
    // A byte-range lock over the whole book. A copy may take the locked file's place; a
    // rewrite in place never writes through another program's lock, which Wine would allow.
    {"RangeLockedByAnotherProgramIsSavedOrNamed",
     {L"lock", L"60000", L"0", L"4096"},
     Outcome::SavedOrRefused},
    {"RangeLockedByAnotherProgramInABookWithTwoNamesIsNamed",
     {L"lock", L"60000", L"0", L"4096"},
     Outcome::Refused,
     true},
};

void PrintTo(const HeldCase& row, std::ostream* out) {
    *out << row.name;
}

class WindowsSaveHeldTest : public testing::TestWithParam<HeldCase> {};

// Saved or refused as the row says, never after more than the save's patience: a refusal says
// that another program has the file and leaves the previous book whole, and nothing is left.
TEST_P(WindowsSaveHeldTest, WaitsNoLongerThanItsPatienceAndKeepsTheBook) {
    const HeldCase& row = GetParam();
    std::optional<bool> saves;
    if (row.outcome == Outcome::Saved || row.outcome == Outcome::Refused) {
        saves = row.outcome == Outcome::Saved;
    } else if (row.outcome == Outcome::SavedWhereReplacingWorks) {
        saves = ReplacingWorks(row);
    }
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    WriteBytes(book, kPrevious);
    std::vector<std::string> names = kOnlyTheBook;
    if (row.linked) {
        ASSERT_TRUE(
            ::CreateHardLinkW((temp.Path() / "campaign.txt").c_str(), book.c_str(), nullptr));
        names.insert(names.begin(), "campaign.txt");
    }
    std::unique_ptr<OtherProgram> other = GetInTheWay(row, book);
    ASSERT_TRUE(other->Ready());

    const Clock::time_point start = Clock::now();
    const SaveResult saved = CarefulSave(book, kNew);
    const Clock::duration took = Clock::now() - start;
    other.reset();

    std::cout << (saved.Saved()
                      ? "saved"
                      : "refused at " + std::string(StepName(saved.step)) + ": " + saved.Reason())
              << " in " << Milliseconds(took) << " ms" << std::endl;
    EXPECT_LE(took, kLongestSave) << Milliseconds(took) << " ms";
    if (saves) {
        EXPECT_EQ(saved.Saved(), *saves) << StepName(saved.step) << ": " << saved.Reason();
    }
    if (!saved.Saved()) {
        EXPECT_TRUE(InUse(saved)) << saved.Reason();
        EXPECT_TRUE(SaysAnotherProgramHasIt(saved.Reason())) << saved.Reason();
        EXPECT_FALSE(saved.previousMayBeDamaged);
    }
    for (const std::string& name : names) {
        EXPECT_EQ(ReadBytes(temp.Path() / name), saved.Saved() ? kNew : kPrevious) << name;
    }
    EXPECT_EQ(temp.Entries(), names);
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, WindowsSaveHeldTest, testing::ValuesIn(kHeldCases),
                         [](const auto& test) { return std::string(test.param.name); });

// W4, the stream route: a pipe whose reader takes nothing ends the save within its patience.
// The reader lets go after ten seconds, so that a save that waits for it still ends.
TEST(WindowsSaveHeld, PipeWhoseReaderTakesNothingEndsTheSaveWithinThePatience) {
    const std::wstring name =
        L"\\\\.\\pipe\\vellomir-save-test-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE pipe = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const HANDLE saveEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread reader([&] {
        ::WaitForSingleObject(saveEnded, 10000);
        ::DisconnectNamedPipe(pipe);
    });

    const Clock::time_point start = Clock::now();
    const SaveResult saved = CarefulSave(name, std::string(1 << 20, 'x'));
    const Clock::duration took = Clock::now() - start;
    ::SetEvent(saveEnded);
    reader.join();
    ::CloseHandle(saveEnded);
    ::CloseHandle(pipe);

    EXPECT_EQ(saved.error, SaveError::ReaderTakesNoMore) << saved.Reason();
    EXPECT_LE(took, kLongestSave) << Milliseconds(took) << " ms";
}

// ----- The save's steps with another program in between -----
//
// The steps of the seam (save/SaveSystem.h) on this system, one by one, with what another program
// does between two of them done there, at that moment.

save_system::Deadline Soon() {
    return Clock::now() + std::chrono::milliseconds(200);
}

std::unique_ptr<save_system::CopySite> PlaceToSave(const fs::path& file) {
    SaveResult failure;
    std::unique_ptr<save_system::CopySite> place = save_system::PlaceOfNew(file, failure);
    EXPECT_TRUE(place) << failure.Reason();
    return place;
}

std::unique_ptr<save_system::Target> OpenToSave(const fs::path& file) {
    SaveResult failure;
    std::unique_ptr<save_system::Target> target =
        save_system::Open(file, Clock::now() + kSavePatience, failure);
    EXPECT_TRUE(target) << failure.Reason();
    return target;
}

// A copy made beside `site`'s file, written whole, flushed, and (for a file that is there)
// given its identity: all but its publishing.
std::unique_ptr<save_system::Copy> WrittenCopy(save_system::CopySite& site, bool identity) {
    std::unique_ptr<save_system::Copy> copy;
    EXPECT_FALSE(site.MakeCopy(true, copy));
    if (!copy) {
        return copy;
    }
    EXPECT_FALSE(copy->Write(kNew));
    if (identity) {
        EXPECT_FALSE(site.GiveIdentity(*copy));
    }
    EXPECT_FALSE(copy->Flush());
    return copy;
}

// A write that takes nothing, as a pipe whose reader takes nothing more answers one that does not
// wait: a full disk, which sends the save to rewrite in place, not a device's write fault.
TEST(WindowsSaveSteps, AWriteThatTakesNothingIsAFullDisk) {
    const std::wstring name =
        L"\\\\.\\pipe\\vellomir-write-test-" + std::to_wstring(::GetCurrentProcessId());
    const save_windows::Handle pipe(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe);
    const save_windows::Handle writer(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    DWORD mode = PIPE_NOWAIT;
    ASSERT_TRUE(::SetNamedPipeHandleState(writer.get(), &mode, nullptr, nullptr));
    const std::string bytes(1 << 16, 'x');  // more than the pipe takes
    DWORD written = 1;
    ASSERT_TRUE(::WriteFile(writer.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr) &&
                written == 0)
        << "this system's pipe took " << written << " bytes: no write here takes nothing";

    const std::error_code error = save_windows::WriteAll(writer.get(), bytes);

    EXPECT_TRUE(error == std::errc::no_space_on_device) << error.message();
    EXPECT_EQ(error.message(), WindowsError(ERROR_DISK_FULL).message());
}

// Another instance of the program saving the same book at the same moment: its copy and its
// backup (in an unfinished replace, the previous book) are its own, not a dead save's leftovers;
// those of one that has ended are.
TEST(WindowsSaveSteps, AnotherRunningSavesCopyAndBackupAreLeftAlone) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    WriteBytes(book, kPrevious);
    OtherProgram other({L"saving", temp.Path().wstring(), L"spellbook.txt", L"60000"}, "held");
    ASSERT_TRUE(other.Ready());
    const std::string base = ".spellbook.txt." + std::to_string(other.Id()) + "-1";
    const fs::path copy = temp.Path() / (base + ".tmp");
    const fs::path backup = temp.Path() / (base + ".old");

    const SaveResult saved = CarefulSave(book, kNew);

    EXPECT_TRUE(saved.Saved()) << saved.Reason();
    EXPECT_EQ(ReadBytes(book), kNew);
    EXPECT_EQ(temp.Entries(),
              (std::vector<std::string>{base + ".old", base + ".tmp", "spellbook.txt"}));
    EXPECT_FALSE(Hidden(copy)) << "the other save's copy was hidden";
    EXPECT_EQ(ReadBytes(backup), "its previous book");
    EXPECT_FALSE(Hidden(backup));
}

TEST(WindowsSaveSteps, ADeadSavesCopyAndBackupAreRemoved) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    WriteBytes(book, kPrevious);
    OtherProgram other({L"saving", temp.Path().wstring(), L"spellbook.txt", L"0"}, "held");
    ASSERT_TRUE(other.Ready());
    other.Finish();
    ASSERT_EQ(temp.Entries().size(), 3u);

    const SaveResult saved = CarefulSave(book, kNew);

    EXPECT_TRUE(saved.Saved()) << saved.Reason();
    EXPECT_EQ(temp.Entries(), kOnlyTheBook);
}

// A save that fails before its copy has the name removes the copy as it ends, not a later save.
TEST(WindowsSaveSteps, ACopyThatNeverTookTheNameIsGoneWhenTheSaveEnds) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    {
        const std::unique_ptr<save_system::CopySite> place = PlaceToSave(book);
        ASSERT_TRUE(place);
        std::unique_ptr<save_system::Copy> copy = WrittenCopy(*place, false);
        ASSERT_EQ(temp.Entries().size(), 1u);
        copy.reset();  // a failure at the flush, say
        EXPECT_TRUE(temp.Entries().empty()) << "a new book's copy: " << List(temp.Entries());
    }
    WriteBytes(book, kPrevious);
    const std::unique_ptr<save_system::Target> target = OpenToSave(book);
    ASSERT_TRUE(target);
    std::unique_ptr<save_system::Copy> copy = WrittenCopy(*target, true);
    ASSERT_TRUE(copy);
    // Another program keeps the book, sharing nothing, through the replace.
    std::unique_ptr<OtherProgram> holder = Hold(book, 60000, L"rw", L"none");
    ASSERT_TRUE(holder->Ready());
    const SaveResult published = copy->Publish(true, Soon());
    EXPECT_FALSE(published.Saved());
    EXPECT_FALSE(published.previousMayBeDamaged);
    copy.reset();
    EXPECT_EQ(temp.Entries(), kOnlyTheBook) << "a replace that failed";
    holder.reset();
    EXPECT_EQ(ReadBytes(book), kPrevious);
}

// What another program makes under the name while a first book is saved is never saved over by
// that copy: the copy says the name is taken, and CarefulSave saves over the file next round as
// over any (keeps a read-only one, rewrites another user's in place).
struct MadeMeanwhileCase {
    const char* name;
    std::function<void(const fs::path&, std::vector<std::unique_ptr<OtherProgram>>&)> make;
    std::string bytes;  // what it holds afterwards; empty for a folder
};

void PrintTo(const MadeMeanwhileCase& row, std::ostream* out) {
    *out << row.name;
}

const MadeMeanwhileCase kMadeMeanwhileCases[] = {
    {"File", [](const fs::path& book, auto&) { WriteBytes(book, kPrevious); }, kPrevious},
    {"ReadOnlyFile",
     [](const fs::path& book, auto&) {
         WriteBytes(book, kPrevious);
         ::SetFileAttributesW(book.c_str(), FILE_ATTRIBUTE_READONLY);
     },
     kPrevious},
    {"Folder", [](const fs::path& book, auto&) { fs::create_directory(book); }, ""},
    {"FileHeldSharingNothing",
     [](const fs::path& book, auto& holders) {
         WriteBytes(book, kPrevious);
         holders.push_back(Hold(book, 60000, L"rw", L"none"));
     },
     kPrevious},
};

class WindowsSaveMadeMeanwhileTest : public testing::TestWithParam<MadeMeanwhileCase> {};

TEST_P(WindowsSaveMadeMeanwhileTest, TheCopyOfAFirstBookSaysTheNameIsTakenAndLeavesIt) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    const std::unique_ptr<save_system::CopySite> place = PlaceToSave(book);
    ASSERT_TRUE(place);
    std::unique_ptr<save_system::Copy> copy = WrittenCopy(*place, false);
    ASSERT_TRUE(copy);
    std::vector<std::unique_ptr<OtherProgram>> holders;
    GetParam().make(book, holders);

    const SaveResult published = copy->Publish(false, Soon());

    EXPECT_TRUE(published.error == std::errc::file_exists) << published.Reason();
    EXPECT_FALSE(published.previousMayBeDamaged);
    copy.reset();
    holders.clear();
    EXPECT_EQ(temp.Entries(), kOnlyTheBook);
    if (GetParam().bytes.empty()) {
        EXPECT_TRUE(fs::is_directory(book));
    } else {
        EXPECT_EQ(ReadBytes(book), GetParam().bytes);
    }
    ::SetFileAttributesW(book.c_str(), FILE_ATTRIBUTE_NORMAL);  // for the clean-up
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, WindowsSaveMadeMeanwhileTest,
                         testing::ValuesIn(kMadeMeanwhileCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A book that another program deletes or renames while it is replaced: the new book takes the
// name it left (the renamed one keeps the previous book), and "saved" means it has the name.
struct LeftCase {
    const char* name;
    const char* renamedTo;  // nullptr: deleted
};

void PrintTo(const LeftCase& row, std::ostream* out) {
    *out << row.name;
}

const LeftCase kLeftCases[] = {{"Deleted", nullptr}, {"Renamed", "campaign.txt"}};

class WindowsSaveLeftTest : public testing::TestWithParam<LeftCase> {};

TEST_P(WindowsSaveLeftTest, TheNewBookTakesTheNameTheBookLeftDuringTheReplace) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    WriteBytes(book, kPrevious);
    const std::unique_ptr<save_system::Target> target = OpenToSave(book);
    ASSERT_TRUE(target);
    std::unique_ptr<save_system::Copy> copy = WrittenCopy(*target, true);
    ASSERT_TRUE(copy);
    std::vector<std::string> names = kOnlyTheBook;
    if (GetParam().renamedTo != nullptr) {
        ASSERT_TRUE(::MoveFileW(book.c_str(), (temp.Path() / GetParam().renamedTo).c_str()));
        names.insert(names.begin(), GetParam().renamedTo);
    } else {
        ASSERT_TRUE(::DeleteFileW(book.c_str()));
    }

    const SaveResult published = copy->Publish(true, Soon());

    EXPECT_TRUE(published.Saved()) << StepName(published.step) << ": " << published.Reason();
    copy.reset();
    EXPECT_EQ(ReadBytes(book), kNew);
    EXPECT_EQ(temp.Entries(), names);
    if (GetParam().renamedTo != nullptr) {
        EXPECT_EQ(ReadBytes(temp.Path() / GetParam().renamedTo), kPrevious);
    }
}

// The rewrite in place opens the book it looked at, or starts over.
TEST_P(WindowsSaveLeftTest, TheRewriteInPlaceStartsOverWhenTheBookLeftItsName) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    WriteBytes(book, kPrevious);
    const std::unique_ptr<save_system::Target> target = OpenToSave(book);
    ASSERT_TRUE(target);
    if (GetParam().renamedTo != nullptr) {
        ASSERT_TRUE(::MoveFileW(book.c_str(), (temp.Path() / GetParam().renamedTo).c_str()));
        WriteBytes(book, "another program's file");  // a file of its own under the name
    } else {
        ASSERT_TRUE(::DeleteFileW(book.c_str()));
    }

    const SaveResult prepared = target->PrepareRewrite();

    EXPECT_EQ(prepared.error, SaveError::KeepsBeingReplaced) << prepared.Reason();
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, WindowsSaveLeftTest, testing::ValuesIn(kLeftCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A book that is a symbolic link keeps the link, and the file it leads to gets the new book.
TEST(WindowsSaveSteps, ASymbolicLinkKeepsItsLink) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    const fs::path target = temp.Path() / "campaign.txt";
    WriteBytes(target, kPrevious);
    if (!::CreateSymbolicLinkW(book.c_str(), L"campaign.txt",
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        (Attributes(book) & FILE_ATTRIBUTE_REPARSE_POINT) == 0 || Attributes(book) == ~DWORD{0} ||
        ReadBytes(book) != kPrevious) {
        GTEST_SKIP() << "this system makes no symbolic link that leads to its file (Wine makes "
                        "none that can be opened)";
    }

    const SaveResult saved = CarefulSave(book, kNew);

    EXPECT_TRUE(saved.Saved()) << saved.Reason();
    EXPECT_NE(Attributes(book) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link is gone";
    EXPECT_EQ(ReadBytes(target), kNew);
    EXPECT_EQ(temp.Entries(), (std::vector<std::string>{"campaign.txt", "spellbook.txt"}));
}

std::string OwnerOf(const fs::path& file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "unknown";
    }
    wchar_t* text = nullptr;
    std::string sid = "unknown";
    if (::ConvertSidToStringSidW(owner, &text)) {
        sid = fs::path(text).string();
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return sid;
}

// Another user's book stays theirs: rewritten in place, not replaced by a copy of the saving
// user's. as-ordinary-user.sh gives the test, run as nobody, a book of root's that nobody may
// write, in a folder of nobody's, in VELLOMIR_OTHER_USERS_BOOK.
TEST(WindowsSaveSteps, AnotherUsersBookIsRewrittenInPlace) {
    const char* given = std::getenv("VELLOMIR_OTHER_USERS_BOOK");
    if (given == nullptr || *given == '\0') {
        GTEST_SKIP() << "no book of another user's: the tests give one where they run as root "
                        "(as-ordinary-user.sh)";
    }
    const fs::path book = given;
    const std::string owner = OwnerOf(book);
    ASSERT_NE(owner, "unknown");
    const std::vector<std::string> before = {book.filename().string()};

    const SaveResult saved = CarefulSave(book, kNew);

    EXPECT_TRUE(saved.Saved()) << saved.Reason();
    EXPECT_EQ(ReadBytes(book), kNew);
    EXPECT_EQ(OwnerOf(book), owner) << "the saving user's copy took its place";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(book.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, before);
}

// The fake's Windows errors, on systems without Windows' own category, stand for what the
// save's own category makes of them here.
TEST(WindowsErrors, ThePortableCategoryMeansWhatTheSavesOwnDoes) {
    const auto condition = [](const std::error_condition& of) {
        const bool portable = of.category() == std::generic_category();
        return std::pair(portable, portable ? of.value() : 0);
    };
    for (const unsigned long code : testing_support::PortableWindowsCodes()) {
        const std::error_code portable(static_cast<int>(code),
                                       testing_support::PortableWindowsCategory());
        EXPECT_EQ(condition(portable.default_error_condition()),
                  condition(WindowsError(code).default_error_condition()))
            << code << ": " << WindowsError(code).message();
    }
}

}  // namespace
}  // namespace vellomir
