#include "save/linux/FileIdentity.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vellomir::save_linux {
namespace {

constexpr char kCapability[] = "security.capability";

// The names of the file's extended attributes, the POSIX ACL among them; false when the list
// cannot be read. A file system without attributes has none.
bool AttributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP;
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, list.data(), list.size());
    if (size < 0) {
        return false;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        names.emplace_back(list.c_str() + at);
        at += names.back().size() + 1;
    }
    // A file capability goes last: changing the owner or mode of a file drops it.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& name) { return name != kCapability; });
    return true;
}

// 0, or the errno of the failure.
int CopyAttribute(int from, int to, const std::string& name) {
    std::string value(256, '\0');
    ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) {
        got = ::fgetxattr(from, name.c_str(), nullptr, 0);
        value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    }
    if (got < 0 ||
        ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
        return errno;
    }
    return 0;
}

// Writing drops set-id bits and capabilities, and so does a change of owner: the owner first,
// then the mode, then the attributes with the capability last.
}  // namespace

int GiveIdentity(int file, const struct stat& of, int copy) {
    struct stat made = {};
    if (::fstat(copy, &made) != 0) {
        return errno;
    }
    if ((made.st_uid != of.st_uid || made.st_gid != of.st_gid) &&
        ::fchown(copy, of.st_uid, of.st_gid) != 0) {
        return errno;
    }
    if (::fchmod(copy, of.st_mode & 07777) != 0) {
        return errno;
    }
    std::vector<std::string> wanted;
    std::vector<std::string> given;
    if (!AttributeNames(file, wanted) || !AttributeNames(copy, given)) {
        return EPERM;
    }
    // What the folder gave the copy (a default ACL) and the file lacks goes.
    for (const std::string& name : given) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(copy, name.c_str()) != 0) {
            return errno;
        }
    }
    for (const std::string& name : wanted) {
        if (const int failure = CopyAttribute(file, copy, name); failure != 0) {
            return failure;
        }
    }
    // The kernel clears a set-group-id bit it will not give; the copy is then another file.
    if (::fstat(copy, &made) != 0) {
        return errno;
    }
    return (made.st_mode & 07777) == (of.st_mode & 07777) ? 0 : EPERM;
}

bool AttributesReadable(int fd) {
    return ::flistxattr(fd, nullptr, 0) >= 0 || errno == ENOTSUP;
}

std::string CapabilityOf(int fd) {
    std::string capability(256, '\0');
    const ssize_t size = ::fgetxattr(fd, kCapability, capability.data(), capability.size());
    capability.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return capability;
}

void KeepPrivileges(int fd, const struct stat& of, const std::string& capability) {
    struct stat now = {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (of.st_mode & 07777)) {
        ::fchmod(fd, of.st_mode & 07777);
    }
    if (!capability.empty()) {
        ::fsetxattr(fd, kCapability, capability.data(), capability.size(), 0);
    }
}

}  // namespace vellomir::save_linux
