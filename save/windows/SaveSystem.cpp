// The save's system calls on Windows. A copy takes the file's place through ReplaceFileW, which
// keeps the file's ACL, attributes, streams and creation time; the owner it cannot keep, so
// another user's file is rewritten in place. ReplaceFileW wants full paths, so every path is made
// absolute first. Other programs open files for a moment all the time (virus scanners, search
// indexers, backup tools): a step they hold up is tried again until the save's deadline, a copy
// is held by this save alone until it is named, and a copy that cannot be removed at once is
// marked hidden and removed by a later save.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "save/SaveSystem.h"
#include "save/windows/WindowsError.h"

namespace vellomir::save_system {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long to wait between two tries of a step that another program holds up.
constexpr auto kPause = 10ms;
// A previous book that a failed replace left under its backup name is put back for this long
// after the deadline: giving up there would leave no book under its name.
constexpr auto kRestoreGrace = kPatience;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a copy takes of the attributes of the file it replaces. ReplaceFileW gives them too,
// but not every implementation of it does.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::error_code LastError() {
    return WindowsError(::GetLastError());
}

std::error_code Done(BOOL succeeded) {
    return succeeded ? std::error_code() : LastError();
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() { Close(); }

    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
        }
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

Handle OpenFile(const fs::path& path, DWORD access, DWORD share, DWORD flags = 0) {
    return Handle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | flags, nullptr));
}

bool HeldByAnother(const std::error_code& error) {
    return error == WindowsError(ERROR_SHARING_VIOLATION) ||
           error == WindowsError(ERROR_LOCK_VIOLATION);
}

bool PastDeadline(Deadline deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

// Runs `attempt`, which returns an error, empty when done, again while `holdsUp` says another
// program is in the way, until `deadline`.
template <typename Attempt, typename HoldsUp>
std::error_code Patiently(Deadline deadline, Attempt attempt, HoldsUp holdsUp) {
    for (;;) {
        const std::error_code error = attempt();
        if (!error || !holdsUp(error) || PastDeadline(deadline)) {
            return error;
        }
        std::this_thread::sleep_for(kPause);
    }
}

template <typename Attempt>
std::error_code Patiently(Deadline deadline, Attempt attempt) {
    return Patiently(deadline, attempt, HeldByAnother);
}

// A sharing violation that lasted the whole patience, in words that say what it is.
std::error_code InWords(const std::error_code& error) {
    return error == WindowsError(ERROR_SHARING_VIOLATION)
               ? make_error_code(SaveError::OpenElsewhere)
               : error;
}

fs::path FullPath(const fs::path& path) {
    // A network or device path (\\server\share, \\.\pipe\name) is full already, and the
    // library would take it for one on the working drive.
    if (path.native().starts_with(L"\\\\")) {
        return path;
    }
    std::error_code noWorkingFolder;
    fs::path full = fs::absolute(path, noWorkingFolder);
    return noWorkingFolder ? path : full;
}

bool Exists(const fs::path& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a copy or an old book that no save needs any more, trying again until `deadline`
// while another program holds it; one that stays held is marked hidden, for a later save.
void RemovePatiently(const fs::path& path, Deadline deadline) {
    const std::error_code error =
        Patiently(deadline, [&] { return Done(::DeleteFileW(path.c_str())); });
    if (error && Exists(path)) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    }
}

OVERLAPPED At(LONGLONG offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<ULONGLONG>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32u);
    return at;
}

// Writes at `offset`, or where the file stands when negative; `done` counts the bytes that
// reached the file, also on a failure. A write that takes nothing is a full disk.
std::error_code WriteAll(HANDLE file, std::string_view bytes, LONGLONG offset, std::size_t& done) {
    done = 0;
    while (done < bytes.size()) {
        const auto chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30u));
        OVERLAPPED at = At(offset + static_cast<LONGLONG>(done));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, offset < 0 ? nullptr : &at)) {
            return LastError();
        }
        if (written == 0) {
            return WindowsError(ERROR_DISK_FULL);
        }
        done += written;
    }
    return {};
}

