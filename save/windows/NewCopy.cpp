#include "save/windows/NewCopy.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace vellomir::save_windows {
namespace {

namespace fs = std::filesystem;

// A previous file that a failed replace left under its backup name is put back for this long
// after the deadline: giving up there would leave no file under its name.
constexpr auto kRestoreGrace = kSavePatience;

bool Exists(const fs::path& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a copy or a previous file that no save needs any more, trying again until `deadline`
// while another program holds it; one that stays held is marked hidden, for a later save.
void RemovePatiently(const fs::path& path, Deadline deadline) {
    const std::error_code error =
        Patiently(deadline, [&] { return Done(::DeleteFileW(path.c_str())); });
    if (error && Exists(path)) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    }
}

// The names a save gives its copies and backups of the file at `path`: the file's name after a
// dot, then the saving process and a number; a later save tells by the process whether one is a
// dead save's.
std::wstring CopyStem(const fs::path& path) {
    return L"." + path.filename().wstring() + L".";
}

// Whether the process that named a copy is still running (and is not this one), so that its
// copy may be in use.
bool RunningElsewhere(DWORD process) {
    if (process == ::GetCurrentProcessId()) {
        return false;
    }
    const HANDLE running = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (running == nullptr) {
        return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's: left alone
    }
    DWORD code = 0;
    const bool active = ::GetExitCodeProcess(running, &code) && code == STILL_ACTIVE;
    ::CloseHandle(running);
    return active;
}

}  // namespace

std::error_code NewCopy::Make(const fs::path& path, bool underItsName,
                              std::unique_ptr<NewCopy>& copy) {
    static unsigned counter = 0;
    std::unique_ptr<NewCopy> made(new NewCopy(path));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring base = CopyStem(path) + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter);
        fs::path own = underItsName ? path : path.parent_path() / (base + L".tmp");
        made->file_ = Handle(::CreateFileW(own.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (made->file_) {
            made->path_ = std::move(own);
            made->backup_ = path.parent_path() / (base + L".old");
            made->underItsName_ = underItsName;
            copy = std::move(made);
            return {};
        }
        const DWORD error = ::GetLastError();
        if (underItsName || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) {
            return WindowsError(error);
        }
    }
    return WindowsError(ERROR_FILE_EXISTS);
}

NewCopy::~NewCopy() {
    if (published_) {
        return;
    }
    if (file_) {
        // Still held by this save alone: deleted through its own handle.
        FILE_DISPOSITION_INFO remove{TRUE};
        if (::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &remove,
                                         sizeof remove)) {
            return;
        }
        file_.Close();
    }
    RemovePatiently(path_, std::max(deadline_, std::chrono::steady_clock::now() + kPause));
}

std::error_code NewCopy::Write(std::string_view bytes) {
    return WriteAll(file_.get(), bytes);
}

std::error_code NewCopy::Flush() {
    return FlushBuffers(file_.get());
}

SaveResult NewCopy::Publish(bool replace, Deadline deadline) {
    deadline_ = deadline;
    std::error_code error;
    if (underItsName_) {
        error = {};
    } else if (!replace) {
        error = TakeFreeName(deadline);
    } else {
        SaveResult replaced = Replace(deadline);
        if (!replaced.Saved()) {
            return replaced;
        }
    }
    if (error) {
        return Failed(SaveStep::Publish, error);
    }
    published_ = true;
    return {};
}

// A file yet to be: renamed through the handle that still holds it, so that no other program
// can have it open in the way; never over a file that another program made meanwhile.
std::error_code NewCopy::TakeFreeName(Deadline deadline) {
    const std::wstring target = name_.wstring();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::wmemcpy(rename->FileName, target.c_str(), target.size() + 1);
    std::error_code error = Patiently(deadline, [&] {
        return Done(::SetFileInformationByHandle(file_.get(), FileRenameInfo, rename,
                                                 static_cast<DWORD>(buffer.size())));
    });
    if (error == WindowsError(ERROR_INVALID_PARAMETER) ||
        error == WindowsError(ERROR_CALL_NOT_IMPLEMENTED)) {
        // No rename through a handle here: by name, once this save lets go of it.
        file_.Close();
        error = Patiently(deadline, [&] {
            return Done(::MoveFileExW(path_.c_str(), name_.c_str(), MOVEFILE_WRITE_THROUGH));
        });
    }
    if (error == WindowsError(ERROR_ALREADY_EXISTS) || error == WindowsError(ERROR_FILE_EXISTS)) {
        return std::make_error_code(std::errc::file_exists);
    }
    return error;
}

