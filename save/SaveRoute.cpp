#include "save/SaveRoute.h"

#include <cerrno>

namespace vellomir {

using Facts = SaveFacts;

SaveRoute ChooseRoute(const Facts& facts) {
    switch (facts.kind) {
        case Facts::Kind::Stream:
            return SaveRoute::Stream;
        case Facts::Kind::Other:
            return SaveRoute::Refuse;
        case Facts::Kind::Regular:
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
        return true;
    }
#endif
    return error == std::errc::no_space_on_device;
}

}  // namespace vellomir
