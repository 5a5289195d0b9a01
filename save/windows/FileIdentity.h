// What makes a file the file it is on Windows, apart from its bytes and its name: the volume and
// number that tell it from every other file; its owner, which a copy made by another user cannot
// keep; whether its name is a link, which a copy would replace by a plain file; and its
// attributes and creation time, which a copy is given (ReplaceFileW gives them too, but not every
// implementation of it does). Touches no contents.
#pragma once

#include "save/windows/Handle.h"

namespace vellomir::save_windows {

// The volume and the number of an open file: two handles with the same are one file.
struct FileId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileId&) const = default;
};
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& information);

// Whether the file belongs to this user, so that a copy made by this user is still its file.
bool OwnedBySaver(HANDLE file);

// Whether `path` names a link (a reparse point) rather than the file it leads to.
bool IsLink(const std::filesystem::path& path);

// Gives the written copy the file's attributes and creation time.
std::error_code GiveIdentity(HANDLE file, HANDLE copy);

}  // namespace vellomir::save_windows
