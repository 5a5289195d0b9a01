// The save's system calls on Linux. The file is opened through the kernel, which follows links
// with its own protections; its folder is then found from the path it was opened by
// (FilePlace.h), so that neither /proc nor a searchable path from the root is needed.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "save/SaveSystem.h"
#include "save/linux/Fd.h"
#include "save/linux/FileIdentity.h"
#include "save/linux/FilePlace.h"
#include "save/linux/NewCopy.h"

namespace vellomir::save_system {
namespace {

namespace fs = std::filesystem;
using save_linux::Done;
using save_linux::Errno;
using save_linux::Fd;
using save_linux::Place;
using save_linux::Retried;

// Why a file could not be opened for writing, in words where the system's are misleading.
SaveResult OpenFailure(const fs::path& path, int error) {
    struct stat file = {};
    if (error == ENXIO && ::stat(path.c_str(), &file) == 0) {
        if (S_ISFIFO(file.st_mode)) {
            return Failed(SaveStep::Open, SaveError::PipeWithoutReader);
        }
        if (S_ISSOCK(file.st_mode)) {
            return Failed(SaveStep::Open, SaveError::Socket);
        }
    }
    struct statx attributes = {};
    if (error == EPERM && ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &attributes) == 0 &&
        (attributes.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
        return Failed(SaveStep::Open, SaveError::MarkedUnchangeable);
    }
    return Failed(SaveStep::Open, Errno(error));
}

// The mount a descriptor's file lies on; 0 where the kernel does not say.
std::uint64_t MountOf(int fd) {
    struct statx mount = {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &mount) != 0 ||
        (mount.stx_mask & STATX_MNT_ID) == 0) {
        return 0;
    }
    return mount.stx_mnt_id;
}

// The error for a name that no longer leads to the file it led to: another program replaced it,
// or the file system gives the file a new number at each look and nothing can be confirmed.
std::error_code Replaced(int fd) {
    struct stat first = {};
    struct stat second = {};
    const bool steady = ::fstat(fd, &first) == 0 && ::fstat(fd, &second) == 0 &&
                        save_linux::SameFile(first, second);
    return make_error_code(steady ? SaveError::KeepsBeingReplaced : SaveError::UnsteadyIdentity);
}

std::error_code Flush(int fd) {
    return Done(Retried([fd] { return ::fsync(fd); }));
}

// The folder side of a copy, the same for a book that is there and one yet to be made.
class Folder {
public:
    Folder() = default;
    explicit Folder(Place place) : place_(std::move(place)) {}

    std::error_code MakeCopy(bool besideTheName, mode_t mode,
                             std::unique_ptr<save_system::Copy>& copy) const {
        std::unique_ptr<save_linux::NewCopy> made;
        const std::error_code error =
            save_linux::NewCopy::Make(place_.folder.get(), place_.name, besideTheName, mode, made);
        copy = std::move(made);
        return error;
    }
    void RemoveLeftovers() const { save_linux::RemoveLeftovers(place_.folder.get(), place_.name); }
    // A folder that may only be searched cannot be flushed; the name stands all the same.
    std::error_code FlushFolder() const {
        return place_.folderReadable ? Flush(place_.folder.get()) : std::error_code();
    }
    const Place& place() const { return place_; }
    Place& place() { return place_; }

private:
    Place place_;
};

// ----- The opened file -----

class LinuxTarget : public Target {
public:
    LinuxTarget(fs::path path, Fd fd, const struct stat& file, bool writable)
        : path_(std::move(path)), fd_(std::move(fd)), file_(file), writable_(writable) {}

