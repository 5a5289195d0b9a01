// faulty_fs SOURCE MOUNTPOINT FAULTS [-o OPTIONS]: a FUSE file system that shows the folder
// SOURCE at MOUNTPOINT, in the foreground, and misbehaves as FAULTS says, for the tests of the
// save on odd file systems. FAULTS is "none" or a comma list of:
//   write-zero        every write to a file says 0 bytes written and writes nothing (the files
//                     are opened for direct I/O then: through its page cache the kernel makes
//                     a write of nothing EIO)
//   write-stops=N     writes succeed until N bytes in all were written since the mount; the one
//                     that crosses N writes up to N and says so, every later one fails, ENOSPC
//   fsync=ERRNO       fsync of a file fails with ERRNO (a name: ENOSPC, EDQUOT, EIO...);
//   fsyncdir=ERRNO    of a folder; flush=ERRNO: closing a file
//   rename=ERRNO      every rename fails; link=ERRNO: every hard link; unlink=ERRNO: every
//                     removal of a file
//   unstable-inodes   each stat of a file gives it a new inode number
//   hide-open-unlink  a file unlinked while open is renamed .fuse_hiddenNNNN until it is closed
//                     (libfuse's default); without it, it is removed at once (hard_remove)
//   name-max=N        names are at most N long: statfs says so, longer new names ENAMETOOLONG
//   xattr-grows       each read of a user.* attribute gives one byte more than the last one did
//   no-fallocate      fallocate fails with EOPNOTSUPP
//   getxattr=ERRNO    every read of an attribute fails with ERRNO; listxattr=ERRNO: every
//                     listing of them (EIO: rclone without its cache, smbnetfs)
//   listing-breaks    after a listing of attributes, every call fails with EIO for 3 s, as
//                     smbnetfs's do
//   busy-while-open   a file that is open is neither renamed, renamed over, nor removed: EBUSY,
//                     as an SMB server answers
//   no-noreplace      a rename that must not replace fails with EINVAL (smbnetfs)
//   sequential-writes each open file takes writes only where the last one ended, from its
//                     start: ESPIPE elsewhere (rclone without its cache)
// Everything else passes through to SOURCE. Locks are left to the kernel, which keeps them
// locally (POSIX, OFD and flock alike) where a file system has no lock operations. Each call runs
// with the caller's file-system user and group, so that a mount shared with other users
// (allow_other, as root) makes and checks files as theirs; the daemon's own supplementary groups
// stay. It ends with the program that started it, so that a test killed outright leaves no mount.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Faults {
    bool writeZero = false;
    long long writeStops = -1;  // bytes in all before writes stop; -1 for never
    int fsync = 0;              // errno, or 0 to pass through
    int fsyncdir = 0;
    int flush = 0;
    int rename = 0;
    int link = 0;
    int unlink = 0;
    bool unstableInodes = false;
    bool hideOpenUnlink = false;
    long long nameMax = 0;  // 0: the source's own
    bool xattrGrows = false;
    bool noFallocate = false;
    int getxattr = 0;
    int listxattr = 0;
    bool listingBreaks = false;
    bool busyWhileOpen = false;
    bool noNoReplace = false;
    bool sequentialWrites = false;
};

Faults faults;
std::string source;
std::mutex counting;
long long written = 0;                    // for write-stops
std::size_t grown = 0;                    // for xattr-grows: bytes added at the last read
std::atomic<unsigned long long> turn{0};  // for unstable-inodes
std::map<ino_t, int> openFiles;           // for busy-while-open: the open count of each file
std::chrono::steady_clock::time_point brokenUntil;  // for listing-breaks
std::map<int, off_t> nextWrite;                     // for sequential-writes, by descriptor

