// CarefulSave on Windows. A file with one name is replaced by a complete copy through
// ReplaceFileW, which gives the copy the old file's attributes, ACL, streams and creation time;
// a file with several names, or one that cannot be replaced so, is rewritten in place after its
// new length is reserved. A read-only file is refused. A file that another program holds open
// is tried again for a while before the save gives up.
#include "generate/CarefulSave.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "generate/WindowsError.h"

namespace vellomir {
namespace {

namespace fs = std::filesystem;

// Not Windows errors: another program made the file between two steps; start again.
constexpr DWORD kCreatedMeanwhile = 0xE0000001;
// How long a file that another program holds open is waited for.
constexpr auto kSharingPatience = std::chrono::seconds(2);
constexpr auto kSharingPause = std::chrono::milliseconds(100);

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~UniqueHandle() { Close(); }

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

DWORD ErrorUnless(bool ok) {
    return ok ? ERROR_SUCCESS : ::GetLastError();
}

DWORD WriteAll(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            return ::GetLastError();
        }
        done += written;
    }
    return ERROR_SUCCESS;
}

DWORD MoveTo(HANDLE file, LONGLONG offset) {
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    return ErrorUnless(::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0);
}

DWORD CutAt(HANDLE file, LONGLONG size) {
    if (const DWORD failure = MoveTo(file, size); failure != ERROR_SUCCESS) {
        return failure;
    }
    return ErrorUnless(::SetEndOfFile(file) != 0);
}

bool IsDiskFull(DWORD failure) {
    return failure == ERROR_DISK_FULL || failure == ERROR_HANDLE_DISK_FULL;
}

// A complete new file beside the one it is to become, under a name of its own until then.
// Deleted unless it took the place it was made for.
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

    DWORD Write(const fs::path& target, std::string_view bytes) {
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            path_ = target.parent_path() / (L"." + target.filename().wstring() + L"." +
                                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                            std::to_wstring(++counter) + L".tmp");
            file_ = UniqueHandle(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file_) {
                const DWORD failure = ::GetLastError();
                path_.clear();
                if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
                    return failure;
                }
            }
        }
        if (!file_) {
            return ERROR_FILE_EXISTS;
        }
        if (const DWORD failure = WriteAll(file_.get(), bytes); failure != ERROR_SUCCESS) {
            return failure;
        }
        const DWORD flushed = ErrorUnless(::FlushFileBuffers(file_.get()) != 0);
        file_.Close();
        return flushed;
    }

    // Takes the place of the existing file `target`, which Windows keeps what it was.
    DWORD Replace(const fs::path& target) {
        if (::ReplaceFileW(target.c_str(), path_.c_str(), nullptr, 0, nullptr, nullptr)) {
            path_.clear();
            return ERROR_SUCCESS;
        }
        const DWORD failure = ::GetLastError();
        if (failure == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            // The old file is gone already and the copy still has its own name: finish the move.
            return Publish(target, true);
        }
        return failure;
    }

    // Takes the name `target`; without `replace`, kCreatedMeanwhile when a file has it now.
    DWORD Publish(const fs::path& target, bool replace) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!::MoveFileExW(path_.c_str(), target.c_str(), flags)) {
            const DWORD failure = ::GetLastError();
            return failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS
                       ? kCreatedMeanwhile
                       : failure;
        }
        path_.clear();
        return ERROR_SUCCESS;
    }

private:
    fs::path path_;
    UniqueHandle file_;
};

// The in-place route: the same file, rewritten, after room for the new length is taken, so
// that a full disk changes nothing; any later failure puts the previous bytes back.
DWORD WriteInPlace(HANDLE file, std::string_view bytes) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        return ::GetLastError();
    }
    std::string previous(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    const bool canRestore =
        MoveTo(file, 0) == ERROR_SUCCESS &&
        ::ReadFile(file, previous.data(), static_cast<DWORD>(previous.size()), &read, nullptr) &&
        read == previous.size();
    const auto wanted = static_cast<LONGLONG>(bytes.size());
    if (wanted > size.QuadPart) {
        if (const DWORD failure = CutAt(file, wanted); failure != ERROR_SUCCESS) {
            CutAt(file, size.QuadPart);
            return failure;
        }
    }
    auto rewrite = [file](std::string_view with) {
        DWORD failure = MoveTo(file, 0);
        if (failure == ERROR_SUCCESS) {
            failure = WriteAll(file, with);
        }
        if (failure == ERROR_SUCCESS) {
            failure = CutAt(file, static_cast<LONGLONG>(with.size()));
        }
        if (failure == ERROR_SUCCESS) {
            failure = ErrorUnless(::FlushFileBuffers(file) != 0);
        }
        return failure;
    };
    const DWORD failure = rewrite(bytes);
    if (failure != ERROR_SUCCESS && canRestore) {
        rewrite(previous);
    }
    return failure;
}

