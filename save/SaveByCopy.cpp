/*
 * Takes a new file from creation to a durable name, by one sequence for both replacing and
 * creating. Each step runs only if the one before succeeded, and the first failure returns with
 * its step, which CopyFailureLeavesInPlace reads to decide on another try. A copy beside the name
 * is published only after its flush, so the name does not pass to unflushed contents.
 */
#include "save/SaveByCopy.h"

#include <memory>

namespace vellomir {
namespace {

using save_system::Copy;
using save_system::CopySite;
using save_system::Deadline;

enum class Naming { Beside, UnderItsName };

SaveResult Copied(CopySite& site, std::string_view bytes, bool replace, Naming naming,
                  Deadline deadline) {
    // Returning early destroys it, which removes an unpublished copy.
    std::unique_ptr<Copy> copy;
    if (const std::error_code error = site.MakeCopy(naming == Naming::Beside, copy)) {
        return Failed(SaveStep::Open, error);
    }
    if (const std::error_code error = copy->Write(bytes)) {
        return Failed(SaveStep::Write, error);
    }
    // After the bytes, since a write can clear set-id bits, and before the flush, so that it
    // follows both.
    if (replace) {
        if (const std::error_code error = site.GiveIdentity(*copy)) {
            return Failed(SaveStep::CopyIdentity, error);
        }
    }
    if (const std::error_code error = copy->Flush()) {
        return Failed(SaveStep::Flush, error);
    }
    if (SaveResult published = copy->Publish(replace, deadline); !published.Saved()) {
        return published;
    }
    copy.reset();  // published: closed, and nothing of it to remove
    site.RemoveLeftovers();
    if (const std::error_code error = site.FlushFolder()) {
        return Failed(SaveStep::FlushFolder, error);
    }
    return {};
}

}  // namespace

SaveResult ReplaceByCopy(CopySite& site, std::string_view bytes, Deadline deadline) {
    return Copied(site, bytes, true, Naming::Beside, deadline);
}

SaveResult CreateNew(CopySite& site, std::string_view bytes, Deadline deadline) {
    SaveResult made = Copied(site, bytes, false, Naming::Beside, deadline);
    // The same failures that send a file in place leave a new one to be made where it goes.
    if (!made.Saved() && made.step != SaveStep::FlushFolder && CopyFailureLeavesInPlace(made) &&
        made.error != std::errc::permission_denied) {
        // A copy's name that is too long at Open comes here; a permission refusal is returned as
        // it is.
        return Copied(site, bytes, false, Naming::UnderItsName, deadline);
    }
    return made;
}

}  // namespace vellomir
