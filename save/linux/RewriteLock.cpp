/*
 * Takes and drops a whole-file write lock through one fcntl helper, sorting refusals into three
 * outcomes.
 */
#include "save/linux/RewriteLock.h"

#include <fcntl.h>

#include <cerrno>

#include "save/linux/Fd.h"

namespace vellomir::save_linux {
namespace {

int SetLock(int fd, short type) {
    // Zero start and length reach the file's end however far it grows; F_OFD_SETLK also demands a
    // zero l_pid.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

std::error_code TryRewriteLock(int fd) {
    // Needs a descriptor open for writing: otherwise EBADF, returned by the default case.
    if (Retried([fd] { return SetLock(fd, F_WRLCK); }) == 0) {
        return {};
    }
    switch (errno) {
        case EAGAIN:
        case EACCES:
            return std::make_error_code(std::errc::resource_unavailable_try_again);
        // A kernel without F_OFD_SETLK answers EINVAL.
        case EINVAL:
        case ENOLCK:
        case EOPNOTSUPP:
            return std::make_error_code(std::errc::no_lock_available);
        default:
            return Errno();
    }
}

void ReleaseRewriteLock(int fd) {
    SetLock(fd, F_UNLCK);  // closing the descriptor lets it go as well
}

}  // namespace vellomir::save_linux
