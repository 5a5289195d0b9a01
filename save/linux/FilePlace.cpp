#include "save/linux/FilePlace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>

#include "save/SaveResult.h"

namespace vellomir::save_linux {

namespace fs = std::filesystem;

Fd OpenFolder(int base, const fs::path& path, bool& readable) {
    const char* name = path.empty() ? "." : path.c_str();
    Fd folder(::openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    readable = static_cast<bool>(folder);
    // Search only where reading is refused: no descriptor or no memory left is said as such,
    // not taken for a folder whose book a copy could not replace.
    if (!folder && (errno == EACCES || errno == EPERM)) {
        folder = Fd(::openat(base, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return folder;
}

namespace {

// Whether the kernel guards links in sticky shared folders (fs.protected_symlinks); on where
// it does not say.
bool LinksProtected() {
    std::string setting;
    std::ifstream("/proc/sys/fs/protected_symlinks") >> setting;
    return setting != "0";
}

// Whether the kernel would follow the link `link` that lies in `folder`, by its own rules: no
// link on a nosymfollow mount, and where links are protected, in a sticky folder that anyone
// may write to, only a link of the follower's or of the folder's owner. Empty when it would;
// the kernel's error when not.
std::error_code MayFollow(int folder, const struct stat& link) {
    // The kernel's ST_VALID and ST_NOSYMFOLLOW, which not every C library names.
    constexpr unsigned long kValid = 0x20;
    constexpr unsigned long kNoSymFollow = 0x2000;
    struct statfs mount = {};
    if (::fstatfs(folder, &mount) != 0) {
        return Errno();
    }
    const auto flags = static_cast<unsigned long>(mount.f_flags);
    if ((flags & kValid) != 0 && (flags & kNoSymFollow) != 0) {
        return Errno(ELOOP);
    }
    struct stat shared = {};
    if (::fstat(folder, &shared) != 0) {
        return Errno();
    }
    const bool stickyShared = (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
    if (stickyShared && link.st_uid != ::geteuid() && link.st_uid != shared.st_uid &&
        LinksProtected()) {
        return Errno(EACCES);
    }
    return {};
}

}  // namespace

std::error_code Locate(const fs::path& path, const struct stat* file, Place& place) {
    bool readable = false;
    Fd folder = OpenFolder(AT_FDCWD, path.parent_path(), readable);
    std::string name = path.filename().string();
    for (int hop = 0; hop < 40; ++hop) {
        if (!folder) {
            return Errno();
        }
        if (name.empty() || name == "." || name == "..") {
            return Errno(EISDIR);
        }
        struct stat entry = {};
        if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && file == nullptr) {
                place = {std::move(folder), readable, name};
                return {};
            }
            return errno == ENOENT ? make_error_code(SaveError::KeepsBeingReplaced) : Errno();
        }
        if (S_ISLNK(entry.st_mode)) {
            // Another user may swap what a link points to at any moment: each link is judged
            // as the kernel judges it, so that no file is made or written where it would not go.
            if (const std::error_code refused = MayFollow(folder.get(), entry)) {
                return refused;
            }
            std::string target(4096, '\0');
            const ssize_t length =
                ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
            if (length < 0) {
                return Errno();
            }
            const fs::path next(target.substr(0, static_cast<std::size_t>(length)));
            folder = OpenFolder(folder.get(), next.parent_path(), readable);
            name = next.filename().string();
            continue;
        }
        if (file == nullptr || !SameFile(entry, *file)) {
            return make_error_code(SaveError::KeepsBeingReplaced);
        }
        place = {std::move(folder), readable, name};
        return {};
    }
    return Errno(ELOOP);
}

bool FolderIsLocked(int folder) {
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

}  // namespace vellomir::save_linux
