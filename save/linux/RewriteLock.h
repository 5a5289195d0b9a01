// An exclusive lock on a whole file for one rewrite in place, so that two programs rewriting
// the same file take turns: taken within a short wait, released when it goes. A file system
// without locks is rewritten unlocked.
#pragma once

#include <chrono>

namespace vellomir::save_linux {

class RewriteLock {
public:
    RewriteLock() = default;
    RewriteLock(const RewriteLock&) = delete;
    RewriteLock& operator=(const RewriteLock&) = delete;
    ~RewriteLock();

    // 0, EAGAIN when another program held the lock for all of `patience`, or the errno.
    int Take(int fd, std::chrono::milliseconds patience);

private:
    int fd_ = -1;
};

}  // namespace vellomir::save_linux
