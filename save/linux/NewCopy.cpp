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

std::error_code NewCopy::Create(int folder, std::string_view forName, mode_t mode) {
    folder_ = folder;
    stem_ = "." + std::string(forName) + ".";
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd_) {
            return {};
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Errno();
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = UniqueName();
        fd_ = Fd(::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
        if (fd_) {
            temporaryName_ = std::move(name);
            return {};
        }
        if (errno != EEXIST) {
            return Errno();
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
