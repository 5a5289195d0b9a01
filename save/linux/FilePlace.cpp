#include "save/linux/FilePlace.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <utility>

#include "save/SaveResult.h"

namespace vellomir::save_linux {

namespace fs = std::filesystem;

Fd OpenFolder(int base, const fs::path& path, bool& readable) {
    const char* name = path.empty() ? "." : path.c_str();
    Fd folder(::openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    readable = static_cast<bool>(folder);
    if (!folder) {
        folder = Fd(::openat(base, name, O_PATH | O_DIRECTORY | O_CLOEXEC));  // search only
    }
    return folder;
}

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
#ifdef FS_IOC_GETFLAGS
    int flags = 0;
    if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) {
        return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    }
#else
    (void)folder;
#endif
    return false;
}

}  // namespace vellomir::save_linux
