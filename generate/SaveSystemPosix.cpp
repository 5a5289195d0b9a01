// The save's system calls on Linux and other POSIX systems. The file is opened through the
// kernel, which follows links with its own protections; its folder is then found from the path
// it was opened by, so that neither /proc nor a searchable path from the root is needed.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "generate/SaveSystem.h"

namespace vellomir::save_system {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a device or pipe may take nothing, and another program may hold the file's lock,
// before the save gives up: the window waits for the save.
constexpr auto kPatience = 2s;
// Old books up to this size are kept whole while a rewrite runs; of a larger one only the part
// that the new book overwrites.
constexpr off_t kKeptWhole = 1 << 20;

std::error_code Errno(int error = errno) {
    return {error, std::generic_category()};
}

SaveResult Fail(SaveStep step, int error = errno) {
    return Failed(Errno(error), step);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 0, or the errno of the failure. Writes at `offset`, or where the file stands when negative.
int WriteAll(int fd, std::string_view bytes, off_t offset = -1) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        const ssize_t n =
            offset < 0 ? ::write(fd, bytes.data() + done, left)
                       : ::pwrite(fd, bytes.data() + done, left, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// ----- Where the file lies -----

struct Place {
    Fd folder;
    bool folderReadable = false;  // opened for reading: it can be flushed and its flags read
    std::string name;
};

Fd OpenFolder(int base, const fs::path& path, bool& readable) {
    const char* name = path.empty() ? "." : path.c_str();
    Fd folder(::openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    readable = static_cast<bool>(folder);
    if (!folder) {
        folder = Fd(::openat(base, name, O_PATH | O_DIRECTORY | O_CLOEXEC));  // search only
    }
    return folder;
}

// The folder and name under which `path` reaches `file`, following a link in its last part as
// the kernel did; `file` null asks where a file that does not exist yet would go. Empty when
// found; SaveError::KeepsBeingReplaced when the name stands for another file now (or for a
// file at all, when none was expected); the system's error when a folder cannot be opened.
std::error_code Locate(const fs::path& path, const struct stat* file, Place& place) {
    bool readable = false;
    Fd folder = OpenFolder(AT_FDCWD, path.parent_path(), readable);
    std::string name = path.filename().string();
    for (int hop = 0; hop < 40; ++hop) {
        if (!folder) {
            return Errno();
        }
        if (name.empty() || name == "." || name == "..") {
            return Errno(EISDIR);
        }
        struct stat entry {};
        if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && file == nullptr) {
                place = {std::move(folder), readable, name};
                return {};
            }
            return errno == ENOENT ? make_error_code(SaveError::KeepsBeingReplaced) : Errno();
        }
        if (S_ISLNK(entry.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t length =
                ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
            if (length < 0) {
                return Errno();
            }
            const fs::path next(target.substr(0, static_cast<std::size_t>(length)));
            folder = OpenFolder(folder.get(), next.parent_path(), readable);
            name = next.filename().string();
            continue;
        }
        if (file == nullptr || !SameFile(entry, *file)) {
            return make_error_code(SaveError::KeepsBeingReplaced);
        }
        place = {std::move(folder), readable, name};
        return {};
    }
    return Errno(ELOOP);
}

// Whether the folder is marked append-only or immutable, so that no name in it can be
// replaced or removed.
bool FolderIsLocked(int folder) {
#ifdef FS_IOC_GETFLAGS
    int flags = 0;
    if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) {
        return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    }
#else
    (void)folder;
#endif
    return false;
}

// Why a file could not be opened for writing, in words where the system's are misleading.
SaveResult OpenFailure(const fs::path& path, int error) {
    struct stat file {};
    if (error == ENXIO && ::stat(path.c_str(), &file) == 0) {
        if (S_ISFIFO(file.st_mode)) {
            return Failed(SaveError::PipeWithoutReader, SaveStep::Open);
        }
        if (S_ISSOCK(file.st_mode)) {
            return Failed(SaveError::Socket, SaveStep::Open);
        }
    }
#ifdef STATX_ATTR_IMMUTABLE
    struct statx attributes {};
    if (error == EPERM && ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &attributes) == 0 &&
        (attributes.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
        return Failed(SaveError::MarkedUnchangeable, SaveStep::Open);
    }
#endif
    return Fail(SaveStep::Open, error);
}

// ----- A new file beside the old one -----

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// A new file in a folder, written before it gets a name where the system allows it
// (O_TMPFILE, linked through /proc), and under a hidden temporary name otherwise. Its
// temporary name is removed unless it was published.
class NewCopy {
public:
    // 0, or the errno of the failure. `mode` is subject to the umask.
    int Create(int folder, std::string_view forName, mode_t mode) {
        folder_ = folder;
        stem_ = "." + std::string(forName) + ".";
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_ = Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (fd_) {
                return 0;
            }
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                return errno;
            }
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = UniqueName();
            fd_ = Fd(::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
            if (fd_) {
                temporaryName_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    NewCopy() = default;
    NewCopy(const NewCopy&) = delete;
    NewCopy& operator=(const NewCopy&) = delete;
    ~NewCopy() {
        if (!temporaryName_.empty()) {
            ::unlinkat(folder_, temporaryName_.c_str(), 0);
        }
    }

    int fd() const { return fd_.get(); }

    // Gives the copy the name `name`: replacing the file of that name, or failing with EEXIST
    // when one appeared since the copy was begun and `replace` is false. 0, or the errno.
    int Publish(const std::string& name, bool replace) {
        if (temporaryName_.empty() && !replace) {
            // A new file: its first name is its last, and linkat never replaces.
            return ::linkat(AT_FDCWD, FdPath(fd()).c_str(), folder_, name.c_str(),
                            AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        }
        if (temporaryName_.empty()) {
            if (const int failure = NameForTheRename(); failure != 0) {
                return failure;
            }
        }
        if (!replace) {
            // A hard link never replaces; a file system without hard links takes a rename.
            if (::linkat(folder_, temporaryName_.c_str(), folder_, name.c_str(), 0) == 0) {
                ::unlinkat(folder_, temporaryName_.c_str(), 0);
            } else if (errno == EEXIST ||
                       ::renameat(folder_, temporaryName_.c_str(), folder_, name.c_str()) != 0) {
                return errno;
            }
        } else if (::renameat(folder_, temporaryName_.c_str(), folder_, name.c_str()) != 0) {
            return errno;
        }
        temporaryName_.clear();
        return 0;
    }

private:
    // Gives the nameless copy a hidden name for the instant before its rename.
    int NameForTheRename() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string temporary = UniqueName();
            if (::linkat(AT_FDCWD, FdPath(fd()).c_str(), folder_, temporary.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                temporaryName_ = std::move(temporary);
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    std::string UniqueName() {
        static constexpr char kLetters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        auto mix = static_cast<std::uint64_t>(
                       std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<std::uint64_t>(::getpid()) << 40u) ^
                   (++counter_ * 0x9E3779B97F4A7C15u);
        std::string name = stem_;
        for (int i = 0; i < 6; ++i) {
            name += kLetters[mix % 62];
            mix /= 62;
        }
        return name;
    }

    int folder_ = -1;
    std::string stem_;
    std::uint64_t counter_ = 0;
    Fd fd_;
    std::string temporaryName_;
};

// ----- The file's identity -----

constexpr char kCapability[] = "security.capability";

// The names of the file's extended attributes, the POSIX ACL among them; false when the list
// cannot be read. A file system without attributes has none.
bool AttributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP;
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, list.data(), list.size());
    if (size < 0) {
        return false;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        names.emplace_back(list.c_str() + at);
        at += names.back().size() + 1;
    }
    // A file capability goes last: changing the owner or mode of a file drops it.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& name) { return name != kCapability; });
    return true;
}

// 0, or the errno of the failure.
int CopyAttribute(int from, int to, const std::string& name) {
    std::string value(256, '\0');
    ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) {
        got = ::fgetxattr(from, name.c_str(), nullptr, 0);
        value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    }
    if (got < 0 ||
        ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
        return errno;
    }
    return 0;
}

// Gives the written copy the file's owner, group, mode and extended attributes, in the order
// in which none undoes another: writing drops set-id bits and capabilities, a change of owner
// drops them too, and the capability comes last. 0, or the errno.
int GiveIdentity(int file, const struct stat& of, int copy) {
    struct stat made {};
    if (::fstat(copy, &made) != 0) {
        return errno;
    }
    if ((made.st_uid != of.st_uid || made.st_gid != of.st_gid) &&
        ::fchown(copy, of.st_uid, of.st_gid) != 0) {
        return errno;
    }
    if (::fchmod(copy, of.st_mode & 07777) != 0) {
        return errno;
    }
    std::vector<std::string> wanted;
    std::vector<std::string> given;
    if (!AttributeNames(file, wanted) || !AttributeNames(copy, given)) {
        return EPERM;
    }
    // What the folder gave the copy (a default ACL) and the file lacks goes.
    for (const std::string& name : given) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(copy, name.c_str()) != 0) {
            return errno;
        }
    }
    for (const std::string& name : wanted) {
        if (const int failure = CopyAttribute(file, copy, name); failure != 0) {
            return failure;
        }
    }
    // The kernel clears a set-group-id bit it will not give; the copy is then another file.
    if (::fstat(copy, &made) != 0) {
        return errno;
    }
    return (made.st_mode & 07777) == (of.st_mode & 07777) ? 0 : EPERM;
}

// ----- Rewriting in place -----

// An exclusive lock on the whole file for one rewrite, so that two programs rewriting the same
// file take turns. A file system without locks is rewritten unlocked.
class RewriteLock {
public:
    // 0, EAGAIN when another program held the lock for the whole wait, or the errno.
    int Take(int fd) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (::fcntl(fd, kSetLock, &lock) != 0) {
            if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) {
                return 0;
            }
            if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
                return errno;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return EAGAIN;
            }
            std::this_thread::sleep_for(5ms);
        }
        fd_ = fd;
        return 0;
    }

    RewriteLock() = default;
    RewriteLock(const RewriteLock&) = delete;
    RewriteLock& operator=(const RewriteLock&) = delete;
    ~RewriteLock() {
        if (fd_ >= 0) {
            struct flock lock {};
            lock.l_type = F_UNLCK;
            lock.l_whence = SEEK_SET;
            ::fcntl(fd_, kSetLock, &lock);
        }
    }

