#include "save/SaveRoute.h"

#include <cerrno>

namespace vellomir {

SaveRoute ChooseRoute(const SaveFacts& facts) {
    switch (facts.kind) {
        case SaveFacts::Kind::Stream:
            return SaveRoute::Stream;
        case SaveFacts::Kind::Other:
            return SaveRoute::Refuse;
        case SaveFacts::Kind::Regular:
            break;
    }
    if (facts.writeProtected) {
        return SaveRoute::Refuse;  // marked read-only: kept, also for root, who may write it
    }
    if (facts.severalNames || !facts.copyCanTakeItsPlace) {
        return SaveRoute::InPlace;
    }
    return SaveRoute::Copy;
}

namespace {

bool NoRoom(const std::error_code& error) {
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category())) {
        return true;
    }
#endif
    return error == std::errc::no_space_on_device;
}

}  // namespace

bool CopyFailureLeavesInPlace(const SaveResult& copy) {
    // A step that may have moved the previous file leaves nothing else to try.
    if (copy.previousMayBeDamaged) {
        return false;
    }
    const std::error_code& error = copy.error;
    switch (copy.step) {
        case SaveStep::CopyIdentity:
            return true;
        case SaveStep::Open:
            // The folder takes no new file, no name as long as a copy's, or none it could remove
            // again.
            return error == std::errc::permission_denied ||
                   error == std::errc::operation_not_permitted ||
                   error == std::errc::filename_too_long || NoRoom(error);
        case SaveStep::Reserve:
        case SaveStep::Write:
            return NoRoom(error);  // no room for a second copy; the rewrite needs none
        case SaveStep::Publish:
            // A name that cannot be renamed over (a mount point, an append-only folder), a file
            // system that renames nothing, or no name as long as a copy's for the rename.
            // (EBUSY itself: a sharing violation on Windows is another program, not a mount.)
            return error == std::error_code(EBUSY, std::generic_category()) ||
                   error == std::errc::cross_device_link ||
                   error == std::errc::operation_not_permitted ||
                   error == std::errc::function_not_supported ||
                   error == std::errc::operation_not_supported ||
                   error == std::errc::filename_too_long;
        default:
            // A copy written whole whose flush fails says the disk is failing: the file is not
            // rewritten on it.
            return false;
    }
}

}  // namespace vellomir
