/*
 * Gives the failures of a save their codes and words. make_error_code ties a SaveError to the
 * single category object, and std::error_code then calls back into that category when it is worded
 * or compared with a condition. SaveResult::Reason builds on those words and adds to them only for
 * certain pairs of step and error.
 */
#include "save/SaveResult.h"

namespace vellomir {
namespace {

class SaveErrorCategoryImpl : public std::error_category {
public:
    const char* name() const noexcept override { return "save"; }

    std::string message(int code) const override {
        switch (static_cast<SaveError>(code)) {
            case SaveError::NotAFile:
                return "it is not a regular file";
            case SaveError::Socket:
                return "it is a socket";
            case SaveError::PipeWithoutReader:
                return "it is a named pipe that no program is reading";
            case SaveError::ReaderTakesNoMore:
                return "the program reading it takes no more";
            case SaveError::FolderGone:
                return "the folder it goes in no longer exists";
            case SaveError::MarkedUnchangeable:
                return "it is marked immutable or append-only";
            case SaveError::KeepsBeingReplaced:
                return "another program keeps replacing it";
            case SaveError::InUse:
                return "another program holds it locked";
            case SaveError::Folder:
                return "it is a folder";
            case SaveError::OpenElsewhere:
                return "another program has it open";
            case SaveError::UnsteadyIdentity:
                return "its file system changes a file's identity from one look to the next";
        }
        // Reached only by a number outside SaveError, such as 0, since the codes start at 1.
        return "unknown failure";
    }

    // Another program in the way is "busy" to callers that tell failures apart.
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (static_cast<SaveError>(code)) {
            // Only comparisons with a condition see this: OpenElsewhere equals
            // std::errc::device_or_resource_busy, yet not the plain EBUSY code that
            // CopyFailureLeavesInPlace looks for at Publish, so it does not lead to a rewrite in
            // place.
            case SaveError::InUse:
            case SaveError::OpenElsewhere:
                return std::errc::device_or_resource_busy;
            default:
                // Keeps the number in this category, so NotAFile, which is 1, does not equal the
                // errno whose number is 1.
                return {code, *this};
        }
    }
};

}  // namespace

const char* StepName(SaveStep step) {
    switch (step) {
        case SaveStep::None:
            return "none";
        case SaveStep::Open:
            return "open";
        case SaveStep::Lock:
            return "lock";
        case SaveStep::Reserve:
            return "reserve";
        case SaveStep::Write:
            return "write";
        case SaveStep::CopyIdentity:
            return "copy-identity";
        case SaveStep::Flush:
            return "flush";
        case SaveStep::Truncate:
            return "truncate";
        case SaveStep::Publish:
            return "publish";
        case SaveStep::FlushFolder:
            return "flush-folder";
        case SaveStep::KeepPrivileges:
            return "keep-privileges";
    }
    return "unknown";
}

const std::error_category& SaveErrorCategory() {
    // Categories compare by address, so every SaveError code must refer to this one object.
    static const SaveErrorCategoryImpl category;
    return category;
}

std::error_code make_error_code(SaveError error) {
    return {static_cast<int>(error), SaveErrorCategory()};
}

std::string SaveResult::Reason() const {
    // An empty code still has a message of its own, which would read as a reason.
    if (!error) {
        return {};
    }
    // Where the system's words do not say what happened in a user's terms, what happened comes
    // first: a share that takes writes only one after the other, a share that fails the file.
    if ((step == SaveStep::Reserve || step == SaveStep::Write) &&
        error == std::errc::invalid_seek) {
        return "its file system cannot rewrite it in place (" + error.message() + ")";
    }
    // The same error at Write or Flush gets the system's words alone.
    if (step == SaveStep::Open && error == std::errc::io_error) {
        return "its file system refused it (" + error.message() + ")";
    }
    return error.message();
}

}  // namespace vellomir
