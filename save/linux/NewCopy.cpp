#include "save/linux/NewCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "save/linux/FilePlace.h"

namespace vellomir::save_linux {
namespace {

constexpr std::size_t kUniqueLength = 6;

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The start of every temporary name for `name`: a dot, the name (cut to fit), and a dot, with
// room left for the unique letters within the longest name the folder takes (255 where it does
// not say). Empty where not even one letter of the name fits.
std::string Stem(int folder, const std::string& name) {
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    const long room = (longest > 0 ? longest : 255) - static_cast<long>(kUniqueLength) - 2;
    if (room < 1) {
        return {};
    }
    return "." + name.substr(0, std::min(name.size(), static_cast<std::size_t>(room))) + ".";
}

std::string UniqueName(const std::string& stem) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::uint64_t counter = 0;
    auto mix =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40u) ^ (++counter * 0x9E3779B97F4A7C15u);
    std::string name = stem;
    for (std::size_t i = 0; i < kUniqueLength; ++i) {
        name += kLetters[mix % 62];
        mix /= 62;
    }
    return name;
}

// Whether the file system tells the file by one number from one look to the next. One that does
// not cannot confirm that a name still leads to the file a save made or opened.
bool SteadyIdentity(int fd) {
    struct stat first = {};
    struct stat second = {};
    return ::fstat(fd, &first) == 0 && ::fstat(fd, &second) == 0 && SameFile(first, second);
}

// Whether `name` in `folder` leads to the file open as `fd`.
bool NamedBy(int fd, int folder, const std::string& name) {
    struct stat made = {};
    struct stat named = {};
    return ::fstat(fd, &made) == 0 &&
           ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(made, named);
}

}  // namespace

std::error_code NewCopy::Make(int folder, const std::string& name, bool besideTheName, mode_t mode,
                              std::unique_ptr<NewCopy>& copy) {
    std::unique_ptr<NewCopy> made(new NewCopy(folder, name));
    std::error_code error;
    if (!besideTheName) {
        made->fd_ = Fd(Retried([&] {
            return ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        }));
        made->underItsName_ = static_cast<bool>(made->fd_);
        error = made->fd_ ? std::error_code() : Errno();
    } else {
        error = made->MakeNameless(mode);
        if (error == std::errc::operation_not_supported) {
            error = made->MakeNamed(mode);
        }
    }
    if (!error) {
        copy = std::move(made);
    }
    return error;
}

// operation_not_supported where the folder or the system makes no nameless file.
std::error_code NewCopy::MakeNameless(mode_t mode) {
    if (::access("/proc/self/fd", X_OK) != 0) {
        return std::make_error_code(std::errc::operation_not_supported);
    }
    fd_ = Fd(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_) {
        TryLockWhole(fd_.get());  // marked as a running save's before it has a name
        return {};
    }
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        return std::make_error_code(std::errc::operation_not_supported);
    }
    return Errno();
}

