// Replaces the contents of one file so that it stays the file it was (owner, group, mode, ACL,
// attributes, every name) and is never left half written: the one decision of which route
// keeps it so, a renamed copy or a rewrite in place. The operating system's part is behind
// SaveSystem.h. Shows nothing and throws nothing.
//
// Not QSaveFile: it always renames a new file over the old one, so a hard link keeps the old
// book, another user's file becomes the saver's, and the ACL and extended attributes are lost.
// Not g_file_replace: where it cannot rename, it empties the file and writes it in place, so a
// write that fails half-way leaves half a book; and a kill can leave its temporary file behind.
#pragma once

#include <filesystem>
#include <string_view>

#include "generate/SaveResult.h"
#include "generate/SaveSystem.h"

namespace vellomir {

// Makes `bytes` the whole contents of the file at `path`, creating it when it does not exist.
// A file without any write permission is kept, even for root. A character device or a named
// pipe is written to; a pipe that no program reads is refused at once.
SaveResult CarefulSave(const std::filesystem::path& path, std::string_view bytes);

enum class SaveRoute { Refuse, Stream, Copy, InPlace };

// The route that keeps a file of these facts what it is.
SaveRoute ChooseRoute(const save_system::Facts& facts);
// Whether a copy that failed this way leaves the rewrite in place to try: no room for a
// second copy, a copy that could not take the file's identity, or a name that cannot be
// renamed over (a mount point, an append-only folder).
bool CopyFailureLeavesInPlace(const SaveResult& copy);

}  // namespace vellomir
