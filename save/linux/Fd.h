// A file descriptor that closes itself, and the few calls every part of the save on Linux makes
// with one: an errno as an error code, a call tried again when a signal interrupts it, whether
// two stats are one file, and a write of every byte. Nothing here decides anything.
#pragma once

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
// bytes that reached the file, also on a failure.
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
        written += static_cast<std::size_t>(n);
    }
    return {};
}

inline std::error_code WriteAll(int fd, std::string_view bytes, off_t offset = -1) {
    std::size_t written = 0;
    return WriteAll(fd, bytes, offset, written);
}

}  // namespace vellomir::save_linux