std::error_code WriteAll(HANDLE file, std::string_view bytes, LONGLONG offset = -1) {
    std::size_t written = 0;
    return WriteAll(file, bytes, offset, written);
}

std::error_code SetEnd(HANDLE file, LONGLONG size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return Done(::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end));
}

std::error_code FlushBuffers(HANDLE file) {
    return Done(::FlushFileBuffers(file));
}

// Whether the file belongs to this user, so that a copy made by this user is still its file.
bool OwnedBySaver(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool same = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        // The owner a new file gets, and the user: an administrator's files may have either.
        for (const TOKEN_INFORMATION_CLASS kind : {TokenOwner, TokenUser}) {
            DWORD size = 0;
            ::GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<unsigned char> buffer(size);
            if (size > 0 && ::GetTokenInformation(token, kind, buffer.data(), size, &size)) {
                const PSID sid = kind == TokenOwner
                                     ? reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner
                                     : reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
                same = same || ::EqualSid(owner, sid);
            }
        }
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return same;
}

// ----- The copy -----

// The names a save gives its copies and backups of `book`: the book's name after a dot, then the
// saving process and a number; a later save tells by the process whether one is a dead save's.
std::wstring CopyStem(const fs::path& book) {
    return L"." + book.filename().wstring() + L".";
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

// A new file beside the book, held by this save alone (no other program may open it) until it
// takes the book's name.
class WindowsCopy : public Copy {
public:
    // `underItsName`: the book itself, made anew where `book` is a link to a file yet to be.
    static std::error_code Make(const fs::path& book, bool underItsName,
                                std::unique_ptr<WindowsCopy>& copy) {
        static unsigned counter = 0;
        std::unique_ptr<WindowsCopy> made(new WindowsCopy(book));
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring base = CopyStem(book) + std::to_wstring(::GetCurrentProcessId()) +
                                      L"-" + std::to_wstring(++counter);
            fs::path path = underItsName ? book : book.parent_path() / (base + L".tmp");
            made->file_ =
                Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (made->file_) {
                made->path_ = std::move(path);
                made->backup_ = book.parent_path() / (base + L".old");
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

    ~WindowsCopy() override {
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

    HANDLE get() const { return file_.get(); }

    std::error_code Write(std::string_view bytes) override { return WriteAll(file_.get(), bytes); }
    std::error_code Flush() override { return FlushBuffers(file_.get()); }

    SaveResult Publish(bool replace, Deadline deadline) override {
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

private:
    explicit WindowsCopy(fs::path book) : book_(std::move(book)) {}

    // A first book: renamed through the handle that still holds it, so that no other program
    // can have it open in the way; never over a file that another program made meanwhile.
    std::error_code TakeFreeName(Deadline deadline) {
        const std::wstring target = book_.wstring();
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) +
                                          target.size() * sizeof(wchar_t));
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
                return Done(::MoveFileExW(path_.c_str(), book_.c_str(), MOVEFILE_WRITE_THROUGH));
            });
        }
        if (error == WindowsError(ERROR_ALREADY_EXISTS) ||
            error == WindowsError(ERROR_FILE_EXISTS)) {
            return std::make_error_code(std::errc::file_exists);
        }
        return error;
    }

    // Over the book, by ReplaceFileW, which renames the book to a backup name first: should it
    // then fail to rename the copy (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), the previous book is
    // under that name, and the copy under its own, and the move is finished or undone here.
    SaveResult Replace(Deadline deadline) {
        file_.Close();  // ReplaceFileW opens the copy itself
        const std::error_code error = Patiently(
            deadline,
            [&] {
                return Done(::ReplaceFileW(book_.c_str(), path_.c_str(), backup_.c_str(), 0,
                                           nullptr, nullptr));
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
            (!Exists(book_) && Exists(backup_))) {
            return FinishMove(deadline);
        }
        return Failed(
            SaveStep::Publish,
            HeldByAnother(error) || error == WindowsError(ERROR_UNABLE_TO_MOVE_REPLACEMENT)
                ? WindowsError(ERROR_UNABLE_TO_REMOVE_REPLACED)
                : error);
    }

    // The previous book has its backup name: the copy takes the book's name, or the previous
    // book its own again.
    SaveResult FinishMove(Deadline deadline) {
        const auto move = [](const fs::path& from, const fs::path& to) {
            return Done(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
        };
        const std::error_code moved = Patiently(deadline, [&] { return move(path_, book_); });
        if (!moved) {
            RemovePatiently(backup_, deadline);
            return {};
        }
        const std::error_code restored =
            Patiently(std::max(deadline, std::chrono::steady_clock::now()) + kRestoreGrace,
                      [&] { return move(backup_, book_); });
        SaveResult failed = Failed(SaveStep::Publish, InWords(moved));
        // Put back, the book is the previous one; else it stands under the backup name.
        failed.previousMayBeDamaged = static_cast<bool>(restored);
        return failed;
    }

    fs::path book_;
    fs::path path_;
    fs::path backup_;
    Handle file_;
    Deadline deadline_{};
    bool underItsName_ = false;
    bool published_ = false;
};

// Removes what saves of `book` that were killed, or held up by another program, left beside it.
void RemoveLeftovers(const fs::path& book) {
    const std::wstring stem = CopyStem(book);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((book.parent_path() / (stem + L"*")).c_str(), &found);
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
            RemovePatiently(book.parent_path() / name, std::chrono::steady_clock::now());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// ----- The opened file -----

class WindowsTarget : public Target {
public:
    WindowsTarget(fs::path path, Handle file, const SaveFacts& facts, Deadline deadline,
                  bool folder = false)
        : path_(std::move(path)),
          file_(std::move(file)),
          facts_(facts),
          deadline_(deadline),
          folder_(folder) {}

    const SaveFacts& Facts() const override { return facts_; }

    // Windows' own words where it has them: a file marked read-only is "Access is denied".
    std::error_code Refusal() const override {
        if (facts_.kind == SaveFacts::Kind::Other) {
            return make_error_code(folder_ ? SaveError::Folder : SaveError::NotAFile);
        }
        return WindowsError(ERROR_ACCESS_DENIED);
    }

    // The stream was opened for overlapped writing, so that a reader that takes nothing ends the
    // save at the deadline.
    SaveResult WriteStream(std::string_view bytes, Deadline deadline) override {
        Handle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (ready.get() == nullptr) {
            return Failed(SaveStep::Write, LastError());
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            OVERLAPPED at{};
            at.hEvent = ready.get();
            const auto chunk =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20u));
            DWORD written = 0;
            if (!::WriteFile(file_.get(), bytes.data() + done, chunk, nullptr, &at) &&
                ::GetLastError() != ERROR_IO_PENDING) {
                return Failed(SaveStep::Write, LastError());
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (::WaitForSingleObject(ready.get(), static_cast<DWORD>(std::max<long long>(
                                                       left.count(), 0))) != WAIT_OBJECT_0) {
                ::CancelIoEx(file_.get(), &at);
                ::GetOverlappedResult(file_.get(), &at, &written, TRUE);
                return Failed(SaveStep::Write, SaveError::ReaderTakesNoMore);
            }
            if (!::GetOverlappedResult(file_.get(), &at, &written, FALSE)) {
                return Failed(SaveStep::Write, LastError());
            }
            if (written == 0) {
                return Failed(SaveStep::Write, SaveError::ReaderTakesNoMore);
            }
            done += written;
        }
        return {};
    }

    // ----- For the renamed copy -----

    std::error_code MakeCopy(bool besideTheName, std::unique_ptr<Copy>& copy) override {
        // ReplaceFileW deletes the old file: where another program holds it without leave to do
        // so, it fails. Such a file is rewritten in place instead, which keeps it what it is too.
        if (const std::error_code held = Patiently(deadline_, [this] { return MayBeDeleted(); })) {
            return HeldByAnother(held) ? WindowsError(ERROR_UNABLE_TO_REMOVE_REPLACED) : held;
        }
        std::unique_ptr<WindowsCopy> made;
        const std::error_code error = WindowsCopy::Make(path_, !besideTheName, made);
        copy = std::move(made);
        return error;
    }

    std::error_code GiveIdentity(Copy& copy) override {
        FILE_BASIC_INFO old{};
        if (!::GetFileInformationByHandleEx(file_.get(), FileBasicInfo, &old, sizeof old)) {
            return LastError();
        }
        FILE_BASIC_INFO identity{};  // the times left at zero stay as they are
        identity.CreationTime = old.CreationTime;
        identity.FileAttributes = (old.FileAttributes & kKeptAttributes) != 0
                                      ? old.FileAttributes & kKeptAttributes
                                      : FILE_ATTRIBUTE_NORMAL;
        const HANDLE made = static_cast<WindowsCopy&>(copy).get();
        const std::error_code error =
            Done(::SetFileInformationByHandle(made, FileBasicInfo, &identity, sizeof identity));
        file_.Close();  // ReplaceFileW must be able to rename the old file
        return error;
    }

    void RemoveLeftovers() override { save_system::RemoveLeftovers(path_); }
    // MoveFileExW and ReplaceFileW write the names through; Windows flushes no folder.
    std::error_code FlushFolder() override { return {}; }

    // ----- For the rewrite in place -----

    // Read and written by this save, which others may read, rename and delete meanwhile, but
    // not write.
    SaveResult PrepareRewrite() override {
        Handle file;
        const std::error_code error = Patiently(deadline_, [&] {
            file =
                OpenFile(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
            return file ? std::error_code() : LastError();
        });
        if (error) {
            return Failed(SaveStep::Open, InWords(error));
        }
        file_ = std::move(file);
        return {};
    }

    std::error_code TryLock() override {
        OVERLAPPED whole{};
        if (::LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         MAXDWORD, MAXDWORD, &whole)) {
            return {};
        }
        const std::error_code error = LastError();
        return HeldByAnother(error)
                   ? std::make_error_code(std::errc::resource_unavailable_try_again)
                   : error;
    }

    void Unlock() override {
        OVERLAPPED whole{};
        ::UnlockFileEx(file_.get(), 0, MAXDWORD, MAXDWORD, &whole);  // closing lets it go too
    }

    std::error_code Inspect(std::uint64_t& size) override {
        LARGE_INTEGER now{};
        if (!::GetFileSizeEx(file_.get(), &now)) {
            return LastError();
        }
        size = static_cast<std::uint64_t>(now.QuadPart);
        return {};
    }

    std::error_code ReadHead(std::uint64_t length, std::string& bytes) override {
        bytes.resize(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto chunk =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30u));
            OVERLAPPED at = At(static_cast<LONGLONG>(done));
            DWORD read = 0;
            if (!::ReadFile(file_.get(), bytes.data() + done, chunk, &read, &at)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_HANDLE_EOF) {
                    break;  // cut meanwhile: what is there is what it holds
                }
                return WindowsError(error);
            }
            if (read == 0) {
                break;
            }
            done += read;
        }
        bytes.resize(done);
        return {};
    }

    std::error_code WriteAt(std::uint64_t offset, std::string_view bytes,
                            std::size_t& written) override {
        return WriteAll(file_.get(), bytes, static_cast<LONGLONG>(offset), written);
    }

    // Windows takes no room ahead for a file's contents: the rewrite writes past the end.
    std::error_code Reserve(std::uint64_t) override {
        return std::make_error_code(std::errc::operation_not_supported);
    }

    std::error_code SetSize(std::uint64_t size) override {
        return SetEnd(file_.get(), static_cast<LONGLONG>(size));
    }

    std::error_code Flush() override { return FlushBuffers(file_.get()); }

    // A write takes nothing from a file on Windows.
    std::error_code KeepPrivileges() override { return {}; }