int ErrnoNamed(std::string_view name) {
    static const struct {
        const char* name;
        int value;
    } kNames[] = {{"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},         {"EIO", EIO},
                  {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EXDEV", EXDEV},
                  {"EPERM", EPERM},   {"EACCES", EACCES},         {"EROFS", EROFS},
                  {"EBUSY", EBUSY},   {"EINVAL", EINVAL},         {"EMLINK", EMLINK},
                  {"EFBIG", EFBIG},   {"ENOENT", ENOENT},         {"ENAMETOOLONG", ENAMETOOLONG}};
    for (const auto& known : kNames) {
        if (name == known.name) {
            return known.value;
        }
    }
    return 0;
}

// A count in FAULTS: a whole number, 0 or more.
bool Count(const std::string& text, long long& count) {
    char* end = nullptr;
    count = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && count >= 0;
}

// Parses FAULTS; false with a message when it names something unknown.
bool ParseFaults(const std::string& list) {
    if (list == "none") {
        return true;
    }
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        const std::size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        const int error = ErrnoNamed(value);
        long long count = 0;
        if (item == "write-zero") {
            faults.writeZero = true;
        } else if (name == "write-stops" && Count(value, count)) {
            faults.writeStops = count;
        } else if (name == "fsync" && error != 0) {
            faults.fsync = error;
        } else if (name == "fsyncdir" && error != 0) {
            faults.fsyncdir = error;
        } else if (name == "flush" && error != 0) {
            faults.flush = error;
        } else if (name == "rename" && error != 0) {
            faults.rename = error;
        } else if (name == "link" && error != 0) {
            faults.link = error;
        } else if (name == "unlink" && error != 0) {
            faults.unlink = error;
        } else if (item == "unstable-inodes") {
            faults.unstableInodes = true;
        } else if (item == "hide-open-unlink") {
            faults.hideOpenUnlink = true;
        } else if (name == "name-max" && Count(value, count) && count > 0) {
            faults.nameMax = count;
        } else if (item == "xattr-grows") {
            faults.xattrGrows = true;
        } else if (item == "no-fallocate") {
            faults.noFallocate = true;
        } else if (name == "getxattr" && error != 0) {
            faults.getxattr = error;
        } else if (name == "listxattr" && error != 0) {
            faults.listxattr = error;
        } else if (item == "listing-breaks") {
            faults.listingBreaks = true;
        } else if (item == "busy-while-open") {
            faults.busyWhileOpen = true;
        } else if (item == "no-noreplace") {
            faults.noNoReplace = true;
        } else if (item == "sequential-writes") {
            faults.sequentialWrites = true;
        } else {
            std::fprintf(stderr, "faulty_fs: unknown fault '%s'\n", item.c_str());
            return false;
        }
    }
    return true;
}

std::string Source(const char* path) {
    return source + path;
}

int Result(int result) {
    return result < 0 ? -errno : 0;
}

// The caller's file-system user and group for the length of one call (for this thread only).
class AsCaller {
public:
    AsCaller() {
        const fuse_context* caller = fuse_get_context();
        group_ = setfsgid(caller->gid);
        user_ = setfsuid(caller->uid);
    }
    ~AsCaller() {
        setfsuid(user_);
        setfsgid(group_);
    }
    AsCaller(const AsCaller&) = delete;
    AsCaller& operator=(const AsCaller&) = delete;

private:
    int user_;
    int group_;
};

// ENAMETOOLONG for a new name past name-max.
int NameTooLong(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const std::size_t length = std::strlen(slash == nullptr ? path : slash + 1);
    return faults.nameMax > 0 && length > static_cast<std::size_t>(faults.nameMax) ? -ENAMETOOLONG
                                                                                   : 0;
}

int Fd(const fuse_file_info* fi) {
    return static_cast<int>(fi->fh);
}

// With listing-breaks, EIO for every call in the 3 s after a listing of attributes.
int Broken() {
    std::lock_guard<std::mutex> lock(counting);
    return faults.listingBreaks && std::chrono::steady_clock::now() < brokenUntil ? -EIO : 0;
}

// With busy-while-open, the count of descriptors open on the file of `fd`.
void CountOpen(int fd, int change) {
    struct stat file = {};
    if (faults.busyWhileOpen && fstat(fd, &file) == 0) {
        std::lock_guard<std::mutex> lock(counting);
        openFiles[file.st_ino] += change;
    }
}

// With busy-while-open, EBUSY for a path that names an open file.
int Busy(const std::string& path) {
    struct stat file = {};
    if (!faults.busyWhileOpen || lstat(path.c_str(), &file) != 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(counting);
    const auto found = openFiles.find(file.st_ino);
    return found != openFiles.end() && found->second > 0 ? -EBUSY : 0;
}

// A newly opened file's descriptor. With write-zero it is opened for direct I/O: only then does
// the kernel hand a write's count of 0 to the program; through its page cache it makes it EIO.
int Opened(int fd, fuse_file_info* fi) {
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = faults.writeZero ? 1 : 0;
    if (fd >= 0) {
        CountOpen(fd, 1);
        std::lock_guard<std::mutex> lock(counting);
        nextWrite[fd] = 0;
    }
    return Result(fd);
}

// ----- The operations -----

void* Init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;  // the source's inode numbers, which the save compares
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->hard_remove = faults.hideOpenUnlink ? 0 : 1;
    return nullptr;
}

int GetAttr(const char* path, struct stat* attributes, fuse_file_info* fi) {
    if (const int error = Broken()) {
        return error;
    }
    AsCaller caller;
    const int result =
        fi != nullptr ? fstat(Fd(fi), attributes) : lstat(Source(path).c_str(), attributes);
    if (result == 0 && faults.unstableInodes && S_ISREG(attributes->st_mode)) {
        attributes->st_ino += ++turn << 32;
    }
    return Result(result);
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    AsCaller caller;
    DIR* folder = opendir(Source(path).c_str());
    if (folder == nullptr) {
        return -errno;
    }
    while (const dirent* entry = readdir(folder)) {
        struct stat kind = {};
        kind.st_ino = entry->d_ino;
        kind.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &kind, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    closedir(folder);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if (const int error = Broken()) {
        return error;
    }
    AsCaller caller;
    return Opened(open(Source(path).c_str(), fi->flags | O_CLOEXEC), fi);
}

// The kernel passes O_CREAT and O_EXCL on: a name made meanwhile is not opened.
int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    if (const int error = NameTooLong(path)) {
        return error;
    }
    if (const int error = Broken()) {
        return error;
    }
    AsCaller caller;
    return Opened(open(Source(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode), fi);
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = pread(Fd(fi), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* bytes, size_t size, off_t offset, fuse_file_info* fi) {
    if (faults.writeZero) {
        return 0;
    }
    if (const int error = Broken()) {
        return error;
    }
    std::lock_guard<std::mutex> lock(counting);
    if (faults.sequentialWrites && nextWrite[Fd(fi)] != offset) {
        return -ESPIPE;
    }
    if (faults.writeStops >= 0) {
        if (written >= faults.writeStops) {
            return -ENOSPC;
        }
        size = std::min(size, static_cast<size_t>(faults.writeStops - written));
    }
    const ssize_t n = pwrite(Fd(fi), bytes, size, offset);
    if (n < 0) {
        return -errno;
    }
    written += n;
    nextWrite[Fd(fi)] = offset + n;
    return static_cast<int>(n);
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    AsCaller caller;
    return Result(fi != nullptr ? ftruncate(Fd(fi), size) : truncate(Source(path).c_str(), size));
}

int Fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    if (faults.noFallocate) {
        return -EOPNOTSUPP;
    }
    return Result(fallocate(Fd(fi), mode, offset, length));
}

int Fsync(const char*, int dataOnly, fuse_file_info* fi) {
    if (faults.fsync != 0) {
        return -faults.fsync;
    }
    return Result(dataOnly != 0 ? fdatasync(Fd(fi)) : fsync(Fd(fi)));
}

int FsyncDir(const char* path, int, fuse_file_info*) {
    if (faults.fsyncdir != 0) {
        return -faults.fsyncdir;
    }
    AsCaller caller;
    const int fd = open(Source(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    const int result = Result(fsync(fd));
    close(fd);
    return result;
}

// Called at each close of a descriptor: what a file system that writes back on close reports.
int Flush(const char*, fuse_file_info* fi) {
    if (faults.flush != 0) {
        return -faults.flush;
    }
    return Result(close(dup(Fd(fi))));
}

int Release(const char*, fuse_file_info* fi) {
    CountOpen(Fd(fi), -1);
    {
        std::lock_guard<std::mutex> lock(counting);
        nextWrite.erase(Fd(fi));
    }
    close(Fd(fi));
    return 0;
}

int Rename(const char* from, const char* to, unsigned int flags) {
    if (faults.rename != 0) {
        return -faults.rename;
    }
    if (faults.noNoReplace && (flags & RENAME_NOREPLACE) != 0) {
        return -EINVAL;
    }
    if (const int error = NameTooLong(to)) {
        return error;
    }
    if (const int error = Broken()) {
        return error;
    }
    if (const int error = Busy(Source(from)) != 0 ? -EBUSY : Busy(Source(to))) {
        return error;
    }
    AsCaller caller;
    return Result(renameat2(AT_FDCWD, Source(from).c_str(), AT_FDCWD, Source(to).c_str(), flags));
}

int Link(const char* from, const char* to) {
    if (faults.link != 0) {
        return -faults.link;
    }
    if (const int error = NameTooLong(to)) {
        return error;
    }
    AsCaller caller;
    return Result(link(Source(from).c_str(), Source(to).c_str()));
}

int Unlink(const char* path) {
    if (faults.unlink != 0) {
        return -faults.unlink;
    }
    if (const int error = Broken() != 0 ? -EIO : Busy(Source(path))) {
        return error;
    }
    AsCaller caller;
    return Result(unlink(Source(path).c_str()));
}

int RmDir(const char* path) {
    AsCaller caller;
    return Result(rmdir(Source(path).c_str()));
}

int MkDir(const char* path, mode_t mode) {
    if (const int error = NameTooLong(path)) {
        return error;
    }
    AsCaller caller;
    return Result(mkdir(Source(path).c_str(), mode));
}

int MkNod(const char* path, mode_t mode, dev_t device) {
    if (const int error = NameTooLong(path)) {
        return error;
    }
    AsCaller caller;
    return Result(mknod(Source(path).c_str(), mode, device));
}

int Symlink(const char* target, const char* path) {
    if (const int error = NameTooLong(path)) {
        return error;
    }
    AsCaller caller;
    return Result(symlink(target, Source(path).c_str()));
}

int ReadLink(const char* path, char* buffer, size_t size) {
    AsCaller caller;
    const ssize_t n = readlink(Source(path).c_str(), buffer, size - 1);
    if (n < 0) {
        return -errno;
    }
    buffer[n] = '\0';
    return 0;
}

int ChMod(const char* path, mode_t mode, fuse_file_info* fi) {
    AsCaller caller;
    return Result(fi != nullptr ? fchmod(Fd(fi), mode) : chmod(Source(path).c_str(), mode));
}

int ChOwn(const char* path, uid_t user, gid_t group, fuse_file_info* fi) {
    AsCaller caller;
    return Result(fi != nullptr ? fchown(Fd(fi), user, group)
                                : lchown(Source(path).c_str(), user, group));
}

int UTimeNs(const char* path, const struct timespec times[2], fuse_file_info* fi) {
    AsCaller caller;
    return Result(fi != nullptr
                      ? futimens(Fd(fi), times)
                      : utimensat(AT_FDCWD, Source(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int StatFs(const char* path, struct statvfs* mount) {
    AsCaller caller;
    const int result = statvfs(Source(path).c_str(), mount);
    if (result == 0 && faults.nameMax > 0) {
        mount->f_namemax = static_cast<unsigned long>(faults.nameMax);
    }
    return Result(result);
}

int Access(const char* path, int mask) {
    AsCaller caller;
    return Result(faccessat(AT_FDCWD, Source(path).c_str(), mask, AT_EACCESS));
}

int SetXattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    AsCaller caller;
    return Result(lsetxattr(Source(path).c_str(), name, value, size, flags));
}

// With xattr-grows a user attribute reads as its value and a tail one byte longer each time,
// as one that another program rewrites between the size query and the read.
int GetXattr(const char* path, const char* name, char* value, size_t size) {
    if (faults.getxattr != 0) {
        return -faults.getxattr;
    }
    AsCaller caller;
    const std::string file = Source(path);
    if (!faults.xattrGrows || std::strncmp(name, "user.", 5) != 0) {
        const ssize_t n = lgetxattr(file.c_str(), name, value, size);
        return n < 0 ? -errno : static_cast<int>(n);
    }
    std::vector<char> stored(65536);
    const ssize_t n = lgetxattr(file.c_str(), name, stored.data(), stored.size());
    if (n < 0) {
        return -errno;
    }
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(counting);
        length = static_cast<std::size_t>(n) + ++grown;
    }
    if (size == 0) {
        return static_cast<int>(length);
    }
    if (size < length) {
        return -ERANGE;
    }
    std::memcpy(value, stored.data(), static_cast<std::size_t>(n));
    std::memset(value + n, '+', length - static_cast<std::size_t>(n));
    return static_cast<int>(length);
}

int ListXattr(const char* path, char* list, size_t size) {
    if (faults.listingBreaks) {
        std::lock_guard<std::mutex> lock(counting);
        brokenUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    }
    if (faults.listxattr != 0) {
        return -faults.listxattr;
    }
    AsCaller caller;
    const ssize_t n = llistxattr(Source(path).c_str(), list, size);
    return n < 0 ? -errno : static_cast<int>(n);
}

int RemoveXattr(const char* path, const char* name) {
    AsCaller caller;
    return Result(lremovexattr(Source(path).c_str(), name));
}

fuse_operations Operations() {
    fuse_operations operations = {};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.create = Create;
    operations.read = Read;
    operations.write = Write;
    operations.truncate = Truncate;
    operations.fallocate = Fallocate;
    operations.fsync = Fsync;
    operations.fsyncdir = FsyncDir;
    operations.flush = Flush;
    operations.release = Release;
    operations.rename = Rename;
    operations.link = Link;
    operations.unlink = Unlink;
    operations.rmdir = RmDir;
    operations.mkdir = MkDir;
    operations.mknod = MkNod;
    operations.symlink = Symlink;
    operations.readlink = ReadLink;
    operations.chmod = ChMod;
    operations.chown = ChOwn;
    operations.utimens = UTimeNs;
    operations.statfs = StatFs;
    operations.access = Access;
    operations.setxattr = SetXattr;
    operations.getxattr = GetXattr;
    operations.listxattr = ListXattr;
    operations.removexattr = RemoveXattr;
    return operations;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4 || !ParseFaults(argv[3])) {
        std::fputs("usage: faulty_fs SOURCE MOUNTPOINT FAULTS [-o OPTIONS]\n", stderr);
        return 2;
    }
    char* const real = realpath(argv[1], nullptr);
    if (real == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    source = real;
    std::free(real);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // unmounts, as at Ctrl-C

    // libfuse's own arguments: the mount point, the foreground, a name in the mount table, and
    // whatever options follow FAULTS.
    std::string name = "fsname=faulty_fs,subtype=faulty";
    std::vector<char*> arguments = {argv[0], argv[2], const_cast<char*>("-f"),
                                    const_cast<char*>("-o"), name.data()};
    arguments.insert(arguments.end(), argv + 4, argv + argc);
    const fuse_operations operations = Operations();
    return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
}
