// The save's system calls on Windows. A copy takes the file's place through ReplaceFileW,
// which keeps the file's ACL, attributes, streams and creation time; the owner it cannot keep,
// so another user's file is rewritten in place. ReplaceFileW wants full paths, so every path
// is made absolute first. A file that another program holds open without sharing it (editors,
// virus scanners) is tried again for a moment before the save gives up.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "save/SaveSystem.h"
#include "save/windows/WindowsError.h"

namespace vellomir::save_system {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long to wait between two tries to open a file another program holds.
constexpr auto kPause = 50ms;
// What a copy takes of the attributes of the file it replaces. ReplaceFileW gives them too,
// but not every implementation of it does.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::error_code LastError() {
    return WindowsError(::GetLastError());
}

SaveResult Fail(SaveStep step, std::error_code error = LastError()) {
    return Failed(error, step);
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
            ::CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

bool HeldByAnother(const std::error_code& error) {
    return error == WindowsError(ERROR_SHARING_VIOLATION) ||
           error == WindowsError(ERROR_LOCK_VIOLATION);
}

// Runs `attempt`, which returns an error, empty when done, again while another program holds
// the file, for as long as the save's patience lasts.
template <typename Attempt>
std::error_code Patiently(Attempt attempt) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const std::error_code error = attempt();
        if (!HeldByAnother(error) || std::chrono::steady_clock::now() > deadline) {
            return error;
        }
        std::this_thread::sleep_for(kPause);
    }
}

fs::path FullPath(const fs::path& path) {
    std::error_code noWorkingFolder;
    fs::path full = fs::absolute(path, noWorkingFolder);
    return noWorkingFolder ? path : full;
}

// The target opened for the save: read, for putting the old bytes back, and written. Others
// may read it meanwhile, and delete or rename it, but not write it.
std::error_code OpenForSave(const fs::path& path, Handle& file) {
    return Patiently([&] {
        file = Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        return file ? std::error_code() : LastError();
    });
}

OVERLAPPED At(LONGLONG offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<ULONGLONG>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32u);
    return at;
}

// Writes at `offset`, or where the file stands when negative; `done` counts the bytes that
// reached the file, also on a failure.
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
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)
               ? std::error_code()
               : LastError();
}

std::error_code FlushBuffers(HANDLE file) {
    return ::FlushFileBuffers(file) ? std::error_code() : LastError();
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

// A new file beside the one it is to become, under a name of its own until it takes that
// file's name. Deleted unless it did.
class NewCopy {
public:
    NewCopy() = default;
    NewCopy(const NewCopy&) = delete;
    NewCopy& operator=(const NewCopy&) = delete;
    ~NewCopy() {
        file_.Close();
        if (!path_.empty()) {
            ::DeleteFileW(path_.c_str());
        }
    }

    std::error_code Create(const fs::path& beside) {
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path path = beside.parent_path() / (L"." + beside.filename().wstring() + L"." +
                                                    std::to_wstring(::GetCurrentProcessId()) +
                                                    L"-" + std::to_wstring(++counter) + L".tmp");
            file_ = Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_) {
                path_ = std::move(path);
                return {};
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                return WindowsError(error);
            }
        }
        return WindowsError(ERROR_FILE_EXISTS);
    }

    HANDLE get() const { return file_.get(); }
    void Close() { file_.Close(); }

    // Takes the name `target`: over the file of that name, or only where there is none.
    std::error_code Publish(const fs::path& target, bool replace) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0u);
        if (!::MoveFileExW(path_.c_str(), target.c_str(), flags)) {
            return LastError();
        }
        path_.clear();
        return {};
    }

    // Takes the place of the existing file `target`, whose identity Windows gives it.
    std::error_code Replace(const fs::path& target) {
        if (!::ReplaceFileW(target.c_str(), path_.c_str(), nullptr, 0, nullptr, nullptr)) {
            return LastError();
        }
        path_.clear();
        return {};
    }

    // After a replace that removed the old file but could not rename the copy: the copy, which
    // now holds the only contents, keeps its name.
    void Keep() { path_.clear(); }

private:
    fs::path path_;
    Handle file_;
};

class WindowsTarget : public Target {
public:
    WindowsTarget(fs::path path, Handle file, const Facts& facts, bool folder = false)
        : path_(std::move(path)), file_(std::move(file)), facts_(facts), folder_(folder) {}

    const Facts& GetFacts() const override { return facts_; }

    // Windows' own words where it has them: a file marked read-only is "Access is denied".
    std::error_code Refusal() const override {
        if (facts_.kind == Facts::Kind::Other) {
            return make_error_code(folder_ ? SaveError::Folder : SaveError::NotAFile);
        }
        return WindowsError(ERROR_ACCESS_DENIED);
    }

    SaveResult WriteStream(std::string_view bytes, Deadline) override {
        if (const std::error_code error = WriteAll(file_.get(), bytes)) {
            return Fail(SaveStep::Write, error);
        }
        return {};
    }

