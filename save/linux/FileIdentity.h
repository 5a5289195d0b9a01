// What makes a file the file it is, apart from its bytes and its name: owner, group, mode (the
// set-id bits included), extended attributes (the POSIX ACL among them) and file capability.
// Gives them to a copy, or back to a file that a write stripped of some. Touches no contents.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vellomir::save_linux {

// Whether the file's list of attributes can be read, so that a copy can be given them all.
bool AttributesReadable(int fd);

// Gives the written copy the file's owner, group, mode and extended attributes, in the order
// in which none undoes another. 0, or the errno; EPERM when the copy could not take them all.
int GiveIdentity(int file, const struct stat& of, int copy);

// The file's capability as the kernel stores it; empty when it has none.
std::string CapabilityOf(int fd);

// After a write in place: the set-id bits and the capability that the kernel drops on a write,
// given back where this user may.
void KeepPrivileges(int fd, const struct stat& of, const std::string& capability);

}  // namespace vellomir::save_linux
