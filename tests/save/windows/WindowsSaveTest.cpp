// What saving does on Windows to the file it replaces, one row per situation: saved or the
// condition it was refused with (and, for a refusal, the words Windows users know), the bytes of
// every name afterwards, the attributes kept, and nothing left beside the file. Another program
// that holds the file is hold_file.exe, started beside this test. What Wine cannot show (ACLs,
// owners, alternate data streams) is not here.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "save/CarefulSave.h"
#include "save/SaveResult.h"
#include "save/windows/WindowsError.h"

namespace vellomir {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TempFolder;
using testing_support::WriteBytes;

const std::string kPrevious = "\"--First Level Spells--\"\r\n\"Sleep\"\r\n";
const std::string kNew = "\"--First Level Spells--\"\r\n\"Magic Missile\"\r\n\"Web\"\r\n";

fs::path HoldFileProgram() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / "hold_file.exe";
}

// Another program with the file open, from its start until it lets go or the test ends.
class Holder {
public:
    Holder(const fs::path& file, int milliseconds, bool readOnly) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherited, 0));
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" + HoldFileProgram().wstring() + L"\" \"" + file.wstring() +
                               L"\" " + std::to_wstring(milliseconds) + (readOnly ? L" read" : L"");
        const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                              nullptr, nullptr, &startup, &process_);
        ::CloseHandle(writeEnd);
        EXPECT_TRUE(started) << "hold_file.exe did not start";
        // It says "held" once it has the file, or closes its output when it could not open it.
        char said[8] = {};
        DWORD read = 0;
        EXPECT_TRUE(started && ::ReadFile(readEnd, said, 4, &read, nullptr) &&
                    std::string(said, read) == "held")
            << "hold_file.exe did not get the file";
        ::CloseHandle(readEnd);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        if (process_.hProcess != nullptr) {
            ::TerminateProcess(process_.hProcess, 0);
            ::WaitForSingleObject(process_.hProcess, INFINITE);
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
    }

private:
    PROCESS_INFORMATION process_{};
};

struct Scene {
    fs::path folder;
    fs::path book;
    std::vector<std::unique_ptr<Holder>> holders;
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
         scene.holders.push_back(std::make_unique<Holder>(scene.book, 300, false));
     },
     {},
     After::NewBook},
    {"FileHeldByAnotherProgramIsReportedAndKept",
     [](Scene& scene) {
         WriteBytes(scene.book, kPrevious);
         scene.holders.push_back(std::make_unique<Holder>(scene.book, 60000, false));
     },
     std::errc::device_or_resource_busy, After::PreviousBook},
    {"FileAnotherProgramReadsWithoutLeaveToDeleteIsRewrittenInPlace",
     [](Scene& scene) {
         WriteBytes(scene.book, kPrevious);
         scene.holders.push_back(std::make_unique<Holder>(scene.book, 60000, true));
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

}  // namespace
}  // namespace vellomir
