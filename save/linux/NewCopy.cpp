#include "save/linux/NewCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace vellomir::save_linux {
namespace {

constexpr std::size_t kUniqueLength = 6;

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The longest name the folder takes; 255 where it does not say.
std::size_t LongestName(int folder) {
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

// A whole-file lock that marks a copy as one a running save works on; it goes with the save,
// however the save ends. Where the file system has no locks the copy goes unmarked, and no
// later save can tell it from a dead one's: RemoveLeftovers keeps it.
int Mark(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

NewCopy::~NewCopy() {
    if (!temporaryName_.empty()) {
        ::unlinkat(folder_, temporaryName_.c_str(), 0);
    }
}

std::error_code NewCopy::Create(int folder, std::string_view forName, mode_t mode) {
    folder_ = folder;
    // A dot, the name, a dot and six letters, within the longest name the folder takes.
    const std::size_t room = LongestName(folder) - kUniqueLength - 2;
    stem_ = "." + std::string(forName.substr(0, std::min(forName.size(), room))) + ".";
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd_) {
            Mark(fd_.get());  // before it has a name
            return {};
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Errno();
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = UniqueName();
        fd_ = Fd(::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
        if (!fd_ && errno != EEXIST) {
            return Errno();
        }
        if (!fd_) {
            continue;
        }
        // Another save's clean-up may have taken the name in the instant before the mark: the
        // name must still be this copy's, or another one is made.
        if (Mark(fd_.get()) != 0) {
            if (errno == EAGAIN || errno == EACCES) {
                continue;  // being cleaned up
            }
            temporaryName_ = std::move(name);  // no locks here: the copy stays unmarked
            return {};
        }
        struct stat made = {};
        struct stat named = {};
        if (::fstat(fd_.get(), &made) == 0 &&
            ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(made, named)) {
            temporaryName_ = std::move(name);
            return {};
        }
    }
    return Errno(EEXIST);
}

std::error_code NewCopy::Publish(const std::string& name, bool replace) {
    const auto failed = [](int result) { return result == 0 ? std::error_code() : Errno(); };
    if (temporaryName_.empty() && !replace) {
        // A new file: its first name is its last, and linkat never replaces.
        return failed(Retried([&] {
            return ::linkat(AT_FDCWD, FdPath(fd()).c_str(), folder_, name.c_str(),
                            AT_SYMLINK_FOLLOW);
        }));
    }
    if (temporaryName_.empty()) {
        if (const std::error_code error = NameForTheRename()) {
            return error;
        }
    }
    const auto rename = [&] {
        return Retried(
            [&] { return ::renameat(folder_, temporaryName_.c_str(), folder_, name.c_str()); });
    };
    if (!replace) {
        // A hard link never replaces; a file system without hard links takes a rename.
        if (Retried([&] {
                return ::linkat(folder_, temporaryName_.c_str(), folder_, name.c_str(), 0);
            }) == 0) {
            ::unlinkat(folder_, temporaryName_.c_str(), 0);
        } else if (errno == EEXIST || rename() != 0) {
            return Errno();
        }
    } else if (rename() != 0) {
        return Errno();
    }
    temporaryName_.clear();
    return {};
}

std::error_code NewCopy::NameForTheRename() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = UniqueName();
        if (Retried([&] {
                return ::linkat(AT_FDCWD, FdPath(fd()).c_str(), folder_, temporary.c_str(),
                                AT_SYMLINK_FOLLOW);
            }) == 0) {
            temporaryName_ = std::move(temporary);
            return {};
        }
        if (errno != EEXIST) {
            return Errno();
        }
    }
    return Errno(EEXIST);
}

void NewCopy::RemoveLeftovers() const {
    // A folder that may only be searched cannot be listed: what is there stays.
    const int listing = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (folder == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.size() != stem_.size() + kUniqueLength || name.substr(0, stem_.size()) != stem_ ||
            name == temporaryName_) {
            continue;
        }
        // Only a file of this user's with one name and no mark, which the save that made it
        // can no longer hold: taking the mark here keeps a save that is about to mark it off.
        Fd leftover(::openat(folder_, entry->d_name,
                             O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat file = {};
        struct stat named = {};
        if (leftover && ::fstat(leftover.get(), &file) == 0 && S_ISREG(file.st_mode) &&
            file.st_nlink == 1 && (user == 0 || file.st_uid == user) && Mark(leftover.get()) == 0 &&
            ::fstatat(folder_, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(file, named)) {
            ::unlinkat(folder_, entry->d_name, 0);  // left as it was where it cannot go
        }
    }
    ::closedir(folder);
}

std::string NewCopy::UniqueName() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto mix =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40u) ^ (++counter_ * 0x9E3779B97F4A7C15u);
    std::string name = stem_;
    for (int i = 0; i < 6; ++i) {
        name += kLetters[mix % 62];
        mix /= 62;
    }
    return name;
}

}  // namespace vellomir::save_linux
