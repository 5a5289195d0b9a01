// Replaces the contents of one file so that it stays the file it was: same owner, group, mode,
// ACL, attributes and hard links, and never half written. A file that a rename would change is
// rewritten in place, after its new length is reserved; every other file is replaced by a
// complete new copy renamed over it. Follows symbolic links only through the kernel. POSIX and
// Linux only; shows nothing and throws nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vellomir {

struct SaveOutcome {
    bool saved = true;
    std::string reason;  // why not, in the system's words, when not saved
};

// Makes `bytes` the whole contents of the file at `path`, creating it when it does not exist.
// A file without any write bit is not replaced, even for root. A character device or a named
// pipe is written to; a pipe that no program reads is refused at once.
SaveOutcome CarefulSave(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vellomir
