// A file descriptor that closes itself, and the few calls every part of the save on POSIX
// systems makes with one: an errno as an error code, whether two stats are one file, and a write
// of every byte. Nothing here decides anything.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// 0, or the errno of the failure. Writes at `offset`, or where the file stands when negative.
inline int WriteAll(int fd, std::string_view bytes, off_t offset = -1) {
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

}  // namespace vellomir::save_linux