private:
#ifdef F_OFD_SETLK
    static constexpr int kSetLock = F_OFD_SETLK;  // held by this open file, not the process
#else
    static constexpr int kSetLock = F_SETLK;
#endif
    int fd_ = -1;
};

// Room for the new book before any old byte changes. Where the file system cannot reserve
// room, the part of the new book past the old end is written first, which takes the room and
// leaves the old bytes as they are. 0, or the errno; the file is as it was on a failure.
int Reserve(int fd, off_t oldSize, std::string_view bytes) {
    const auto newSize = static_cast<off_t>(bytes.size());
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) == 0) {
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    const int failure = WriteAll(fd, bytes.substr(static_cast<std::size_t>(oldSize)), oldSize);
    if (failure != 0) {
        (void)!::ftruncate(fd, oldSize);
    }
    return failure;
}

// The first `size` bytes of the file, read through a descriptor of its own; false when the
// file cannot be read (write-only) or turns out to be another file.
bool ReadHead(const fs::path& path, const struct stat& of, off_t size, std::string& bytes) {
    Fd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat read {};
    if (!reader || ::fstat(reader.get(), &read) != 0 || !SameFile(read, of)) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(reader.get(), bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            bytes.resize(done);  // cut meanwhile: what is there is what it holds
            return n == 0;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// After a write in place: the set-id bits and the capability that the kernel drops on a write,
// given back where this user may.
void KeepPrivileges(int fd, const struct stat& of, const std::string& capability) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (of.st_mode & 07777)) {
        ::fchmod(fd, of.st_mode & 07777);
    }
    if (!capability.empty()) {
        ::fsetxattr(fd, kCapability, capability.data(), capability.size(), 0);
    }
}

