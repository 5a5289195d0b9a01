// The save's system calls on Linux and other POSIX systems. The file is opened through the
// kernel, which follows links with its own protections; its folder is then found from the path
// it was opened by (FilePlace.h), so that neither /proc nor a searchable path from the root is
// needed.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "save/SaveSystem.h"
#include "save/linux/Fd.h"
#include "save/linux/FileIdentity.h"
#include "save/linux/FilePlace.h"
#include "save/linux/NewCopy.h"
#include "save/linux/RewriteLock.h"

namespace vellomir::save_system {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using save_linux::Errno;
using save_linux::Fd;
using save_linux::Place;

// How long a device or pipe may take nothing, and another program may hold the file's lock,
// before the save gives up: the window waits for the save.
constexpr std::chrono::milliseconds kPatience = 2s;
// Old contents up to this size are kept whole while a rewrite runs; of a larger one only the part
// that the new contents overwrite.
constexpr off_t kKeptWhole = 1 << 20;

SaveResult Fail(SaveStep step, int error = errno) {
    return Failed(Errno(error), step);
}

// Why a file could not be opened for writing, in words where the system's are misleading.
SaveResult OpenFailure(const fs::path& path, int error) {
    struct stat file = {};
    if (error == ENXIO && ::stat(path.c_str(), &file) == 0) {
        if (S_ISFIFO(file.st_mode)) {
            return Failed(SaveError::PipeWithoutReader, SaveStep::Open);
        }
        if (S_ISSOCK(file.st_mode)) {
            return Failed(SaveError::Socket, SaveStep::Open);
        }
    }
#ifdef STATX_ATTR_IMMUTABLE
    struct statx attributes = {};
    if (error == EPERM && ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &attributes) == 0 &&
        (attributes.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
        return Failed(SaveError::MarkedUnchangeable, SaveStep::Open);
    }
#endif
    return Fail(SaveStep::Open, error);
}

// Room for the new contents before any old byte changes. Where the file system cannot reserve
// room, the part of the new contents past the old end is written first, which takes the room and
// leaves the old bytes as they are. 0, or the errno; the file is as it was on a failure.
int Reserve(int fd, off_t oldSize, std::string_view bytes) {
    const auto newSize = static_cast<off_t>(bytes.size());
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) == 0) {
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    const int failure =
        save_linux::WriteAll(fd, bytes.substr(static_cast<std::size_t>(oldSize)), oldSize);
    if (failure != 0) {
        (void)!::ftruncate(fd, oldSize);
    }
    return failure;
}

// The first `size` bytes of the file, read through a descriptor of its own; false when the
// file cannot be read (write-only) or turns out to be another file.
bool ReadHead(const fs::path& path, const struct stat& of, off_t size, std::string& bytes) {
    Fd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat read = {};
    if (!reader || ::fstat(reader.get(), &read) != 0 || !save_linux::SameFile(read, of)) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(reader.get(), bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            bytes.resize(done);  // cut meanwhile: what is there is what it holds
            return n == 0;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// ----- The opened file -----

class PosixTarget : public Target {
public:
    PosixTarget(fs::path path, Fd fd, const struct stat& file)
        : path_(std::move(path)), fd_(std::move(fd)), file_(file) {}

    // What the route decision needs; false when the file's name stands for another file now.
    bool Inspect() {
        if (S_ISCHR(file_.st_mode) || S_ISFIFO(file_.st_mode)) {
            facts_.kind = Facts::Kind::Stream;
            return true;
        }
        if (!S_ISREG(file_.st_mode)) {
            facts_.kind = Facts::Kind::Other;
            return true;
        }
        const std::error_code located = save_linux::Locate(path_, &file_, place_);
        if (located == SaveError::KeepsBeingReplaced) {
            return false;
        }
        facts_.writeProtected = (file_.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        facts_.severalNames = file_.st_nlink > 1;
        facts_.copyCanTakeItsPlace = !located && CopyCanTakeItsPlace();
        return true;
    }

    const Facts& GetFacts() const override { return facts_; }

    std::error_code Refusal() const override {
        return facts_.kind == Facts::Kind::Other
                   ? make_error_code(SaveError::NotAFile)
                   : std::make_error_code(std::errc::permission_denied);
    }

    SaveResult WriteStream(std::string_view bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
            if (n >= 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                return Fail(SaveStep::Write);
            }
            struct pollfd ready = {fd_.get(), POLLOUT, 0};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPatience);
            const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
            if (polled == 0) {
                return Failed(SaveError::ReaderTakesNoMore, SaveStep::Write);
            }
            if (polled < 0 && errno != EINTR) {
                return Fail(SaveStep::Write);
            }
        }
        return {};
    }

    SaveResult ReplaceByCopy(std::string_view bytes) override {
        const int folder = place_.folder.get();
        save_linux::NewCopy copy;
        if (const int failure = copy.Create(folder, place_.name, 0600); failure != 0) {
            return Fail(SaveStep::Open, failure);
        }
        if (const int failure = save_linux::WriteAll(copy.fd(), bytes); failure != 0) {
            return Fail(SaveStep::Write, failure);
        }
        if (const int failure = save_linux::GiveIdentity(fd_.get(), file_, copy.fd());
            failure != 0) {
            return Fail(SaveStep::CopyIdentity, failure);
        }
        if (::fsync(copy.fd()) != 0) {
            return Fail(SaveStep::Flush);
        }
        if (const int failure = copy.Publish(place_.name, true); failure != 0) {
            return Fail(SaveStep::Publish, failure);
        }
        if (::fsync(folder) != 0) {
            return Fail(SaveStep::FlushFolder);
        }
        return {};
    }

    SaveResult RewriteInPlace(std::string_view bytes) override {
        const int fd = fd_.get();
        save_linux::RewriteLock lock;
        if (const int failure = lock.Take(fd, kPatience); failure != 0) {
            return failure == EAGAIN ? Failed(SaveError::InUse, SaveStep::Lock)
                                     : Fail(SaveStep::Lock, failure);
        }
        struct stat now = {};  // another program's rewrite may have changed it while this waited
        if (::fstat(fd, &now) != 0) {
            return Fail(SaveStep::Lock);
        }
        const off_t oldSize = now.st_size;
        const auto newSize = static_cast<off_t>(bytes.size());
        std::string kept;
        const bool canPutBack = ReadHead(
            path_, file_, oldSize <= kKeptWhole ? oldSize : std::min(oldSize, newSize), kept);
        const bool keptWhole = canPutBack && static_cast<off_t>(kept.size()) == oldSize;
        const std::string capability = save_linux::CapabilityOf(fd);

        if (newSize > oldSize) {
            if (const int failure = Reserve(fd, oldSize, bytes); failure != 0) {
                return Fail(SaveStep::Reserve, failure);
            }
        }
        bool cut = false;
        SaveResult result = Rewrite(bytes, oldSize, keptWhole, cut);
        if (!result.Saved()) {
            // The old bytes go back, unless the cut took some that were not kept.
            const bool putBack = canPutBack && (keptWhole || !cut) &&
                                 save_linux::WriteAll(fd, kept, 0) == 0 &&
                                 ::ftruncate(fd, oldSize) == 0 && ::fsync(fd) == 0;
            result.previousMayBeDamaged = !putBack;
        }
        save_linux::KeepPrivileges(fd, now, capability);
        return result;
    }

private:
    bool CopyCanTakeItsPlace() const {
        const uid_t user = ::geteuid();
        struct stat folder = {};
        return place_.folderReadable && (user == 0 || user == file_.st_uid) &&
               ::fstat(place_.folder.get(), &folder) == 0 &&
               folder.st_dev == file_.st_dev &&  // else the file is mounted over its name
               !save_linux::FolderIsLocked(place_.folder.get()) &&
               save_linux::AttributesReadable(fd_.get());
    }

    // Writes the new contents over the old, cuts what is left of the old and flushes. A cut that
    // drops bytes not kept for putting back waits until the new contents are on the disk.
    SaveResult Rewrite(std::string_view bytes, off_t oldSize, bool keptWhole, bool& cut) {
        const int fd = fd_.get();
        const auto newSize = static_cast<off_t>(bytes.size());
        if (const int failure = save_linux::WriteAll(fd, bytes, 0); failure != 0) {
            return Fail(SaveStep::Write, failure);
        }
        if (oldSize > newSize) {
            if (!keptWhole && ::fsync(fd) != 0) {
                return Fail(SaveStep::Flush);
            }
            if (::ftruncate(fd, newSize) != 0) {
                return Fail(SaveStep::Truncate);
            }
            cut = true;
        }
        if (::fsync(fd) != 0) {
            return Fail(SaveStep::Flush);
        }
        return {};
    }

    fs::path path_;
    Fd fd_;
    struct stat file_;
    Place place_;
    Facts facts_;
};

}  // namespace

