// The save's system calls on Windows: Open and PlaceOfNew, and the opened file they give. A copy
// (NewCopy.h) takes the file's place through ReplaceFileW, which keeps the file's ACL,
// attributes, streams and creation time; the owner it cannot keep, so another user's file is
// rewritten in place (FileIdentity.h). ReplaceFileW wants full paths, so every path is made
// absolute first. Other programs open files for a moment all the time (virus scanners, search
// indexers, backup tools): a step they hold up is tried again until the save's deadline.
#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <utility>

#include "save/SaveSystem.h"
#include "save/windows/FileIdentity.h"
#include "save/windows/Handle.h"
#include "save/windows/NewCopy.h"

namespace vellomir::save_system {
namespace {

namespace fs = std::filesystem;
using save_windows::Done;
using save_windows::Handle;
using save_windows::HeldByAnother;
using save_windows::InWords;
using save_windows::kShareAll;
using save_windows::LastError;
using save_windows::NewCopy;
using save_windows::OpenFile;
using save_windows::Patiently;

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

// ----- The opened file -----

class WindowsTarget : public Target {
public:
    WindowsTarget(fs::path path, Handle file, const SaveFacts& facts, Deadline deadline,
                  bool folder = false, save_windows::FileId id = {})
        : path_(std::move(path)),
          file_(std::move(file)),
          facts_(facts),
          deadline_(deadline),
          folder_(folder),
          id_(id) {}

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
        std::unique_ptr<NewCopy> made;
        const std::error_code error = NewCopy::Make(path_, !besideTheName, made);
        copy = std::move(made);
        return error;
    }

    std::error_code GiveIdentity(Copy& copy) override {
        const std::error_code error =
            save_windows::GiveIdentity(file_.get(), static_cast<NewCopy&>(copy).handle());
        file_.Close();  // ReplaceFileW must be able to rename the old file
        return error;
    }

    void RemoveLeftovers() override { save_windows::RemoveLeftovers(path_); }
    // MoveFileExW and ReplaceFileW write the names through; Windows flushes no folder.
    std::error_code FlushFolder() override { return {}; }

    // ----- For the rewrite in place -----

    // Read and written by this save, which others may read, rename and delete meanwhile, but
    // not write; where another program has it open for writing and shares that, this save
    // shares it too, and the exclusive lock that the rewrite takes keeps the other's writes out.
    // The file opened is the file that was looked at: where another program has deleted,
    // renamed or replaced it since, the next round saves over what has its name by then.
    SaveResult PrepareRewrite() override {
        file_.Close();  // the file looked at, which a delete then takes from its name at once
        Handle file;
        const auto open = [&](DWORD share) {
            file = OpenFile(path_, GENERIC_READ | GENERIC_WRITE, share);
            return file ? std::error_code() : LastError();
        };
        std::error_code error =
            Patiently(deadline_, [&] { return open(FILE_SHARE_READ | FILE_SHARE_DELETE); });
        if (error == WindowsError(ERROR_SHARING_VIOLATION)) {
            error = open(kShareAll);
        }
        if (error == WindowsError(ERROR_FILE_NOT_FOUND)) {
            return Failed(SaveStep::Open, SaveError::KeepsBeingReplaced);
        }
        if (error) {
            return Failed(SaveStep::Open, InWords(error));
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (!::GetFileInformationByHandle(file.get(), &information)) {
            return Failed(SaveStep::Open, LastError());
        }
        if (save_windows::IdOf(information) != id_) {
            return Failed(SaveStep::Open, SaveError::KeepsBeingReplaced);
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
            OVERLAPPED at = save_windows::At(static_cast<LONGLONG>(done));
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
        return save_windows::WriteAll(file_.get(), bytes, static_cast<LONGLONG>(offset), written);
    }

    // Windows takes no room ahead for a file's contents: the rewrite writes past the end.
    std::error_code Reserve(std::uint64_t) override {
        return std::make_error_code(std::errc::operation_not_supported);
    }

    std::error_code SetSize(std::uint64_t size) override {
        return save_windows::SetEnd(file_.get(), static_cast<LONGLONG>(size));
    }

    std::error_code Flush() override { return save_windows::FlushBuffers(file_.get()); }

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
    save_windows::FileId id_;  // of the file looked at
};

// ----- A file yet to be made -----

class WindowsPlaceOfNew : public CopySite {
public:
    explicit WindowsPlaceOfNew(fs::path path) : path_(std::move(path)) {}

    // A link to a file yet to be made: the file is made where it points, under its name.
    std::error_code MakeCopy(bool besideTheName, std::unique_ptr<Copy>& copy) override {
        const bool link = save_windows::IsLink(path_);
        std::unique_ptr<NewCopy> made;
        const std::error_code error = NewCopy::Make(path_, link || !besideTheName, made);
        copy = std::move(made);
        return error;
    }
    std::error_code GiveIdentity(Copy&) override { return {}; }
    void RemoveLeftovers() override { save_windows::RemoveLeftovers(path_); }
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
    facts.copyCanTakeItsPlace =
        !save_windows::IsLink(full) && save_windows::OwnedBySaver(reader.get());
    return std::make_unique<WindowsTarget>(std::move(full), std::move(reader), facts, deadline,
                                           false, save_windows::IdOf(information));
}

std::unique_ptr<CopySite> PlaceOfNew(const fs::path& path, SaveResult&) {
    return std::make_unique<WindowsPlaceOfNew>(FullPath(path));
}

}  // namespace vellomir::save_system