private:
    std::error_code MayBeDeleted() const {
        return OpenFile(path_, DELETE, kShareAll) ? std::error_code() : LastError();
    }

    fs::path path_;
    Handle file_;
    SaveFacts facts_;
    Deadline deadline_;
    bool folder_;
};

// ----- A book yet to be made -----

class WindowsPlaceOfNew : public CopySite {
public:
    explicit WindowsPlaceOfNew(fs::path path) : path_(std::move(path)) {}

    // A link to a file yet to be made: the file is made where it points, under its name.
    std::error_code MakeCopy(bool besideTheName, std::unique_ptr<Copy>& copy) override {
        const DWORD attributes = ::GetFileAttributesW(path_.c_str());
        const bool link =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        std::unique_ptr<WindowsCopy> made;
        const std::error_code error = WindowsCopy::Make(path_, link || !besideTheName, made);
        copy = std::move(made);
        return error;
    }
    std::error_code GiveIdentity(Copy&) override { return {}; }
    void RemoveLeftovers() override { save_system::RemoveLeftovers(path_); }
    std::error_code FlushFolder() override { return {}; }

private:
    fs::path path_;
};

}  // namespace

std::unique_ptr<Target> Open(const fs::path& path, Deadline deadline, SaveResult& failure) {
    fs::path full = FullPath(path);
    // First for writing, as anything saved over is, sharing everything: a program that has the
    // file open for writing, sharing it, is no reason to wait. Overlapped, for a device or a pipe
    // (one pipe instance takes one open), so that a reader that takes nothing ends the save.
    const auto openForWriting = [&](DWORD access) {
        Handle opened;
        const std::error_code error = Patiently(deadline, [&] {
            opened = OpenFile(full, access, kShareAll, FILE_FLAG_OVERLAPPED);
            return opened ? std::error_code() : LastError();
        });
        return std::pair(std::move(opened), error);
    };
    auto [file, error] = openForWriting(GENERIC_READ | GENERIC_WRITE);
    SaveFacts facts;
    if (error == WindowsError(ERROR_ACCESS_DENIED)) {
        // A folder, or a file marked read-only: the route decision refuses them.
        const DWORD attributes = ::GetFileAttributesW(full.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            facts.kind = SaveFacts::Kind::Other;
            return std::make_unique<WindowsTarget>(std::move(full), Handle(), facts, deadline,
                                                   true);
        }
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            facts.writeProtected = true;
            return std::make_unique<WindowsTarget>(std::move(full), Handle(), facts, deadline);
        }
        std::tie(file, error) = openForWriting(GENERIC_WRITE);  // a pipe that may only be written
    }
    if (error) {
        failure = Failed(SaveStep::Open, InWords(error));
        return nullptr;
    }
    const DWORD type = ::GetFileType(file.get());
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        facts.kind = SaveFacts::Kind::Stream;
        return std::make_unique<WindowsTarget>(std::move(full), std::move(file), facts, deadline);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (type != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &information)) {
        facts.kind = SaveFacts::Kind::Other;
        return std::make_unique<WindowsTarget>(std::move(full), Handle(), facts, deadline);
    }
    // A file is then held for reading only: the route decision and a copy need no more.
    Handle reader = OpenFile(full, GENERIC_READ, kShareAll);
    if (!reader) {
        failure = Failed(SaveStep::Open, InWords(LastError()));
        return nullptr;
    }
    // Root may open a read-only file for writing where Wine runs as root: it is kept all the
    // same, as on other systems.
    facts.writeProtected = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.severalNames = information.nNumberOfLinks > 1;
    // ReplaceFileW would replace a link itself: the file it points to is rewritten instead.
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    const bool link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    facts.copyCanTakeItsPlace = !link && OwnedBySaver(reader.get());
    return std::make_unique<WindowsTarget>(std::move(full), std::move(reader), facts, deadline);
}

std::unique_ptr<CopySite> PlaceOfNew(const fs::path& path, SaveResult&) {
    return std::make_unique<WindowsPlaceOfNew>(FullPath(path));
}

}  // namespace vellomir::save_system