std::unique_ptr<Target> Open(const fs::path& path, SaveResult& failure) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        failure = OpenFailure(path, errno);
        return nullptr;
    }
    struct stat file = {};
    if (::fstat(fd.get(), &file) != 0) {
        failure = Fail(SaveStep::Open);
        return nullptr;
    }
    auto target = std::make_unique<PosixTarget>(path, std::move(fd), file);
    if (!target->Inspect()) {
        failure = Failed(SaveError::KeepsBeingReplaced, SaveStep::Open);
        return nullptr;
    }
    return target;
}

SaveResult CreateNew(const fs::path& path, std::string_view bytes) {
    Place place;
    struct stat link = {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A link to a file yet to be made. The kernel says whether the link may be followed;
        // the file is then made where it points.
        if (Fd(::open(path.c_str(), O_PATH | O_CLOEXEC))) {
            return Failed(Errno(EEXIST), SaveStep::Open);  // made meanwhile: opened next round
        }
        if (errno != ENOENT) {
            return Fail(SaveStep::Open);
        }
        if (const std::error_code located = save_linux::Locate(path, nullptr, place); located) {
            return Failed(located == SaveError::KeepsBeingReplaced ? Errno(EEXIST) : located,
                          SaveStep::Open);
        }
    } else {
        place.folder = save_linux::OpenFolder(AT_FDCWD, path.parent_path(), place.folderReadable);
        place.name = path.filename().string();
        if (!place.folder) {
            return Fail(SaveStep::Open);
        }
    }
    struct stat folder = {};
    if (::fstat(place.folder.get(), &folder) == 0 && folder.st_nlink == 0) {
        return Failed(SaveError::FolderGone, SaveStep::Open);
    }
    save_linux::NewCopy copy;
    if (const int failure = copy.Create(place.folder.get(), place.name, 0666); failure != 0) {
        return Fail(SaveStep::Open, failure);
    }
    if (const int failure = save_linux::WriteAll(copy.fd(), bytes); failure != 0) {
        return Fail(SaveStep::Write, failure);
    }
    if (::fsync(copy.fd()) != 0) {
        return Fail(SaveStep::Flush);
    }
    if (const int failure = copy.Publish(place.name, false); failure != 0) {
        return Fail(SaveStep::Publish, failure);
    }
    // A folder that may only be searched cannot be flushed; the name stands all the same.
    if (place.folderReadable && ::fsync(place.folder.get()) != 0) {
        return Fail(SaveStep::FlushFolder);
    }
    return {};
}

}  // namespace vellomir::save_system