    SaveResult ReplaceByCopy(std::string_view bytes) override {
        // ReplaceFileW deletes the old file: where another program holds it without leave to
        // do so, it fails, and some implementations leave a file of their own behind when it
        // does. Such a file is rewritten in place instead, which keeps it what it is too.
        if (const std::error_code held = Patiently([this] { return MayBeDeleted(); })) {
            return Fail(SaveStep::Publish,
                        HeldByAnother(held) ? WindowsError(ERROR_UNABLE_TO_REMOVE_REPLACED) : held);
        }
        NewCopy copy;
        if (const std::error_code error = copy.Create(path_)) {
            return Fail(SaveStep::Open, error);
        }
        if (const std::error_code error = WriteAll(copy.get(), bytes)) {
            return Fail(SaveStep::Write, error);
        }
        FILE_BASIC_INFO old{};
        if (!::GetFileInformationByHandleEx(file_.get(), FileBasicInfo, &old, sizeof old)) {
            return Fail(SaveStep::CopyIdentity);
        }
        FILE_BASIC_INFO identity{};  // the times left at zero stay as they are
        identity.CreationTime = old.CreationTime;
        identity.FileAttributes = (old.FileAttributes & kKeptAttributes) != 0
                                      ? old.FileAttributes & kKeptAttributes
                                      : FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(copy.get(), FileBasicInfo, &identity, sizeof identity)) {
            return Fail(SaveStep::CopyIdentity);
        }
        if (const std::error_code error = FlushBuffers(copy.get())) {
            return Fail(SaveStep::Flush, error);
        }
        copy.Close();
        file_.Close();  // ReplaceFileW must be able to delete the old file
        const std::error_code error = copy.Replace(path_);
        if (!error) {
            return {};
        }
        if (error == WindowsError(ERROR_UNABLE_TO_MOVE_REPLACEMENT)) {
            // The old file is gone and the copy has its own name still: finish the move.
            if (const std::error_code moved = copy.Publish(path_, true)) {
                SaveResult lost = Fail(SaveStep::Publish, moved);
                lost.previousMayBeDamaged = true;
                copy.Keep();
                return lost;
            }
            return {};
        }
        // Nothing changed. The file is held without leave to delete it, or may not be deleted:
        // a rewrite in place still keeps it what it is.
        if (const std::error_code reopened = OpenForSave(path_, file_)) {
            return Fail(SaveStep::Publish, reopened);
        }
        return Fail(SaveStep::Publish,
                    error == WindowsError(ERROR_ACCESS_DENIED) || HeldByAnother(error)
                        ? WindowsError(ERROR_UNABLE_TO_REMOVE_REPLACED)
                        : error);
    }

    SaveResult PrepareRewrite() override {
        if (!file_) {
            if (const std::error_code error = OpenForSave(path_, file_)) {
                return Fail(SaveStep::Open, error);
            }
        }
        return {};
    }

    // ----- For the rewrite in place -----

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
        Handle deleter(::CreateFileW(path_.c_str(), DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return deleter ? std::error_code() : LastError();
    }

    fs::path path_;
    Handle file_;
    Facts facts_;
    bool folder_;
};

}  // namespace

std::unique_ptr<Target> Open(const fs::path& path, SaveResult& failure) {
    fs::path full = FullPath(path);
    Handle file;
    const std::error_code error = OpenForSave(full, file);
    Facts facts;
    if (error == WindowsError(ERROR_ACCESS_DENIED)) {
        // A folder, or a file marked read-only: the route decision refuses them.
        const DWORD attributes = ::GetFileAttributesW(full.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            facts.kind = Facts::Kind::Other;
            return std::make_unique<WindowsTarget>(std::move(full), Handle(), facts, true);
        }
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            facts.writeProtected = true;
            return std::make_unique<WindowsTarget>(std::move(full), Handle(), facts);
        }
    }
    if (error) {
        failure = Fail(SaveStep::Open, error);
        return nullptr;
    }
    const DWORD type = ::GetFileType(file.get());
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        facts.kind = Facts::Kind::Stream;
        return std::make_unique<WindowsTarget>(std::move(full), std::move(file), facts);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (type != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &information)) {
        facts.kind = Facts::Kind::Other;
        return std::make_unique<WindowsTarget>(std::move(full), std::move(file), facts);
    }
    // Root may open a read-only file for writing where Wine runs as root: it is kept all the
    // same, as on other systems.
    facts.writeProtected = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.severalNames = information.nNumberOfLinks > 1;
    // ReplaceFileW would replace a link itself: the file it points to is rewritten instead.
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    const bool link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    facts.copyCanTakeItsPlace = !link && OwnedBySaver(file.get());
    return std::make_unique<WindowsTarget>(std::move(full), std::move(file), facts);
}

SaveResult CreateNew(const fs::path& path, std::string_view bytes) {
    const fs::path full = FullPath(path);
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link to a file yet to be made: the file is made where it points, and written there.
        Handle file(::CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return Fail(SaveStep::Open);
        }
        if (const std::error_code error = WriteAll(file.get(), bytes)) {
            return Fail(SaveStep::Write, error);
        }
        if (const std::error_code error = FlushBuffers(file.get())) {
            return Fail(SaveStep::Flush, error);
        }
        return {};
    }
    NewCopy copy;
    if (const std::error_code error = copy.Create(full)) {
        return Fail(SaveStep::Open, error);
    }
    if (const std::error_code error = WriteAll(copy.get(), bytes)) {
        return Fail(SaveStep::Write, error);
    }
    if (const std::error_code error = FlushBuffers(copy.get())) {
        return Fail(SaveStep::Flush, error);
    }
    copy.Close();
    // Never over a file that another program made meanwhile: that one is saved over next.
    if (const std::error_code error = copy.Publish(full, false)) {
        return Fail(SaveStep::Publish, error);
    }
    return {};
}

}  // namespace vellomir::save_system