    // What the route decision needs; SaveError::KeepsBeingReplaced when the file's name stands
    // for another file now.
    std::error_code ReadFacts() {
        if (S_ISCHR(file_.st_mode) || S_ISFIFO(file_.st_mode)) {
            facts_.kind = SaveFacts::Kind::Stream;
            return {};
        }
        if (!S_ISREG(file_.st_mode)) {
            facts_.kind = SaveFacts::Kind::Other;
            return {};
        }
        const std::error_code located = save_linux::Locate(path_, &file_, folder_.place());
        if (located == SaveError::KeepsBeingReplaced) {
            return Replaced(fd_.get());
        }
        // Out of descriptors or memory: said so, rather than taking the rewrite in place for a
        // file that a copy could replace.
        if (located == std::errc::too_many_files_open ||
            located == std::errc::too_many_files_open_in_system ||
            located == std::errc::not_enough_memory) {
            return located;
        }
        facts_.writeProtected = (file_.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        facts_.severalNames = file_.st_nlink > 1;
        facts_.copyCanTakeItsPlace = !located && CopyCanTakeItsPlace();
        return {};
    }

    const SaveFacts& Facts() const override { return facts_; }

    std::error_code Refusal() const override {
        return facts_.kind == SaveFacts::Kind::Other
                   ? make_error_code(SaveError::NotAFile)
                   : std::make_error_code(std::errc::permission_denied);
    }

    SaveResult WriteStream(std::string_view bytes, Deadline deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0) {
                return Failed(SaveStep::Write, Errno(ENOSPC));  // a device that takes nothing
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                return Failed(SaveStep::Write, Errno());
            }
            // One deadline for the whole write: a reader that takes a little now and then does
            // not stretch it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return Failed(SaveStep::Write, SaveError::ReaderTakesNoMore);
            }
            struct pollfd ready = {fd_.get(), POLLOUT, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled == 0) {
                return Failed(SaveStep::Write, SaveError::ReaderTakesNoMore);
            }
            if (polled < 0 && errno != EINTR) {
                return Failed(SaveStep::Write, Errno());
            }
        }
        return {};
    }

    // ----- For the renamed copy -----

    std::error_code MakeCopy(bool besideTheName,
                             std::unique_ptr<save_system::Copy>& copy) override {
        return folder_.MakeCopy(besideTheName, 0600, copy);
    }
    std::error_code GiveIdentity(save_system::Copy& copy) override {
        return save_linux::GiveIdentity(fd_.get(), file_,
                                        static_cast<save_linux::NewCopy&>(copy).fd());
    }
    void RemoveLeftovers() override { folder_.RemoveLeftovers(); }
    std::error_code FlushFolder() override { return folder_.FlushFolder(); }

    // ----- For the rewrite in place -----

    // A file opened for reading is opened again, for writing, by the name it was found by.
    SaveResult PrepareRewrite() override {
        if (writable_) {
            return {};
        }
        Fd fd(Retried(
            [&] { return ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
        if (!fd) {
            return OpenFailure(path_, errno);
        }
        struct stat file = {};
        if (::fstat(fd.get(), &file) != 0) {
            return Failed(SaveStep::Open, Errno());
        }
        if (!save_linux::SameFile(file, file_)) {
            return Failed(SaveStep::Open, Replaced(fd.get()));
        }
        fd_ = std::move(fd);
        writable_ = true;
        return {};
    }

    std::error_code TryLock() override { return save_linux::TryLockWhole(fd_.get()); }
    void Unlock() override { save_linux::UnlockWhole(fd_.get()); }

    std::error_code Inspect(std::uint64_t& size) override {
        struct stat now = {};
        if (::fstat(fd_.get(), &now) != 0) {
            return Errno();
        }
        privileges_ = save_linux::PrivilegesOf(fd_.get(), now);
        size = static_cast<std::uint64_t>(now.st_size);
        return {};
    }

    // Read through a descriptor of its own: the file was opened for writing only.
    std::error_code ReadHead(std::uint64_t length, std::string& bytes) override {
        Fd reader(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!reader) {
            return Errno();
        }
        struct stat read = {};
        if (::fstat(reader.get(), &read) != 0) {
            return Errno();
        }
        if (!save_linux::SameFile(read, file_)) {
            return Replaced(reader.get());
        }
        bytes.resize(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = Retried([&] {
                return ::pread(reader.get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(done));
            });
            if (n < 0) {
                return Errno();
            }
            if (n == 0) {
                break;  // cut meanwhile: what is there is what it holds
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        return {};
    }

    std::error_code WriteAt(std::uint64_t offset, std::string_view bytes,
                            std::size_t& written) override {
        return save_linux::WriteAll(fd_.get(), bytes, static_cast<off_t>(offset), written);
    }

    std::error_code Reserve(std::uint64_t size) override {
        if (Retried([&] {
                return ::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
            }) == 0) {
            return {};
        }
        return errno == EOPNOTSUPP || errno == ENOSYS
                   ? std::make_error_code(std::errc::operation_not_supported)
                   : Errno();
    }

    std::error_code SetSize(std::uint64_t size) override {
        return Done(Retried([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(size)); }));
    }

    std::error_code Flush() override { return save_system::Flush(fd_.get()); }

    std::error_code KeepPrivileges() override {
        return save_linux::KeepPrivileges(fd_.get(), privileges_);
    }

private:
    bool CopyCanTakeItsPlace() const {
        const Place& place = folder_.place();
        const uid_t user = ::geteuid();
        struct stat folder = {};
        if (!place.folderReadable || (user != 0 && user != file_.st_uid) ||
            ::fstat(place.folder.get(), &folder) != 0) {
            return false;
        }
        // In a sticky folder the copy, once it is another user's, is that user's to swap for a
        // link before it is renamed: their file is rewritten in place.
        if ((folder.st_mode & S_ISVTX) != 0 && user != file_.st_uid) {
            return false;
        }
        // A file mounted over its name cannot be renamed over. An overlay's files may lie on
        // another device than its folders, so the mount tells, where the kernel gives it.
        const std::uint64_t fileMount = MountOf(fd_.get());
        const std::uint64_t folderMount = MountOf(place.folder.get());
        const bool sameMount = fileMount != 0 && folderMount != 0 ? fileMount == folderMount
                                                                  : folder.st_dev == file_.st_dev;
        return sameMount && !save_linux::FolderIsLocked(place.folder.get()) &&
               save_linux::AttributesReadable(fd_.get());
    }

    fs::path path_;
    Fd fd_;
    struct stat file_;
    bool writable_;
    Folder folder_;
    SaveFacts facts_;
    save_linux::Privileges privileges_;
};

// ----- A book yet to be made -----

class LinuxPlaceOfNew : public CopySite {
public:
    explicit LinuxPlaceOfNew(Place place) : folder_(std::move(place)) {}

    std::error_code MakeCopy(bool besideTheName,
                             std::unique_ptr<save_system::Copy>& copy) override {
        return folder_.MakeCopy(besideTheName, 0666, copy);
    }
    std::error_code GiveIdentity(save_system::Copy&) override { return {}; }
    void RemoveLeftovers() override { folder_.RemoveLeftovers(); }
    std::error_code FlushFolder() override { return folder_.FlushFolder(); }

private:
    Folder folder_;
};

}  // namespace

std::unique_ptr<Target> Open(const fs::path& path, Deadline, SaveResult& failure) {
    // What the name leads to, without opening it for anything yet.
    Fd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat seen = {};
    const bool regular = found && ::fstat(found.get(), &seen) == 0 && S_ISREG(seen.st_mode);
    // A file is opened for reading: the route decision and a copy need no more, and another
    // program's read lease on it (Samba, an NFS server) is then not broken. May this user write
    // it, though, like anything else it is opened for writing?
    if (regular && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        failure = OpenFailure(path, errno);
        return nullptr;
    }
    Fd fd;
    bool writable = !regular;
    if (regular) {
        fd = Fd(Retried(
            [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    }
    if (!fd && (!regular || errno == EACCES)) {  // not a file, or one that may not be read
        fd = Fd(Retried(
            [&] { return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
        writable = true;
    }
    if (!fd) {
        failure = OpenFailure(path, errno);
        return nullptr;
    }
    struct stat file = {};
    if (::fstat(fd.get(), &file) != 0) {
        failure = Failed(SaveStep::Open, Errno());
        return nullptr;
    }
    if (regular && !save_linux::SameFile(file, seen)) {
        failure = Failed(SaveStep::Open, Replaced(fd.get()));
        return nullptr;
    }
    auto target = std::make_unique<LinuxTarget>(path, std::move(fd), file, writable);
    if (const std::error_code error = target->ReadFacts()) {
        failure = Failed(SaveStep::Open, error);
        return nullptr;
    }
    return target;
}

std::unique_ptr<CopySite> PlaceOfNew(const fs::path& path, SaveResult& failure) {
    Place place;
    struct stat link = {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A link to a file yet to be made. The kernel says whether the link may be followed;
        // the file is then made where it points, each further link judged by the kernel's rules.
        if (Fd(::open(path.c_str(), O_PATH | O_CLOEXEC))) {
            failure = Failed(SaveStep::Open, SaveError::KeepsBeingReplaced);  // made meanwhile
            return nullptr;
        }
        if (errno != ENOENT) {
            failure = Failed(SaveStep::Open, Errno());
            return nullptr;
        }
        if (const std::error_code located = save_linux::Locate(path, nullptr, place)) {
            failure = Failed(SaveStep::Open, located);
            return nullptr;
        }
    } else {
        place.folder = save_linux::OpenFolder(AT_FDCWD, path.parent_path(), place.folderReadable);
        place.name = path.filename().string();
        if (!place.folder) {
            failure = Failed(SaveStep::Open, Errno());
            return nullptr;
        }
    }
    struct stat folder = {};
    if (::fstat(place.folder.get(), &folder) == 0 && folder.st_nlink == 0) {
        failure = Failed(SaveStep::Open, SaveError::FolderGone);
        return nullptr;
    }
    return std::make_unique<LinuxPlaceOfNew>(std::move(place));
}

}  // namespace vellomir::save_system
