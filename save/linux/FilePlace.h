// Where a file lies: the folder that holds it and its name there, found from the path it was
// opened by, following a link in the path's last part as the kernel did. Needs no /proc and
// no searchable path from the root, so it works past PATH_MAX and below folders the user cannot
// search. Opens folders; changes nothing.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "save/linux/Fd.h"

namespace vellomir::save_linux {

struct Place {
    Fd folder;
    bool folderReadable = false;  // opened for reading: it can be flushed and its flags read
    std::string name;
};

// A folder opened for reading where allowed, else for search only (`readable` says which);
// closed and errno set where it cannot be opened.
Fd OpenFolder(int base, const std::filesystem::path& path, bool& readable);

// The folder and name under which `path` reaches `file`, following a link in its last part as
// the kernel did; `file` null asks where a file that does not exist yet would go. Empty when
// found; SaveError::KeepsBeingReplaced when the name stands for another file now (or for a
// file at all, when none was expected); the system's error when a folder cannot be opened.
std::error_code Locate(const std::filesystem::path& path, const struct stat* file, Place& place);

// Whether the folder is marked append-only or immutable, so that no name in it can be
// replaced or removed.
bool FolderIsLocked(int folder);

}  // namespace vellomir::save_linux
