// What makes a file the file it is on Windows, apart from its bytes and its name: its owner, which
// a copy made by another user cannot keep; whether its name is a link, which a copy would replace
// by a plain file; and its attributes and creation time, which a copy is given (ReplaceFileW
// gives them too, but not every implementation of it does). Touches no contents.
#pragma once

#include "save/windows/Handle.h"

namespace vellomir::save_windows {

// Whether the file belongs to this user, so that a copy made by this user is still its file.
bool OwnedBySaver(HANDLE file);

// Whether `path` names a link (a reparse point) rather than the file it leads to.
bool IsLink(const std::filesystem::path& path);

// Gives the written copy the file's attributes and creation time.
std::error_code GiveIdentity(HANDLE file, HANDLE copy);

}  // namespace vellomir::save_windows
