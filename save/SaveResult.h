// How one careful save of a file ended: saved, or the error, the step it came at, and whether
// the previous contents may have been damaged on the way. System errors keep their own category
// (errno, or the platform's codes); what only a save can meet has the SaveError one. Says
// nothing of what the file holds: the caller words its message.
#pragma once

#include <string>
#include <system_error>

namespace vellomir {

// Where a save stopped.
enum class SaveStep {
    None,
    Open,            // opening the file, or the folder for a new one
    Lock,            // waiting for another program that rewrites the same file
    Reserve,         // taking room for the new contents before any old byte changes
    Write,           // writing the new contents (to its copy, the file, a device or a pipe)
    CopyIdentity,    // giving the copy the file's owner, group, mode and attributes
    Flush,           // making the written bytes durable
    Truncate,        // cutting what the old contents held beyond the new
    Publish,         // giving the copy the file's name
    FlushFolder,     // making the new name durable
    KeepPrivileges,  // giving back the set-id bits and capability that a rewrite took
};

const char* StepName(SaveStep step);

// The failures that are not one system call's error.
enum class SaveError {
    NotAFile = 1,        // a folder, a socket or another kind of file that is never written
    Socket,              // a socket, which no program can write a file to
    PipeWithoutReader,   // a named pipe that no program is reading
    ReaderTakesNoMore,   // a device or pipe whose reader stopped taking bytes
    FolderGone,          // the folder the file goes in was deleted
    MarkedUnchangeable,  // the file is marked immutable or append-only
    KeepsBeingReplaced,  // another program replaced the file each time it was opened
    InUse,               // another program holds the file locked for the whole patience
    Folder,              // a folder (where the system has a word for it)
    OpenElsewhere,       // another program has the file open, sharing it with nobody
    UnsteadyIdentity,    // the file system tells a file by a different number at each look
};

const std::error_category& SaveErrorCategory();
std::error_code make_error_code(SaveError error);

struct SaveResult {
    std::error_code error;  // empty when saved
    SaveStep step = SaveStep::None;
    bool previousMayBeDamaged = false;  // bytes changed and could not all be put back

    bool Saved() const { return !error; }
    // The new contents stand under the file's name, saved or only not yet made durable.
    bool NewContentsStand() const { return !error || step == SaveStep::FlushFolder; }
    // The reason in words, for a message: "No space left on device", or what happened before
    // the system's words where those alone do not tell it.
    std::string Reason() const;
};

// The one way to make a failed result: where the save stopped, and why.
inline SaveResult Failed(SaveStep step, std::error_code error) {
    return {error, step, false};
}

}  // namespace vellomir

template <>
struct std::is_error_code_enum<vellomir::SaveError> : std::true_type {};
