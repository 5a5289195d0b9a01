#include "save/linux/NewCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace vellomir::save_linux {
namespace {

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

NewCopy::~NewCopy() {
    if (!temporaryName_.empty()) {
        ::unlinkat(folder_, temporaryName_.c_str(), 0);
    }
}

int NewCopy::Create(int folder, std::string_view forName, mode_t mode) {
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

int NewCopy::Publish(const std::string& name, bool replace) {
    if (temporaryName_.empty() && !replace) {
        // A new file: its first name is its last, and linkat never replaces.
        return ::linkat(AT_FDCWD, FdPath(fd()).c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) ==
                       0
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

int NewCopy::NameForTheRename() {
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