// ----- The opened file -----

class PosixTarget : public Target {
public:
    PosixTarget(fs::path path, Fd fd, const struct stat& file)
        : path_(std::move(path)), fd_(std::move(fd)), file_(file) {}

    // What the route decision needs; false when the file's name stands for another file now.
    bool Inspect() {
        if (S_ISCHR(file_.st_mode) || S_ISFIFO(file_.st_mode)) {
            facts_.kind = Facts::Kind::Stream;
            return true;
        }
        if (!S_ISREG(file_.st_mode)) {
            facts_.kind = Facts::Kind::Other;
            return true;
        }
        const std::error_code located = Locate(path_, &file_, place_);
        if (located == SaveError::KeepsBeingReplaced) {
            return false;
        }
        facts_.writeProtected = (file_.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        facts_.severalNames = file_.st_nlink > 1;
        facts_.copyCanTakeItsPlace = !located && CopyCanTakeItsPlace();
        return true;
    }

    const Facts& GetFacts() const override { return facts_; }

    SaveResult WriteStream(std::string_view bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
            if (n >= 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                return Fail(SaveStep::Write);
            }
            struct pollfd ready = {fd_.get(), POLLOUT, 0};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPatience);
            const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
            if (polled == 0) {
                return Failed(SaveError::ReaderTakesNoMore, SaveStep::Write);
            }
            if (polled < 0 && errno != EINTR) {
                return Fail(SaveStep::Write);
            }
        }
        return {};
    }

    SaveResult ReplaceByCopy(std::string_view bytes) override {
        const int folder = place_.folder.get();
        NewCopy copy;
        if (const int failure = copy.Create(folder, place_.name, 0600); failure != 0) {
            return Fail(SaveStep::Open, failure);
        }
        if (const int failure = WriteAll(copy.fd(), bytes); failure != 0) {
            return Fail(SaveStep::Write, failure);
        }
        if (const int failure = GiveIdentity(fd_.get(), file_, copy.fd()); failure != 0) {
            return Fail(SaveStep::CopyIdentity, failure);
        }
        if (::fsync(copy.fd()) != 0) {
            return Fail(SaveStep::Flush);
        }
        if (const int failure = copy.Publish(place_.name, true); failure != 0) {
            return Fail(SaveStep::Publish, failure);
        }
        if (::fsync(folder) != 0) {
            return Fail(SaveStep::FlushFolder);
        }
        return {};
    }

    SaveResult RewriteInPlace(std::string_view bytes) override {
        const int fd = fd_.get();
        RewriteLock lock;
        if (const int failure = lock.Take(fd); failure != 0) {
            return failure == EAGAIN ? Failed(SaveError::InUse, SaveStep::Lock)
                                     : Fail(SaveStep::Lock, failure);
        }
        struct stat now {};  // another program's rewrite may have changed it while this waited
        if (::fstat(fd, &now) != 0) {
            return Fail(SaveStep::Lock);
        }
        const off_t oldSize = now.st_size;
        const auto newSize = static_cast<off_t>(bytes.size());
        std::string kept;
        const bool canPutBack = ReadHead(
            path_, file_, oldSize <= kKeptWhole ? oldSize : std::min(oldSize, newSize), kept);
        const bool keptWhole = canPutBack && static_cast<off_t>(kept.size()) == oldSize;
        std::string capability(256, '\0');
        const ssize_t capabilitySize =
            ::fgetxattr(fd, kCapability, capability.data(), capability.size());
        capability.resize(capabilitySize > 0 ? static_cast<std::size_t>(capabilitySize) : 0);

        if (newSize > oldSize) {
            if (const int failure = Reserve(fd, oldSize, bytes); failure != 0) {
                return Fail(SaveStep::Reserve, failure);
            }
        }
        bool cut = false;
        SaveResult result = Rewrite(bytes, oldSize, keptWhole, cut);
        if (!result.Saved()) {
            // The old bytes go back, unless the cut took some that were not kept.
            const bool putBack = canPutBack && (keptWhole || !cut) && WriteAll(fd, kept, 0) == 0 &&
                                 ::ftruncate(fd, oldSize) == 0 && ::fsync(fd) == 0;
            result.previousMayBeDamaged = !putBack;
        }
        KeepPrivileges(fd, now, capability);
        return result;
    }