std::error_code NewCopy::MakeNamed(mode_t mode) {
    // A temporary name in an append-only folder could never be removed again.
    if (FolderIsLocked(folder_)) {
        return Errno(EPERM);
    }
    const std::string stem = Stem(folder_, name_);
    if (stem.empty()) {
        return Errno(ENAMETOOLONG);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = UniqueName(stem);
        fd_ = Fd(::openat(folder_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
        if (!fd_) {
            if (errno == EEXIST) {
                continue;
            }
            return Errno();
        }
        const std::error_code marked = TryLockWhole(fd_.get());
        if (marked == std::errc::resource_unavailable_try_again) {
            continue;  // another save's clean-up took it in the instant before the mark
        }
        // The name must still be this copy's (without locks the copy stays unmarked, and no
        // clean-up can tell it from a dead save's, so none takes it).
        if (marked == std::errc::no_lock_available || NamedBy(fd_.get(), folder_, name)) {
            temporaryName_ = std::move(name);
            return {};
        }
        if (!SteadyIdentity(fd_.get())) {
            // Made here a moment ago, by this save alone: removed, as nothing can confirm it.
            ::unlinkat(folder_, name.c_str(), 0);
            return make_error_code(SaveError::UnsteadyIdentity);
        }
    }
    return Errno(EEXIST);
}

NewCopy::~NewCopy() {
    if (published_) {
        return;
    }
    // Closed before its name goes: an SMB server removes no file that is open, and FUSE keeps
    // the name of an open file it removes under one of its own (.fuse_hidden), which a file
    // system without renames cannot make.
    if (underItsName_) {
        // A first book made under its name whose save failed: gone again, unless another
        // program has put a file of its own there meanwhile.
        const bool ours = fd_ && NamedBy(fd_.get(), folder_, name_);
        fd_.Close();
        if (ours) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
    } else if (!temporaryName_.empty()) {
        fd_.Close();
        ::unlinkat(folder_, temporaryName_.c_str(), 0);  // else left for RemoveLeftovers
    }
}

std::error_code NewCopy::Write(std::string_view bytes) {
    return WriteAll(fd_.get(), bytes);
}

std::error_code NewCopy::Flush() {
    return Done(Retried([&] { return ::fsync(fd_.get()); }));
}

SaveResult NewCopy::Publish(bool replace, save_system::Deadline deadline) {
    std::error_code error;
    if (underItsName_) {
        error = {};  // it has the name already
    } else if (temporaryName_.empty() && !replace) {
        // Nameless: its first name is its last, and linkat never replaces.
        error = Done(Retried([&] {
            return ::linkat(AT_FDCWD, FdPath(fd()).c_str(), folder_, name_.c_str(),
                            AT_SYMLINK_FOLLOW);
        }));
    } else if (!replace) {
        error = PublishNamedAsNew(deadline);
    } else {
        if (temporaryName_.empty()) {
            error = NameForTheRename();
        }
        if (!error) {
            error = Done(Retried([&] {
                return ::renameat(folder_, temporaryName_.c_str(), folder_, name_.c_str());
            }));
        }
        if (!error) {
            temporaryName_.clear();
        }
    }
    if (error) {
        return Failed(SaveStep::Publish, error);
    }
    published_ = true;
    return {};
}

std::error_code NewCopy::PublishNamedAsNew(save_system::Deadline deadline) {
    // One step, where the file system takes it: a rename that never replaces.
    if (Retried([&] {
            return ::renameat2(folder_, temporaryName_.c_str(), folder_, name_.c_str(),
                               RENAME_NOREPLACE);
        }) == 0) {
        temporaryName_.clear();
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return Errno();
    }
    // A second name, then the temporary one goes; a file system without hard links takes a
    // plain rename.
    if (Retried([&] {
            return ::linkat(folder_, temporaryName_.c_str(), folder_, name_.c_str(), 0);
        }) != 0) {
        if (errno == EEXIST) {
            return Errno();
        }
        if (Retried([&] {
                return ::renameat(folder_, temporaryName_.c_str(), folder_, name_.c_str());
            }) != 0) {
            return Errno();
        }
        temporaryName_.clear();
        return {};
    }
    // Closed first: a file system that keeps an open file's removed name under one of its own
    // (FUSE's .fuse_hidden) then has nothing to keep.
    fd_.Close();
    if (::unlinkat(folder_, temporaryName_.c_str(), 0) != 0) {
        const std::error_code error = Errno();
        ::unlinkat(folder_, name_.c_str(), 0);  // the book is not left with two names
        return error;
    }
    temporaryName_.clear();
    // Where the file system still lets go of a removed name in the background, the book has one
    // name by the time the save ends.
    struct stat book = {};
    while (::fstatat(folder_, name_.c_str(), &book, AT_SYMLINK_NOFOLLOW) == 0 &&
           book.st_nlink > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

std::error_code NewCopy::NameForTheRename() {
    const std::string stem = Stem(folder_, name_);
    if (stem.empty()) {
        return Errno(ENAMETOOLONG);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = UniqueName(stem);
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

void RemoveLeftovers(int folder, const std::string& name) {
    const std::string stem = Stem(folder, name);
    // A folder that may only be searched cannot be listed: what is there stays.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    // A share shows the files this user makes there as its server's account's: as the file this
    // save has just given the name is.
    const uid_t user = ::geteuid();
    struct stat published = {};
    const uid_t shownAs = ::fstatat(folder, name.c_str(), &published, AT_SYMLINK_NOFOLLOW) == 0
                              ? published.st_uid
                              : user;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view found = entry->d_name;
        if (stem.empty() || found.size() != stem.size() + kUniqueLength ||
            found.substr(0, stem.size()) != stem) {
            continue;
        }
        // Only a file of this user's with one name and no mark, which the save that made it
        // can no longer hold: taking the mark here keeps a save that is about to mark it off.
        Fd leftover(::openat(folder, entry->d_name,
                             O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat file = {};
        if (leftover && ::fstat(leftover.get(), &file) == 0 && S_ISREG(file.st_mode) &&
            file.st_nlink == 1 && (user == 0 || file.st_uid == user || file.st_uid == shownAs) &&
            !TryLockWhole(leftover.get()) && NamedBy(leftover.get(), folder, entry->d_name) &&
            ::unlinkat(folder, entry->d_name, 0) != 0 && errno == EBUSY) {
            // An SMB server removes no file that is open, this descriptor included.
            leftover.Close();
            ::unlinkat(folder, entry->d_name, 0);  // left as it was where it cannot go
        }
    }
    ::closedir(entries);
}

}  // namespace vellomir::save_linux
