/*
 * Saves bytes as the whole contents of a path, whether or not a file is there yet. Each round
 * opens the path: an opened target goes to SaveOver, which picks a route from its facts, while a
 * missing file is created through a CopySite. Rounds repeat only when the name changed hands
 * between steps. Failures reported by these steps come back as a SaveResult.
 */
#include "save/CarefulSave.h"

#include <memory>

#include "save/SaveByCopy.h"
#include "save/SaveRoute.h"
#include "save/SaveSystem.h"

namespace vellomir {

namespace fs = std::filesystem;

namespace {

// This system's calls, on the steady clock.
class NativeSystem final : public save_system::System {
public:
    std::unique_ptr<save_system::Target> Open(const fs::path& path, save_system::Deadline deadline,
                                              SaveResult& failure) override {
        return save_system::Open(path, deadline, failure);
    }
    std::unique_ptr<save_system::CopySite> PlaceOfNew(const fs::path& path,
                                                      SaveResult& failure) override {
        return save_system::PlaceOfNew(path, failure);
    }
    SaveClock& Clock() override { return clock_; }

private:
    SteadyClock clock_;
};

// A route ends here with its own result, except Copy, which may fall through to the in-place
// rewrite that InPlace takes directly.
SaveResult SaveOver(save_system::Target& target, std::string_view bytes,
                    save_system::Deadline deadline, SaveClock& clock) {
    switch (ChooseRoute(target.Facts())) {
        case SaveRoute::Refuse:
            return Failed(SaveStep::Open, target.Refusal());
        case SaveRoute::Stream:
            return target.WriteStream(bytes, deadline);
        case SaveRoute::Copy:
            // Only a copy failure that CopyFailureLeavesInPlace accepts goes on to the rewrite;
            // any other result, success included, is final.
            if (SaveResult copied = ReplaceByCopy(target, bytes, deadline);
                !CopyFailureLeavesInPlace(copied)) {
                return copied;
            }
            break;
        case SaveRoute::InPlace:
            break;
    }
    // Must succeed before RewriteInPlace runs; its failure is returned instead.
    if (SaveResult ready = target.PrepareRewrite(); !ready.Saved()) {
        return ready;
    }
    return RewriteInPlace(target, bytes, deadline, clock);
}

}  // namespace

SaveResult CarefulSave(const fs::path& path, std::string_view bytes) {
    NativeSystem system;
    return CarefulSave(path, bytes, system);
}

SaveResult CarefulSave(const fs::path& path, std::string_view bytes, save_system::System& system) {
    // Set once, before the loop, so all rounds share one allowance of kSavePatience instead of
    // each starting a new one.
    const save_system::Deadline deadline = system.Clock().Now() + kSavePatience;
    // A file that another program creates or replaces between two steps is saved over on the
    // next round.
    for (int round = 0; round < 100; ++round) {
        SaveResult result;
        if (const std::unique_ptr<save_system::Target> target =
                system.Open(path, deadline, result)) {
            result = SaveOver(*target, bytes, deadline, system.Clock());
        } else if (result.error == std::errc::no_such_file_or_directory) {
            if (const std::unique_ptr<save_system::CopySite> place =
                    system.PlaceOfNew(path, result)) {
                result = CreateNew(*place, bytes, deadline);
                if (result.error == std::errc::file_exists) {
                    continue;  // made meanwhile: saved over next round
                }
            }
        }
        // Success leaves here too, as does a missing file whose place could not be had.
        if (result.error != SaveError::KeepsBeingReplaced) {
            return result;
        }
    }
    return Failed(SaveStep::Open, SaveError::KeepsBeingReplaced);
}

}  // namespace vellomir
