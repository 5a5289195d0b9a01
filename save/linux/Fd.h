// A file descriptor that closes itself, and the few calls every part of the save on Linux makes
// with one: an errno or a call's result as an error code, a call tried again when a signal
// interrupts it, whether two stats are one file, a write of every byte, and the whole-file lock
// of an open file description. Nothing here decides anything.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

namespace vellomir::save_linux {

inline std::error_code Errno(int error = errno) {
    return {error, std::generic_category()};
}

// A system call's result (0, or -1 and errno) as an error code.
inline std::error_code Done(int result) {
    return result == 0 ? std::error_code() : Errno();
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() { Close(); }
    void Close() {
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Runs `call` (a system call returning -1 and errno on a failure) again while a signal
// interrupts it.
template <typename Call>
auto Retried(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) {
        result = call();
    }
    return result;
}

// Every byte, at `offset` or where the file stands when it is negative; `written` counts the
// bytes that reached the file, also on a failure. A write that takes nothing (a full file
// system that says so with 0, some devices) is a full disk, not a reason to try for ever.
inline std::error_code WriteAll(int fd, std::string_view bytes, off_t offset,
                                std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const std::size_t left = bytes.size() - written;
        const ssize_t n = Retried([&] {
            return offset < 0 ? ::write(fd, bytes.data() + written, left)
                              : ::pwrite(fd, bytes.data() + written, left,
                                         offset + static_cast<off_t>(written));
        });
        if (n < 0) {
            return Errno();
        }
        if (n == 0) {
            return Errno(ENOSPC);
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

inline std::error_code WriteAll(int fd, std::string_view bytes, off_t offset = -1) {
    std::size_t written = 0;
    return WriteAll(fd, bytes, offset, written);
}

// The exclusive lock on a whole file that an open file description holds, which neither another
// descriptor of this process nor a fork shares: two programs rewriting one file take turns by
// it, and a save marks the copy it works on with it. Never waits. Empty when taken;
// std::errc::resource_unavailable_try_again while another program holds a lock on the file,
// std::errc::no_lock_available where its file system has no locks.
inline std::error_code TryLockWhole(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (Retried([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) {
        return {};
    }
    switch (errno) {
        case EAGAIN:
        case EACCES:
            return std::make_error_code(std::errc::resource_unavailable_try_again);
        case EINVAL:
        case ENOLCK:
        case EOPNOTSUPP:
            return std::make_error_code(std::errc::no_lock_available);
        default:
            return Errno();
    }
}

// Closing the descriptor lets the lock go as well.
inline void UnlockWhole(int fd) {
    struct flock lock = {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace vellomir::save_linux