// Over the file, by ReplaceFileW, which renames the file to a backup name first: should it then
// fail to rename the copy (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), the previous file is under that
// name, and the copy under its own, and the move is finished or undone here.
SaveResult NewCopy::Replace(Deadline deadline) {
    file_.Close();  // ReplaceFileW opens the copy itself
    const std::error_code error = Patiently(
        deadline,
        [&] {
            return Done(
                ::ReplaceFileW(name_.c_str(), path_.c_str(), backup_.c_str(), 0, nullptr, nullptr));
        },
        [&](const std::error_code& failed) {
            // Nothing changed: both files keep their names, while another program holds one.
            return HeldByAnother(failed) ||
                   failed == WindowsError(ERROR_UNABLE_TO_REMOVE_REPLACED) ||
                   failed == WindowsError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        });
    if (!error) {
        RemovePatiently(backup_, deadline);
        return {};
    }
    if (error == WindowsError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) ||
        (!Exists(name_) && Exists(backup_))) {
        return FinishMove(deadline);
    }
    if (error == WindowsError(ERROR_FILE_NOT_FOUND) && !Exists(name_) && Exists(path_)) {
        return TakeNameLeft(deadline);
    }
    return Failed(SaveStep::Publish,
                  HeldByAnother(error) || error == WindowsError(ERROR_UNABLE_TO_MOVE_REPLACEMENT)
                      ? WindowsError(ERROR_UNABLE_TO_REMOVE_REPLACED)
                      : error);
}

// Another program deleted or renamed the file since it was opened: the copy takes the name it
// left, and never a file that another program made under it meanwhile, which the next round
// saves over instead.
SaveResult NewCopy::TakeNameLeft(Deadline deadline) {
    const std::error_code moved = Patiently(deadline, [&] {
        return Done(::MoveFileExW(path_.c_str(), name_.c_str(), MOVEFILE_WRITE_THROUGH));
    });
    if (moved == WindowsError(ERROR_ALREADY_EXISTS) || moved == WindowsError(ERROR_FILE_EXISTS)) {
        return Failed(SaveStep::Publish, SaveError::KeepsBeingReplaced);
    }
    return moved ? Failed(SaveStep::Publish, moved) : SaveResult();
}

// The previous file has its backup name: the copy takes the file's name, or the previous file
// its own again.
SaveResult NewCopy::FinishMove(Deadline deadline) {
    const auto move = [](const fs::path& from, const fs::path& to) {
        return Done(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
    };
    const std::error_code moved = Patiently(deadline, [&] { return move(path_, name_); });
    if (!moved) {
        RemovePatiently(backup_, deadline);
        return {};
    }
    const std::error_code restored =
        Patiently(std::max(deadline, std::chrono::steady_clock::now()) + kRestoreGrace,
                  [&] { return move(backup_, name_); });
    SaveResult failed = Failed(SaveStep::Publish, InWords(moved));
    // Put back, the file is the previous one; else it stands under the backup name.
    failed.previousMayBeDamaged = static_cast<bool>(restored);
    return failed;
}

void RemoveLeftovers(const fs::path& path) {
    const std::wstring stem = CopyStem(path);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((path.parent_path() / (stem + L"*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        // .NAME.PROCESS-NUMBER.tmp or .old
        const std::wstring rest = name.substr(stem.size());
        const std::size_t dash = rest.find(L'-');
        const bool ours = dash != std::wstring::npos && dash > 0 &&
                          rest.find_first_not_of(L"0123456789") == dash &&
                          (rest.ends_with(L".tmp") || rest.ends_with(L".old"));
        if (!ours || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        const auto process = static_cast<DWORD>(std::wcstoul(rest.c_str(), nullptr, 10));
        if (!RunningElsewhere(process)) {
            RemovePatiently(path.parent_path() / name, std::chrono::steady_clock::now());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace vellomir::save_windows
