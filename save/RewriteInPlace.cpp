#include "save/RewriteInPlace.h"

#include <algorithm>

namespace vellomir {
namespace {

// Old contents up to this size are kept whole while a rewrite runs; of larger ones only the
// part that the new contents overwrite.
constexpr std::uint64_t kKeptWhole = 1 << 20;
constexpr auto kLockPause = std::chrono::milliseconds(5);

// What the rewrite did to the file so far, for putting it back.
struct Changes {
    bool bytes = false;  // some byte of the file is not what it was
    bool cut = false;    // the old tail is gone
};

// Room, the new contents, the cut, the flush. A cut that drops bytes not kept for putting back
// waits until the new contents are on the disk.
SaveResult Rewrite(RewritableFile& file, std::string_view bytes, std::uint64_t oldSize,
                   bool keptWhole, Changes& changes) {
    const std::uint64_t newSize = bytes.size();
    if (newSize > oldSize) {
        std::error_code error = file.Reserve(newSize);
        if (error == std::errc::operation_not_supported) {
            // The part past the old end, written first, takes the room and leaves the old bytes
            // as they are.
            std::size_t written = 0;
            error = file.WriteAt(oldSize, bytes.substr(static_cast<std::size_t>(oldSize)), written);
            // The file is longer now: cut back at once on a failure, and on any later one.
            changes.bytes = written > 0 && (!error || file.SetSize(oldSize));
        }
        if (error) {
            return Failed(SaveStep::Reserve, error);
        }
    }
    std::size_t written = 0;
    const std::error_code unwritten = file.WriteAt(0, bytes, written);
    changes.bytes = changes.bytes || written > 0;
    if (unwritten) {
        return Failed(SaveStep::Write, unwritten);
    }
    if (oldSize > newSize) {
        if (!keptWhole) {
            if (const std::error_code error = file.Flush()) {
                return Failed(SaveStep::Flush, error);
            }
        }
        if (const std::error_code error = file.SetSize(newSize)) {
            return Failed(SaveStep::Truncate, error);
        }
        changes.bytes = true;
        changes.cut = true;
    }
    if (const std::error_code error = file.Flush()) {
        return Failed(SaveStep::Flush, error);
    }
    return {};
}

std::error_code Lock(RewritableFile& file, std::chrono::steady_clock::time_point deadline,
                     SaveClock& clock) {
    for (;;) {
        const std::error_code error = file.TryLock();
        if (error != std::errc::resource_unavailable_try_again) {
            return error;
        }
        if (clock.Now() > deadline) {
            return make_error_code(SaveError::InUse);
        }
        clock.Pause(kLockPause);
    }
}

}  // namespace

SaveResult RewriteInPlace(RewritableFile& file, std::string_view bytes,
                          std::chrono::steady_clock::time_point deadline, SaveClock& clock) {
    const std::error_code locked = Lock(file, deadline, clock);
    // A file system without locks is rewritten unlocked.
    if (locked && locked != std::errc::no_lock_available) {
        return Failed(SaveStep::Lock, locked);
    }
    struct Unlocker {
        RewritableFile& file;
        bool locked;
        ~Unlocker() {
            if (locked) {
                file.Unlock();
            }
        }
    } unlocker{file, !locked};

    // Another program's rewrite may have changed the file while this one waited.
    std::uint64_t oldSize = 0;
    if (const std::error_code error = file.Inspect(oldSize)) {
        return Failed(SaveStep::Lock, error);
    }
    const std::uint64_t newSize = bytes.size();
    std::string kept;
    const std::error_code unread =
        file.ReadHead(oldSize <= kKeptWhole ? oldSize : std::min(oldSize, newSize), kept);
    // Only a file this user may not read is rewritten without its old bytes at hand; any other
    // reason (no descriptor left, no memory) stops the save before a byte changes.
    if (unread && unread != std::errc::permission_denied) {
        return Failed(SaveStep::Open, unread);
    }
    const bool canPutBack = !unread;
    const bool keptWhole = canPutBack && kept.size() == oldSize;

    Changes changes;
    SaveResult result = Rewrite(file, bytes, oldSize, keptWhole, changes);
    if (!result.Saved() && changes.bytes) {
        // The old bytes go back, unless the cut took some that were not kept.
        std::size_t written = 0;
        const bool putBack = canPutBack && (keptWhole || !changes.cut) &&
                             !file.WriteAt(0, kept, written) && !file.SetSize(oldSize) &&
                             !file.Flush();
        result.previousMayBeDamaged = !putBack;
    }
    // On every way out: a reservation or a write may have taken them.
    if (const std::error_code error = file.KeepPrivileges()) {
        if (result.Saved()) {
            return Failed(SaveStep::KeepPrivileges, error);
        }
        result.previousMayBeDamaged = true;
    }
    return result;
}

}  // namespace vellomir
