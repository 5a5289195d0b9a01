#include "generate/CarefulSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vellomir {
namespace {

namespace fs = std::filesystem;

// Not errno values: the file is of a kind that is never written, and a rename would not keep
// the file what it was.
constexpr int kNotAFile = -1;
constexpr int kRenameWouldChangeIt = -2;
// Another program replaced the file between its opening and its replacement: start again.
constexpr int kReplacedMeanwhile = -3;

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// 0, or the errno of the failure.
int WriteAll(int fd, std::string_view bytes, bool positioned) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = positioned ? ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                                static_cast<off_t>(done))
                                     : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int ErrnoUnless(bool ok) {
    return ok ? 0 : errno;
}

// The folder that holds the file behind `fd`, and the file's name in it, as the kernel reached
// them; none when the file has no name there any more.
struct Location {
    UniqueFd folder;
    std::string name;
};

// 0 when found, kReplacedMeanwhile when the name now stands for another file or none, and
// kRenameWouldChangeIt when the folder cannot be reached.
int Locate(int fd, const struct stat& file, Location& location) {
    if (file.st_nlink == 0) {
        return kReplacedMeanwhile;
    }
    std::error_code error;
    const fs::path reached = fs::read_symlink(FdPath(fd), error);
    if (error || !reached.is_absolute() || !reached.has_filename()) {
        return kRenameWouldChangeIt;
    }
    UniqueFd folder(
        ::open(reached.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!folder) {
        folder = UniqueFd(
            ::open(reached.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    }
    if (!folder) {
        return kRenameWouldChangeIt;
    }
    struct stat entry {};
    const std::string name = reached.filename().string();
    if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        entry.st_dev != file.st_dev || entry.st_ino != file.st_ino) {
        return kReplacedMeanwhile;
    }
    location = {std::move(folder), name};
    return 0;
}

// A new file in a folder, written before it gets a name where the file system allows it
// (O_TMPFILE), and under a hidden temporary name otherwise. Removed unless published.
class NewCopy {
public:
    // 0, or the errno of the failure. `mode` is subject to the umask.
    int Create(int folder, std::string_view forName, mode_t mode) {
        folder_ = folder;
        stem_ = "." + std::string(forName) + ".";
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_ = UniqueFd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (fd_) {
                return 0;
            }
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                return errno;
            }
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = UniqueName();
            fd_ = UniqueFd(
                ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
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

    ~NewCopy() {
        if (!temporaryName_.empty()) {
            ::unlinkat(folder_, temporaryName_.c_str(), 0);
        }
    }

    int fd() const { return fd_.get(); }

    // Gives the written copy the name `name`: replacing the file of that name, or failing with
    // EEXIST when one appeared since the copy was begun and `replace` is false.
    int Publish(const std::string& name, bool replace) {
        if (temporaryName_.empty() && !replace) {
            // A new file: its first name is its last, and linkat never replaces.
            if (::linkat(AT_FDCWD, FdPath(fd()).c_str(), folder_, name.c_str(),
                         AT_SYMLINK_FOLLOW) != 0) {
                return errno;
            }
            return SyncFolder();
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
        return SyncFolder();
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

    // Makes the new name durable; a folder opened only as a path cannot be flushed, and the
    // name stands all the same.
    int SyncFolder() const {
        ::fsync(folder_);
        return 0;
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
    UniqueFd fd_;
    std::string temporaryName_;
};

std::vector<std::string> AttributeNames(int fd) {
    std::vector<std::string> names;
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) {
        return names;
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
        names.emplace_back(list.c_str() + at);
        at += names.back().size() + 1;
    }
    return names;
}

// Gives `to` exactly the extended attributes of `from`, the POSIX ACL among them.
bool CopyAttributes(int from, int to) {
    const std::vector<std::string> wanted = AttributeNames(from);
    for (const auto& name : AttributeNames(to)) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
    for (const auto& name : wanted) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) {
            return false;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got < 0 ||
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
            return false;
        }
    }
    return true;
}

// The rename route: a complete copy with the file's owner, group, mode and attributes takes
// its place. kRenameWouldChangeIt when the copy could not be the same file in all of these.
int ReplaceByRename(int fd, const struct stat& file, std::string_view bytes) {
    Location location;
    if (const int located = Locate(fd, file, location); located != 0) {
        return located;
    }
    const uid_t user = ::geteuid();
    if (file.st_nlink != 1 || (user != 0 && user != file.st_uid)) {
        return kRenameWouldChangeIt;
    }
    NewCopy copy;
    if (copy.Create(location.folder.get(), location.name, 0600) != 0) {
        return kRenameWouldChangeIt;  // the folder takes no new file
    }
    struct stat made {};
    if (::fstat(copy.fd(), &made) != 0 ||
        ((made.st_uid != file.st_uid || made.st_gid != file.st_gid) &&
         ::fchown(copy.fd(), file.st_uid, file.st_gid) != 0) ||
        ::fchmod(copy.fd(), file.st_mode & 07777) != 0 || !CopyAttributes(fd, copy.fd())) {
        return kRenameWouldChangeIt;
    }
    if (const int failure = WriteAll(copy.fd(), bytes, false); failure != 0) {
        return failure;
    }
    if (::fsync(copy.fd()) != 0) {
        return errno;
    }
    return copy.Publish(location.name, true);
}

// The `size` bytes the file holds now, to put back if an in-place save fails half-way; false
// when they cannot be read.
bool ReadBack(int fd, off_t size, std::string& bytes) {
    UniqueFd reader(::open(FdPath(fd).c_str(), O_RDONLY | O_CLOEXEC));
    if (!reader) {
        return false;
    }
    char buffer[16384];
    while (bytes.size() < static_cast<std::size_t>(size)) {
        const std::size_t wanted =
            std::min(sizeof buffer, static_cast<std::size_t>(size) - bytes.size());
        const ssize_t n = ::read(reader.get(), buffer, wanted);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;  // the file was cut meanwhile: what is there is what it holds
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Room for `size` bytes, taken before any byte of the file changes. 0, or the errno.
int Reserve(int fd, off_t size) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) {
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    return ::posix_fallocate(fd, 0, size);  // writes only zeros past the end, or over zeros
}

int Rewrite(int fd, std::string_view bytes) {
    if (const int failure = WriteAll(fd, bytes, true); failure != 0) {
        return failure;
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        return errno;
    }
    return ErrnoUnless(::fsync(fd) == 0);
}

// The in-place route: the same file, rewritten. The new length is reserved first so that a
// full disk changes nothing; any later failure puts the previous bytes back.
int WriteInPlace(int fd, const struct stat& file, std::string_view bytes) {
    std::string previous;
    const bool canRestore = ReadBack(fd, file.st_size, previous);
    if (static_cast<off_t>(bytes.size()) > file.st_size) {
        if (const int failure = Reserve(fd, static_cast<off_t>(bytes.size())); failure != 0) {
            (void)!::ftruncate(fd, file.st_size);  // drops what an emulated reservation added
            return failure;
        }
    }
    const int failure = Rewrite(fd, bytes);
    if (failure != 0 && canRestore) {
        Rewrite(fd, previous);
    }
    return failure;
}

int SaveExisting(int fd, std::string_view bytes) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        return errno;
    }
    if (S_ISCHR(file.st_mode) || S_ISFIFO(file.st_mode)) {
        // Writes wait for a reader that is there, like a shell's redirection.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return WriteAll(fd, bytes, false);
    }
    if (!S_ISREG(file.st_mode)) {
        return kNotAFile;
    }
    // Marked read-only: kept, also for root, who may write any file.
    if ((file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return EACCES;
    }
    const int renamed = ReplaceByRename(fd, file, bytes);
    if (renamed != kRenameWouldChangeIt && renamed != ENOSPC && renamed != EDQUOT) {
        return renamed;  // saved, failed, or kReplacedMeanwhile
    }
    return WriteInPlace(fd, file, bytes);
}

// A file that does not exist yet: written whole, then given its name, so that no reader sees
// it half written. EEXIST when another program created it meanwhile.
int SaveNew(const fs::path& path, std::string_view bytes) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A link to a file yet to be made: the kernel follows it and makes the file.
        UniqueFd fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
        if (!fd) {
            return errno;
        }
        struct stat file {};
        return ::fstat(fd.get(), &file) == 0 ? WriteInPlace(fd.get(), file, bytes) : errno;
    }
    const fs::path folderPath = path.has_parent_path() ? path.parent_path() : fs::path(".");
    UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        folder = UniqueFd(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!folder) {
        return errno;
    }
    const std::string name = path.filename().string();
    NewCopy copy;
    if (const int failure = copy.Create(folder.get(), name, 0666); failure != 0) {
        return failure;
    }
    if (const int failure = WriteAll(copy.fd(), bytes, false); failure != 0) {
        return failure;
    }
    if (::fsync(copy.fd()) != 0) {
        return errno;
    }
    return copy.Publish(name, false);
}

bool IsNamedPipe(const fs::path& path) {
    struct stat file {};
    return ::stat(path.c_str(), &file) == 0 && S_ISFIFO(file.st_mode);
}

}  // namespace

SaveOutcome CarefulSave(const fs::path& path, std::string_view bytes) {
    int failure = 0;
    // A file that another program creates or replaces between two steps is saved over on the
    // next round.
    for (int round = 0; round < 100; ++round) {
        UniqueFd existing(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (existing) {
            failure = SaveExisting(existing.get(), bytes);
            if (failure == kReplacedMeanwhile) {
                continue;
            }
            break;
        }
        failure = errno;
        if (failure == ENXIO && IsNamedPipe(path)) {
            return {false, "it is a named pipe that no program is reading"};
        }
        if (failure != ENOENT) {
            break;
        }
        failure = SaveNew(path, bytes);
        if (failure != EEXIST) {
            break;
        }
    }
    if (failure == 0) {
        return {};
    }
    if (failure == kNotAFile) {
        return {false, "it is not a regular file"};
    }
    if (failure == kReplacedMeanwhile) {
        return {false, "another program keeps replacing it"};
    }
    return {false, std::strerror(failure)};
}

}  // namespace vellomir
