/*
 * Runs a save as repeated attempts under one deadline, set before the first round. Each round
 * opens the path anew: the facts of an existing file choose the route, and a missing one is
 * created. The Target that Open returns serves both as the site of the copy and as the file of the
 * rewrite.
 */
#include "save/CarefulSave.h"

#include <chrono>
#include <memory>

#include "save/SaveByCopy.h"
#include "save/SaveRoute.h"
#include "save/SaveSystem.h"

namespace vellomir {

namespace fs = std::filesystem;

namespace {

SaveResult SaveOver(save_system::Target& target, std::string_view bytes,
                    save_system::Deadline deadline) {
    switch (ChooseRoute(target.Facts())) {
        case SaveRoute::Refuse:
            return Failed(SaveStep::Open, target.Refusal());
        case SaveRoute::Stream:
            return target.WriteStream(bytes, deadline);
        case SaveRoute::Copy:
            // A successful copy has step None, for which CopyFailureLeavesInPlace gives false, so
            // it returns here just like a final failure. Running out of room at Write, for
            // example, goes on to the rewrite below.
            if (SaveResult copied = ReplaceByCopy(target, bytes, deadline);
                !CopyFailureLeavesInPlace(copied)) {
                return copied;
            }
            break;
        case SaveRoute::InPlace:
            break;
    }
    if (SaveResult ready = target.PrepareRewrite(); !ready.Saved()) {
        return ready;
    }
    return RewriteInPlace(target, bytes, deadline);
}

}  // namespace

SaveResult CarefulSave(const fs::path& path, std::string_view bytes) {
    const save_system::Deadline deadline =
        std::chrono::steady_clock::now() + save_system::kPatience;
    // A file that another program creates or replaces between two steps is saved over on the
    // next round.
    for (int round = 0; round < 100; ++round) {
        SaveResult result;
        if (const std::unique_ptr<save_system::Target> target =
                save_system::Open(path, deadline, result)) {
            result = SaveOver(*target, bytes, deadline);
        } else if (result.error == std::errc::no_such_file_or_directory) {
            if (const std::unique_ptr<save_system::CopySite> place =
                    save_system::PlaceOfNew(path, result)) {
                result = CreateNew(*place, bytes, deadline);
                if (result.error == std::errc::file_exists) {
                    continue;  // made meanwhile: saved over next round
                }
            }
        }
        // Besides file_exists above, only this error leads to another round.
        if (result.error != SaveError::KeepsBeingReplaced) {
            return result;
        }
    }
    return Failed(SaveStep::Open, SaveError::KeepsBeingReplaced);
}

}  // namespace vellomir
