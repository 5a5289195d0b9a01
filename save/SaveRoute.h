// The choice of how a careful save replaces a file's contents, from what the file is: refused,
// written as a stream, replaced by a renamed copy or rewritten in place; and whether a copy
// that failed leaves the rewrite in place to try. Pure decisions: no system call.
#pragma once

#include "save/SaveResult.h"

namespace vellomir {

// What the opened file is, as far as the choice of route goes.
struct SaveFacts {
    enum class Kind {
        Regular,  // a file, saved by one of the two routes
        Stream,   // a character device or a named pipe, written to as it is
        Other,    // anything else, never written
    };
    Kind kind = Kind::Regular;
    bool writeProtected = false;  // no write permission at all, or marked read-only
    bool severalNames = false;    // hard links: only a rewrite in place reaches every name
    // A new file beside it can take its place and still be the same file to its users: the
    // same owner, group, mode and attributes, in a folder that takes the copy and its rename,
    // where no other user can swap the copy before it is renamed.
    bool copyCanTakeItsPlace = false;
};

enum class SaveRoute { Refuse, Stream, Copy, InPlace };

// The route that keeps a file of these facts what it is.
SaveRoute ChooseRoute(const SaveFacts& facts);
// Whether a copy that failed this way leaves the rewrite in place to try: no room for a
// second copy before any flush, no name for one, a copy that could not take the file's
// identity, or a name that cannot be renamed over (a mount point, an append-only folder, a file
// system without renames). Never after a step that may have moved the previous file.
bool CopyFailureLeavesInPlace(const SaveResult& copy);

}  // namespace vellomir
