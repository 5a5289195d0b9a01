// The exclusive lock on a whole file that a rewrite in place holds, so that two programs
// rewriting the same file take turns: an open file description's own lock, which neither
// another descriptor of this process nor a fork shares. Never waits.
#pragma once

#include <system_error>

namespace vellomir::save_linux {

// Empty when taken; std::errc::resource_unavailable_try_again while another program holds a lock
// on the file, std::errc::no_lock_available where its file system has no locks.
std::error_code TryRewriteLock(int fd);
void ReleaseRewriteLock(int fd);

}  // namespace vellomir::save_linux
