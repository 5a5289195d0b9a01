// Rewrites a file's contents in place, one way for every system (its calls are a RewritableFile):
// under the file's lock, the bytes it overwrites kept first, room taken, the new contents
// written, the old tail cut last, the old bytes put back when a step fails, "may be damaged"
// only where bytes changed and could not all be put back. Chooses no route.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "save/SaveClock.h"
#include "save/SaveResult.h"

namespace vellomir {

// An open file as the rewrite in place needs it. Each call gives the system's error, empty when
// done; none of them retries on its own but for an interrupted call.
class RewritableFile {
public:
    virtual ~RewritableFile() = default;

    // Takes the exclusive lock on the whole file without waiting: std::errc::
    // resource_unavailable_try_again while another program holds a lock on it,
    // std::errc::no_lock_available where the file system has no locks.
    virtual std::error_code TryLock() = 0;
    // Lets the lock go; closing the file lets it go too.
    virtual void Unlock() = 0;
    // The file's size now, noting what a write may take from the file (set-id bits, a file
    // capability) to give it back afterwards.
    virtual std::error_code Inspect(std::uint64_t& size) = 0;
    // The first `length` bytes, fewer when the file is shorter now; std::errc::permission_denied
    // when this user may write the file but not read it.
    virtual std::error_code ReadHead(std::uint64_t length, std::string& bytes) = 0;
    // `written` counts the bytes that reached the file, also when it fails part-way.
    virtual std::error_code WriteAt(std::uint64_t offset, std::string_view bytes,
                                    std::size_t& written) = 0;
    // Room for `size` bytes, without changing the size or a byte; std::errc::
    // operation_not_supported where the file system cannot reserve room.
    virtual std::error_code Reserve(std::uint64_t size) = 0;
    virtual std::error_code SetSize(std::uint64_t size) = 0;
    virtual std::error_code Flush() = 0;
    // Gives back what the write took that this user may give back.
    virtual std::error_code KeepPrivileges() = 0;
};

// Makes `bytes` the file's whole contents. Another program may hold the lock until `deadline`,
// by `clock`.
SaveResult RewriteInPlace(RewritableFile& file, std::string_view bytes,
                          std::chrono::steady_clock::time_point deadline, SaveClock& clock);

}  // namespace vellomir
