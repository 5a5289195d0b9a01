#include "save/linux/RewriteLock.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace vellomir::save_linux {
namespace {

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;  // held by this open file, not the process
#else
constexpr int kSetLock = F_SETLK;
#endif

}  // namespace

int RewriteLock::Take(int fd, std::chrono::milliseconds patience) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const auto deadline = std::chrono::steady_clock::now() + patience;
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
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fd_ = fd;
    return 0;
}

RewriteLock::~RewriteLock() {
    if (fd_ >= 0) {
        struct flock lock = {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd_, kSetLock, &lock);
    }
}

}  // namespace vellomir::save_linux