// Why an existing file cannot be opened for writing, in the clearest words Windows has.
DWORD WhyNotWritable(const fs::path& target, DWORD failure) {
    if (failure != ERROR_ACCESS_DENIED) {
        return failure;
    }
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return failure;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return kErrorDirectoryNotSupported;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ERROR_FILE_READ_ONLY;
    }
    return failure;
}

DWORD SaveExisting(const fs::path& target, UniqueHandle file, std::string_view bytes) {
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return WriteAll(file.get(), bytes);  // a device or a pipe takes the bytes as they come
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(file.get(), &facts)) {
        return ::GetLastError();
    }
    if (facts.nNumberOfLinks == 1) {
        NewCopy copy;
        DWORD failure = copy.Write(target, bytes);
        if (failure == ERROR_SUCCESS) {
            // ReplaceFileW must be able to delete the old file: let it go.
            file.Close();
            failure = copy.Replace(target);
            if (failure != ERROR_UNABLE_TO_REMOVE_REPLACED && failure != ERROR_SHARING_VIOLATION &&
                failure != ERROR_ACCESS_DENIED) {
                return failure;
            }
            // The old file may not be deleted, or another program holds it so: write it in place.
            file = UniqueHandle(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) {
                return WhyNotWritable(target, ::GetLastError());
            }
        } else if (failure != ERROR_ACCESS_DENIED && !IsDiskFull(failure)) {
            return failure;
        }
        // The folder takes no new file, or the disk has no room for a second copy.
    }
    // Several names: only the same file, rewritten, shows the new book under each of them.
    return WriteInPlace(file.get(), bytes);
}

DWORD SaveNew(const fs::path& target, std::string_view bytes) {
    NewCopy copy;
    if (const DWORD failure = copy.Write(target, bytes); failure != ERROR_SUCCESS) {
        return failure;
    }
    return copy.Publish(target, false);
}

DWORD SaveOnce(const fs::path& target, std::string_view bytes) {
    UniqueHandle file(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
        return SaveExisting(target, std::move(file), bytes);
    }
    const DWORD failure = ::GetLastError();
    if (failure == ERROR_FILE_NOT_FOUND) {
        return SaveNew(target, bytes);
    }
    return WhyNotWritable(target, failure);
}

}  // namespace

SaveOutcome CarefulSave(const fs::path& path, std::string_view bytes) {
    std::error_code noWorkingFolder;
    // ReplaceFileW wants full paths.
    const fs::path target = fs::absolute(path, noWorkingFolder);
    if (noWorkingFolder) {
        return {false, noWorkingFolder.message()};
    }
    const auto giveUp = std::chrono::steady_clock::now() + kSharingPatience;
    DWORD failure = ERROR_SUCCESS;
    for (int round = 0; round < 100; ++round) {
        failure = SaveOnce(target, bytes);
        if (failure == kCreatedMeanwhile) {
            continue;
        }
        // Editors and virus scanners hold a file for a moment.
        const bool held = failure == ERROR_SHARING_VIOLATION || failure == ERROR_LOCK_VIOLATION;
        if (!held || std::chrono::steady_clock::now() >= giveUp) {
            break;
        }
        std::this_thread::sleep_for(kSharingPause);
    }
    if (failure == ERROR_SUCCESS) {
        return {};
    }
    if (failure == kCreatedMeanwhile) {
        return {false, "another program keeps creating it"};
    }
    return {false, WindowsError(failure).message()};
}

}  // namespace vellomir