private:
    bool CopyCanTakeItsPlace() const {
        const uid_t user = ::geteuid();
        struct stat folder {};
        return place_.folderReadable && (user == 0 || user == file_.st_uid) &&
               ::fstat(place_.folder.get(), &folder) == 0 &&
               folder.st_dev == file_.st_dev &&  // else the file is mounted over its name
               !FolderIsLocked(place_.folder.get()) &&
               (::flistxattr(fd_.get(), nullptr, 0) >= 0 || errno == ENOTSUP);
    }

    // Writes the new book over the old, cuts what is left of the old and flushes. A cut that
    // drops bytes not kept for putting back waits until the new book is on the disk.
    SaveResult Rewrite(std::string_view bytes, off_t oldSize, bool keptWhole, bool& cut) {
        const int fd = fd_.get();
        const auto newSize = static_cast<off_t>(bytes.size());
        if (const int failure = WriteAll(fd, bytes, 0); failure != 0) {
            return Fail(SaveStep::Write, failure);
        }
        if (oldSize > newSize) {
            if (!keptWhole && ::fsync(fd) != 0) {
                return Fail(SaveStep::Flush);
            }
            if (::ftruncate(fd, newSize) != 0) {
                return Fail(SaveStep::Truncate);
            }
            cut = true;
        }
        if (::fsync(fd) != 0) {
            return Fail(SaveStep::Flush);
        }
        return {};
    }

    fs::path path_;
    Fd fd_;
    struct stat file_;
    Place place_;
    Facts facts_;
};

}  // namespace

