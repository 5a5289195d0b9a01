// What makes a file the file it is, apart from its bytes and its name: owner, group, mode (the
// set-id bits included), file flags, project, extended attributes (the POSIX ACL among them)
// and file capability. Gives them to a copy, or back to a file that a write stripped of some.
// Touches no contents.
#pragma once

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace vellomir::save_linux {

// Whether the file's list of attributes can be read, so that a copy can be given them all; a
// file system that keeps no attributes a program could read has none to give.
bool AttributesReadable(int fd);

// Gives the written copy the file's owner, group, mode, flags, project and extended attributes,
// in the order in which none undoes another; EPERM when the copy could not take them all.
std::error_code GiveIdentity(int file, const struct stat& of, int copy);

// What a write or a reservation of room takes from a file: its set-id bits and its capability.
struct Privileges {
    mode_t mode = 0;
    uid_t owner = 0;
    std::string capability;  // as the kernel stores it; empty when it has none
};
Privileges PrivilegesOf(int fd, const struct stat& file);

// After a rewrite in place, whichever way it ended: gives back the privileges where this user
// may.
std::error_code KeepPrivileges(int fd, const Privileges& privileges);

}  // namespace vellomir::save_linux
