#include "save/linux/FileIdentity.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "save/linux/Fd.h"

namespace vellomir::save_linux {
namespace {

constexpr char kCapability[] = "security.capability";
// The file flags (chattr) that belong to the file rather than to where it lies: no dump, no
// access times, synchronous writes, compression.
constexpr int kCarriedFlags =
    FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOMP_FL;

// Whether the file's file system keeps extended attributes at all. One that answers a read of the
// ACL, of a user attribute and of the file capability each with "not supported" or an I/O error
// keeps none that any program could read (a cloud or SMB share through FUSE), and its list is
// then never asked for: smbnetfs answers a listing with EIO and then fails every call on the
// mount, for seconds.
bool KeepsAttributes(int fd) {
    for (const char* name : {"system.posix_acl_access", "user.vellomir", kCapability}) {
        if (::fgetxattr(fd, name, nullptr, 0) >= 0 || (errno != ENOTSUP && errno != EIO)) {
            return true;
        }
    }
    return false;
}

// The names of the file's extended attributes, the POSIX ACL among them. A file system without
// attributes has none.
std::error_code AttributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    if (!KeepsAttributes(fd)) {
        return {};
    }
    std::string list;
    ssize_t size = 0;
    for (int attempt = 0;; ++attempt) {
        size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) {  // no attributes, or none on this file system
            return size == 0 || errno == ENOTSUP ? std::error_code() : Errno();
        }
        list.assign(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(fd, list.data(), list.size());
        if (size >= 0) {
            break;
        }
        if (errno != ERANGE || attempt == 10) {  // ERANGE: the list grew meanwhile
            return Errno();
        }
    }
    list.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('\0', at), list.size());
        names.emplace_back(list, at, end - at);
        at = end + 1;
    }
    // A file capability goes last: changing the owner or mode of a file drops it.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& name) { return name != kCapability; });
    return {};
}

std::error_code ReadAttribute(int fd, const char* name, std::string& value) {
    value.assign(256, '\0');
    for (int attempt = 0; attempt < 10; ++attempt) {
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return {};
        }
        if (errno != ERANGE) {
            return Errno();
        }
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) {
            return Errno();
        }
        value.assign(static_cast<std::size_t>(size) + 1, '\0');  // room to see it grow
    }
    return Errno(ERANGE);
}

std::error_code CopyAttribute(int from, int to, const std::string& name) {
    std::string value;
    if (const std::error_code error = ReadAttribute(from, name.c_str(), value)) {
        return error;
    }
    return ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0 ? std::error_code()
                                                                             : Errno();
}

// The file's flags; false where its file system has none.
bool FlagsOf(int fd, int& flags) {
    flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
}

// The file flags and the project (of disk quotas) of the file, given to the copy. Where the file's
// flags cannot be read, the copy's are not asked for either: rclone answers that for a file
// being written only after 5 s.
std::error_code CopyFlagsAndProject(int file, int copy) {
    int wanted = 0;
    if (FlagsOf(file, wanted)) {
        wanted &= kCarriedFlags;
        int flags = 0;
        FlagsOf(copy, flags);
        if ((flags & kCarriedFlags) != wanted) {
            flags = (flags & ~kCarriedFlags) | wanted;
            if (::ioctl(copy, FS_IOC_SETFLAGS, &flags) != 0) {
                return Errno();
            }
        }
    }
    struct fsxattr project = {};
    struct fsxattr given = {};
    if (::ioctl(file, FS_IOC_FSGETXATTR, &project) != 0 ||
        ::ioctl(copy, FS_IOC_FSGETXATTR, &given) != 0 || project.fsx_projid == given.fsx_projid) {
        return {};  // no projects on this file system, or the same one
    }
    given.fsx_projid = project.fsx_projid;
    return ::ioctl(copy, FS_IOC_FSSETXATTR, &given) == 0 ? std::error_code() : Errno();
}

}  // namespace

// Writing drops set-id bits and capabilities, and so does a change of owner: the owner first,
// then the mode, then the attributes with the capability last.
std::error_code GiveIdentity(int file, const struct stat& of, int copy) {
    struct stat made = {};
    if (::fstat(copy, &made) != 0) {
        return Errno();
    }
    if ((made.st_uid != of.st_uid || made.st_gid != of.st_gid) &&
        ::fchown(copy, of.st_uid, of.st_gid) != 0) {
        return Errno();
    }
    if (::fchmod(copy, of.st_mode & 07777) != 0) {
        return Errno();
    }
    if (const std::error_code error = CopyFlagsAndProject(file, copy)) {
        return error;
    }
    std::vector<std::string> wanted;
    std::vector<std::string> given;
    if (const std::error_code error = AttributeNames(file, wanted)) {
        return error;
    }
    if (const std::error_code error = AttributeNames(copy, given)) {
        return error;
    }
    // What the folder gave the copy (a default ACL) and the file lacks goes.
    for (const std::string& name : given) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(copy, name.c_str()) != 0) {
            return Errno();
        }
    }
    for (const std::string& name : wanted) {
        if (const std::error_code error = CopyAttribute(file, copy, name)) {
            return error;
        }
    }
    // The kernel clears a set-group-id bit it will not give; the copy is then another file.
    if (::fstat(copy, &made) != 0) {
        return Errno();
    }
    return (made.st_mode & 07777) == (of.st_mode & 07777) ? std::error_code() : Errno(EPERM);
}

bool AttributesReadable(int fd) {
    return !KeepsAttributes(fd) || ::flistxattr(fd, nullptr, 0) >= 0 || errno == ENOTSUP;
}

Privileges PrivilegesOf(int fd, const struct stat& file) {
    std::string capability;
    if (ReadAttribute(fd, kCapability, capability)) {
        capability.clear();  // none, or none this user may read
    }
    return {static_cast<mode_t>(file.st_mode & 07777), file.st_uid, std::move(capability)};
}

std::error_code KeepPrivileges(int fd, const Privileges& privileges) {
    const uid_t user = ::geteuid();
    struct stat now = {};
    if (::fstat(fd, &now) != 0) {
        return Errno();
    }
    // Only the owner, or root, may set the mode; only root may give a capability. Another
    // writer's write drops them for good, as the kernel means it to.
    if ((now.st_mode & 07777) != privileges.mode && (user == 0 || user == privileges.owner) &&
        ::fchmod(fd, privileges.mode) != 0) {
        return Errno();
    }
    if (!privileges.capability.empty() && user == 0 &&
        ::fsetxattr(fd, kCapability, privileges.capability.data(), privileges.capability.size(),
                    0) != 0) {
        return Errno();
    }
    return {};
}

}  // namespace vellomir::save_linux