std::unique_ptr<Target> Open(const fs::path& path, SaveResult& failure) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        failure = OpenFailure(path, errno);
        return nullptr;
    }
    struct stat file {};
    if (::fstat(fd.get(), &file) != 0) {
        failure = Fail(SaveStep::Open);
        return nullptr;
    }
    auto target = std::make_unique<PosixTarget>(path, std::move(fd), file);
    if (!target->Inspect()) {
        failure = Failed(SaveError::KeepsBeingReplaced, SaveStep::Open);
        return nullptr;
    }
    return target;
}

SaveResult CreateNew(const fs::path& path, std::string_view bytes) {
    Place place;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A link to a file yet to be made. The kernel says whether the link may be followed;
        // the file is then made where it points.
        if (Fd(::open(path.c_str(), O_PATH | O_CLOEXEC))) {
            return Failed(Errno(EEXIST), SaveStep::Open);  // made meanwhile: opened next round
        }
        if (errno != ENOENT) {
            return Fail(SaveStep::Open);
        }
        if (const std::error_code located = Locate(path, nullptr, place); located) {
            return Failed(located == SaveError::KeepsBeingReplaced ? Errno(EEXIST) : located,
                          SaveStep::Open);
        }
    } else {
        place.folder = OpenFolder(AT_FDCWD, path.parent_path(), place.folderReadable);
        place.name = path.filename().string();
        if (!place.folder) {
            return Fail(SaveStep::Open);
        }
    }
    struct stat folder {};
    if (::fstat(place.folder.get(), &folder) == 0 && folder.st_nlink == 0) {
        return Failed(SaveError::FolderGone, SaveStep::Open);
    }
    NewCopy copy;
    if (const int failure = copy.Create(place.folder.get(), place.name, 0666); failure != 0) {
        return Fail(SaveStep::Open, failure);
    }
    if (const int failure = WriteAll(copy.fd(), bytes); failure != 0) {
        return Fail(SaveStep::Write, failure);
    }
    if (::fsync(copy.fd()) != 0) {
        return Fail(SaveStep::Flush);
    }
    if (const int failure = copy.Publish(place.name, false); failure != 0) {
        return Fail(SaveStep::Publish, failure);
    }
    // A folder that may only be searched cannot be flushed; the name stands all the same.
    if (place.folderReadable && ::fsync(place.folder.get()) != 0) {
        return Fail(SaveStep::FlushFolder);
    }
    return {};
}

}  // namespace vellomir::save_system
