/*
 * Saves bytes to a path by the route that suits what is already there. CarefulSave opens the
 * target and lets ChooseRoute pick from its facts; a missing file is created instead. A copy that
 * cannot be made or published may fall back to a rewrite in place, as CopyFailureLeavesInPlace
 * decides. When the file changes hands between steps, the whole round starts again from the open.
 */
#include "generate/CarefulSave.h"

#include <cerrno>
#include <memory>

namespace vellomir {

namespace fs = std::filesystem;
using save_system::Facts;

SaveRoute ChooseRoute(const Facts& facts) {
    switch (facts.kind) {
        case Facts::Kind::Stream:
            return SaveRoute::Stream;
        case Facts::Kind::Other:
            return SaveRoute::Refuse;
        case Facts::Kind::Regular:
            break;
    }
    // Tested before the routes below, so a protected file is refused even when it has several
    // names.
    if (facts.writeProtected) {
        return SaveRoute::Refuse;  // marked read-only: kept, also for root, who may write it
    }
    // Replacing a file that has several names would leave the other names on the old contents.
    if (facts.severalNames || !facts.copyCanTakeItsPlace) {
        return SaveRoute::InPlace;
    }
    return SaveRoute::Copy;
}

// Tells whether a failed copy may be followed by a rewrite of the original. The step matters:
// permission_denied counts at Open but not at Publish, while lack of space counts at every step.
bool CopyFailureLeavesInPlace(const SaveResult& copy) {
    const std::error_code& error = copy.error;
    switch (copy.step) {
        case SaveStep::CopyIdentity:
            return true;
        case SaveStep::Open:
            if (error == std::errc::permission_denied) {
                return true;  // the folder takes no new file
            }
            break;
        case SaveStep::Publish:
            if (error == std::errc::device_or_resource_busy ||
                error == std::errc::cross_device_link ||
                error == std::errc::operation_not_permitted) {
                return true;
            }
            break;
        default:
            break;
    }
        // No room for a second copy; the rewrite needs none.
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category())) {
        // std::errc has no value for an exceeded quota, so the raw code is compared, and it
        // matches only an error in the generic category.
        return true;
    }
#endif
    return error == std::errc::no_space_on_device;
}

SaveResult CarefulSave(const fs::path& path, std::string_view bytes) {
    // The answer once all 100 rounds have lost the race.
    const SaveResult replaced{SaveError::KeepsBeingReplaced, SaveStep::Open};
    // A file that another program creates or replaces between two steps is saved over on the
    // next round.
    for (int round = 0; round < 100; ++round) {
        SaveResult failure;
        const std::unique_ptr<save_system::Target> target = save_system::Open(path, failure);
        if (!target) {
            if (failure.error != std::errc::no_such_file_or_directory) {
                if (failure.error == SaveError::KeepsBeingReplaced) {
                    continue;
                }
                return failure;
            }
            SaveResult made = save_system::CreateNew(path, bytes);
            // The file appeared after the open found none; the next round opens it and chooses its
            // route afresh.
            if (made.error == std::errc::file_exists) {
                continue;
            }
            return made;
        }
        const Facts& facts = target->GetFacts();
        switch (ChooseRoute(facts)) {
            case SaveRoute::Refuse:
                return facts.kind == Facts::Kind::Other
                           ? Failed(SaveError::NotAFile, SaveStep::Open)
                           : Failed(std::make_error_code(std::errc::permission_denied),
                                    SaveStep::Open);
            case SaveRoute::Stream:
                return target->WriteStream(bytes);
            case SaveRoute::Copy: {
                SaveResult copied = target->ReplaceByCopy(bytes);
                if (copied.error == SaveError::KeepsBeingReplaced) {
                    continue;
                }
                // A success also returns here, because its clear error matches no fallback; it
                // must not carry SaveStep::CopyIdentity, which is accepted whatever the error.
                if (!CopyFailureLeavesInPlace(copied)) {
                    return copied;
                }
                return target->RewriteInPlace(bytes);
            }
            case SaveRoute::InPlace:
                return target->RewriteInPlace(bytes);
        }
    }
    return replaced;
}

}  // namespace vellomir
