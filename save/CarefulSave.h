// Replaces the contents of one file so that it stays the file it was (owner, group, mode, ACL,
// attributes, every name) and is never left half written: the one decision of which route
// keeps it so, a renamed copy or a rewrite in place (SaveRoute.h). The operating system's part
// is behind SaveSystem.h. Shows nothing and throws nothing.
//
// Not QSaveFile: it always renames a new file over the old one, so a hard link keeps the old
// contents, another user's file becomes the saver's, and the ACL and extended attributes are lost.
// Not g_file_replace: where it cannot rename, it empties the file and writes it in place, so a
// write that fails half-way leaves half a file; and a kill can leave its temporary file behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "save/SaveResult.h"

namespace vellomir {

// How long one save waits in all for other programs: a reader of a device or pipe that takes
// nothing, another program holding the file, its lock or a new copy. One deadline for the whole
// save, whatever the steps that wait; the window waits for the save.
constexpr std::chrono::milliseconds kSavePatience{2000};

// Makes `bytes` the whole contents of the file at `path`, creating it when it does not exist.
// A file without any write permission is kept, even for root. A character device or a named
// pipe is written to; a pipe that no program reads is refused at once.
SaveResult CarefulSave(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vellomir
