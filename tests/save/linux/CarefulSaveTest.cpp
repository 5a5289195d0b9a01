// What saving does to the file it replaces, one row per situation: saved or the reason, the
// bytes afterwards, and that the file stays the file it was (owner, group, mode, ACL, extended
// attributes, link count, every name of it) with nothing left beside it. Rows that need an
// ordinary user run as nobody in a child process when the tests run as root; rows that need a
// small or read-only file system mount one in a mount namespace of their own.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "save/CarefulSave.h"

namespace vellomir {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TempFolder;
using testing_support::WriteBytes;

const std::string kPrevious = "\"--First Level Spells--\"\r\n\"Sleep\"\r\n";

// What the save says, as the program words it: the reason, and whether the old bytes may be lost.
std::string Told(const SaveResult& saved) {
    return saved.Reason() +
           (saved.previousMayBeDamaged ? "; the previous book may be damaged" : "");
}

std::string Book(std::size_t bytes) {
    std::string book;
    while (book.size() + 9 <= bytes) {
        book += "\"Spell\"\r\n";
    }
    return book + std::string(bytes - book.size(), '-');
}

// The ordinary user and group that rows save as, or switch files to; none on a system without
// them, where those rows are skipped.
struct Ordinary {
    uid_t user;
    gid_t group;
};
std::optional<Ordinary> OrdinaryIds() {
    const passwd* user = ::getpwnam("nobody");
    const group* group = ::getgrnam("nogroup");
    if (user == nullptr || group == nullptr) {
        return std::nullopt;
    }
    return Ordinary{user->pw_uid, group->gr_gid};
}
bool IsRoot() {
    return ::geteuid() == 0;
}
uid_t Nobody() {
    return OrdinaryIds()->user;
}
gid_t NoGroup() {
    return OrdinaryIds()->group;
}

// An access ACL as the kernel stores it: the owner and nobody may read and write, the group
// entry and the mask allow reading only.
std::string AclGivingNobodyWrite() {
    std::string blob;
    auto put = [&blob](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            blob += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put(2, 4);  // version
    const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF},
                   {0x02, 6, Nobody()},
                   {0x04, 4, 0xFFFFFFFF},
                   {0x10, 4, 0xFFFFFFFF},
                   {0x20, 4, 0xFFFFFFFF}};
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.perm, 2);
        put(entry.id, 4);
    }
    return blob;
}

// A file capability as the kernel stores it (revision 2): CAP_NET_BIND_SERVICE permitted.
const std::string kCapability =
    std::string("\x00\x00\x00\x02\x00\x04\x00\x00", 8) + std::string(12, '\0');

std::map<std::string, std::string> Attributes(const fs::path& path) {
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        const std::string name(names.c_str() + at);
        std::string value(4096, '\0');
        const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        attributes[name] = value;
        at += name.size() + 1;
    }
    return attributes;
}

// The file flags that chattr shows; 0 where the file system has none.
int FileFlags(const fs::path& path) {
    int flags = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        flags = 0;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return flags;
}

// What the file behind spellbook.txt is, apart from its bytes.
struct Identity {
    uid_t owner;
    gid_t group;
    mode_t mode;
    nlink_t links;
    int flags;
    std::map<std::string, std::string> attributes;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const fs::path& path) {
    struct stat file = {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return std::nullopt;
    }
    return Identity{file.st_uid,   file.st_gid,     file.st_mode & 07777,
                    file.st_nlink, FileFlags(path), Attributes(path)};
}

// The bytes of a file this user may write but not read, read all the same.
std::string ReadEvenIfWriteOnly(const fs::path& path) {
    struct stat file = {};
    if (::stat(path.c_str(), &file) != 0 || IsRoot() || ::geteuid() != file.st_uid ||
        (file.st_mode & S_IRUSR) != 0) {
        return ReadBytes(path);
    }
    ::chmod(path.c_str(), (file.st_mode & 07777) | S_IRUSR);
    std::string bytes = ReadBytes(path);
    ::chmod(path.c_str(), file.st_mode & 07777);
    return bytes;
}

ino_t InodeOf(const fs::path& path) {
    struct stat file = {};
    return ::stat(path.c_str(), &file) == 0 ? file.st_ino : 0;
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The file flags that chattr sets (append-only, immutable); false where the file system has
// none.
bool SetFileFlags(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return set;
}

// The whole test process gets a mount namespace of its own, once, so that the file systems
// that rows mount vanish with it.
bool CanMount() {
    static const bool isolated = IsRoot() && ::unshare(CLONE_NEWNS) == 0 &&
                                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return isolated;
}

void MountSmallDisk(const fs::path& folder, const char* size) {
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, size), 0) << std::strerror(errno);
}

// Who saves: this process, this process only when it is root, or an ordinary user.
enum class Saver { ThisUser, Root, OrdinaryUser };
enum class After { NewBook, PreviousBook, NotAFile };
// Which route the save took, seen from the file's inode: a copy is a new one.
enum class Route { Either, Copy, InPlace };

struct SaveCase {
    const char* name;
    Saver saver;
    // Builds the situation in `folder`; the file to save is folder/spellbook.txt.
    std::function<void(const fs::path& folder)> setup;
    std::string reason;  // empty: saved
    After after;
    Route route = Route::Either;
    std::size_t bookSize = 300;
    bool mounts = false;
    // Saved as "spellbook.txt" from the folder as the working folder, as the program saves.
    bool relative = false;
    // What else the row must see afterwards.
    std::function<void(const fs::path& folder)> verify = nullptr;
};

// Runs the save in a child process: from `workingFolder` when one is given, and as nobody when
// asked and this is root. Returns the reason, empty when saved.
std::string SaveInChild(const fs::path& path, const std::string& bytes, bool asOrdinary,
                        const fs::path& workingFolder) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return "no pipe to the saver";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return "no saver process";
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string report = "could not become the saver";
        const bool moved = workingFolder.empty() || ::chdir(workingFolder.c_str()) == 0;
        const bool switched =
            !asOrdinary || !IsRoot() ||
            (::setgroups(0, nullptr) == 0 && ::setresgid(NoGroup(), NoGroup(), NoGroup()) == 0 &&
             ::setresuid(Nobody(), Nobody(), Nobody()) == 0);
        if (moved && switched) {
            report = Told(CarefulSave(path, bytes));
        }
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return report;
}

void PreviousBookIn(const fs::path& folder) {
    WriteBytes(folder / "spellbook.txt", kPrevious);
}

// Root makes the file nobody's; an ordinary user running the tests keeps it as their own.
void OwnedByNobody(const fs::path& path, mode_t mode) {
    if (IsRoot()) {
        ASSERT_EQ(::lchown(path.c_str(), Nobody(), NoGroup()), 0);
    }
    if (!fs::is_symlink(path)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
}

void AppendOnly(const fs::path& folder) {
    if (!SetFileFlags(folder, FS_APPEND_FL)) {
        // This file system has no such flag: a small ext4 one has.
        const fs::path image = folder.parent_path() / "ext4.img";
        const std::string make = "truncate -s 8M '" + image.string() + "' && mkfs.ext4 -q -F '" +
                                 image.string() + "' && mount -o loop '" + image.string() + "' '" +
                                 folder.string() + "'";
        if (std::system(make.c_str()) != 0) {
            GTEST_SKIP() << "no append-only flag here, and no ext4 image could be mounted";
        }
        fs::remove_all(folder / "lost+found");
        ASSERT_TRUE(SetFileFlags(folder, FS_APPEND_FL));
    }
    PreviousBookIn(folder);
}

bool LinkProtectionIsOn() {
    std::string protectedSymlinks;
    std::ifstream("/proc/sys/fs/protected_symlinks") >> protectedSymlinks;
    return protectedSymlinks == "1";
}

// Adds chattr flags to what the file has; false where the file system has no such flags.
bool AddFileFlags(const fs::path& path, int flags) {
    return SetFileFlags(path, FileFlags(path) | flags);
}

void SetCapability(const fs::path& path) {
    ASSERT_EQ(
        ::setxattr(path.c_str(), "security.capability", kCapability.data(), kCapability.size(), 0),
        0)
        << std::strerror(errno);
}

// Another program reading the file under a plain fcntl read lock, or a read lease (as Samba or
// an NFS server takes one), until the row ends.
pid_t holder = -1;
void HoldFile(const fs::path& path, bool lease) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::signal(SIGIO, SIG_IGN);  // told of a lease break, it holds on all the same
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fd >= 0 &&
            (lease ? ::fcntl(fd, F_SETLEASE, F_RDLCK) : ::fcntl(fd, F_SETLK, &lock)) == 0) {
            (void)!::write(ready[1], "h", 1);
        }
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1) << "the other program could not hold the file";
    ::close(ready[0]);
}
void HoldReadLock(const fs::path& path) {
    HoldFile(path, false);
}
void HoldReadLease(const fs::path& path) {
    HoldFile(path, true);
}
void LetGo(const fs::path&) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// spellbook.txt is nobody's link to a file of this user's, in a folder anyone may write to.
void OthersLinkInAStickyFolder(const fs::path& folder) {
    WriteBytes(folder / "target.txt", kPrevious);
    fs::permissions(folder, fs::perms(01777));
    fs::create_symlink("target.txt", folder / "spellbook.txt");
    OwnedByNobody(folder / "spellbook.txt", 0);
}

const SaveCase kSaveCases[] = {
    {"NewFileTakesTheUmask", Saver::ThisUser, [](const fs::path&) {}, "", After::NewBook},
    {"OwnFileKeepsItsMode", Saver::ThisUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         fs::permissions(folder / "spellbook.txt", fs::perms(0640));
     },
     "", After::NewBook, Route::Copy},
    {"AnotherUsersFileKeepsOwnerAndGroup", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         OwnedByNobody(folder / "spellbook.txt", 0664);
     },
     "", After::NewBook, Route::Copy},
    {"AclAndAttributeStayAsTheyWere", Saver::ThisUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         const fs::path book = folder / "spellbook.txt";
         const std::string acl = AclGivingNobodyWrite();
         ASSERT_EQ(::setxattr(book.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0),
                   0)
             << std::strerror(errno);
         ASSERT_EQ(::setxattr(book.c_str(), "user.campaign", "Greyhawk", 8, 0), 0);
     },
     "", After::NewBook, Route::Copy},
    {"SetIdFileOfAnotherUserKeepsItsOwner", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         OwnedByNobody(folder / "spellbook.txt", 06755);
     },
     "", After::NewBook, Route::Copy},
    {"SetIdBitsOfTheSaversOwnFileStay", Saver::OrdinaryUser,
     [](const fs::path& folder) {
         OwnedByNobody(folder, 0755);
         PreviousBookIn(folder);
         OwnedByNobody(folder / "spellbook.txt", 06755);
     },
     "", After::NewBook, Route::Copy},
    {"FileCapabilityStays", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         const fs::path book = folder / "spellbook.txt";
         ASSERT_EQ(::setxattr(book.c_str(), "security.capability", kCapability.data(),
                              kCapability.size(), 0),
                   0)
             << std::strerror(errno);
     },
     "", After::NewBook, Route::Copy},
    {"FileCapabilityOfAHardLinkedFileStays", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         const fs::path book = folder / "spellbook.txt";
         fs::create_hard_link(book, folder / "campaign.txt");
         ASSERT_EQ(::setxattr(book.c_str(), "security.capability", kCapability.data(),
                              kCapability.size(), 0),
                   0);
     },
     "", After::NewBook, Route::InPlace},
    // In a shared sticky folder the copy, once nobody's, would be nobody's to swap for a link
    // before root renames it.
    {"AnotherUsersFileInAStickyFolderIsRewrittenInPlace", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         OwnedByNobody(folder / "spellbook.txt", 0664);
         fs::permissions(folder, fs::perms(01777));
     },
     "", After::NewBook, Route::InPlace},
    {"OwnFileInASharedGroupKeepsItsGroup", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         ASSERT_EQ(::chown((folder / "spellbook.txt").c_str(), 0, NoGroup()), 0);
         fs::permissions(folder / "spellbook.txt", fs::perms(0664));
     },
     "", After::NewBook, Route::Copy},
    {"FileFlagsStayWithTheCopy", Saver::ThisUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         if (!AddFileFlags(folder / "spellbook.txt", FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL)) {
             GTEST_SKIP() << "this file system has no file flags";
         }
     },
     "", After::NewBook, Route::Copy},
    {"FolderWithADefaultAclOverAFileWithoutOne", Saver::ThisUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         const std::string acl = AclGivingNobodyWrite();
         ASSERT_EQ(
             ::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0)
             << std::strerror(errno);
     },
     "", After::NewBook, Route::Copy},
    {"FolderTheUserMayWriteAndSearchButNotRead", Saver::OrdinaryUser,
     [](const fs::path& folder) {
         OwnedByNobody(folder, 0755);
         PreviousBookIn(folder);
         OwnedByNobody(folder / "spellbook.txt", 0644);
         fs::permissions(folder, fs::perms(0300));
     },
     "", After::NewBook, Route::InPlace},
    {"FileAReaderHoldsLockedIsNamed", Saver::ThisUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         fs::create_hard_link(folder / "spellbook.txt", folder / "campaign.txt");
         HoldReadLock(folder / "spellbook.txt");
     },
     "another program holds it locked", After::PreviousBook, Route::InPlace, 300, false, false,
     LetGo},
    {"FileUnderAReadLeaseIsCopiedWithoutBreakingIt", Saver::ThisUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         HoldReadLease(folder / "spellbook.txt");
     },
     "", After::NewBook, Route::Copy, 300, false, false, LetGo},
    {"HardLinkedFileShowsTheNewBookUnderEveryName", Saver::ThisUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         fs::create_hard_link(folder / "spellbook.txt", folder / "campaign.txt");
     },
     "", After::NewBook, Route::InPlace},
    {"WritableFileInAFolderTheUserCannotWrite", Saver::OrdinaryUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         OwnedByNobody(folder / "spellbook.txt", 0644);
         fs::permissions(folder, fs::perms(0555));
     },
     "", After::NewBook, Route::InPlace},
    // Its second name keeps it in place whoever runs the tests: root's file for nobody, or the
    // file of the user running them, who could otherwise replace it by a copy.
    {"FileTheUserMayWriteButNotRead", Saver::OrdinaryUser,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         fs::create_hard_link(folder / "spellbook.txt", folder / "campaign.txt");
         fs::permissions(folder / "spellbook.txt", fs::perms(0622));
     },
     "", After::NewBook, Route::InPlace},
    {"FolderBelowOneTheUserCannotSearch", Saver::OrdinaryUser,
     [](const fs::path& folder) {
         OwnedByNobody(folder, 0755);
         PreviousBookIn(folder);
         OwnedByNobody(folder / "spellbook.txt", 0644);
         fs::permissions(folder.parent_path(), fs::perms(0700));
     },
     "", After::NewBook, Route::Copy, 300, false, true},
    {"ProcCoveredByAnEmptyFileSystem", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         ASSERT_EQ(::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k"), 0) << std::strerror(errno);
     },
     "", After::NewBook, Route::Copy, 300, true, false,
     [](const fs::path&) { ::umount2("/proc", MNT_DETACH); }},
    {"HardLinkedFileWithoutProc", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         fs::create_hard_link(folder / "spellbook.txt", folder / "campaign.txt");
         ASSERT_EQ(::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k"), 0) << std::strerror(errno);
     },
     "", After::NewBook, Route::InPlace, 300, true, false,
     [](const fs::path&) { ::umount2("/proc", MNT_DETACH); }},
    {"DiskWithRoomForOneBookOnly", Saver::Root,
     [](const fs::path& folder) {
         MountSmallDisk(folder, "size=8k");
         WriteBytes(folder / "spellbook.txt", Book(6000));
     },
     "", After::NewBook, Route::InPlace, 7000, true},
    // Taking room drops the set-id bits and the capability, whether or not there is room.
    {"SetIdBitsAndCapabilityStayOnAFullDisk", Saver::Root,
     [](const fs::path& folder) {
         MountSmallDisk(folder, "size=8k");
         WriteBytes(folder / "filler", std::string(4096, 'f'));
         PreviousBookIn(folder);
         fs::create_hard_link(folder / "spellbook.txt", folder / "campaign.txt");
         ASSERT_EQ(::chmod((folder / "spellbook.txt").c_str(), 06755), 0);
         SetCapability(folder / "spellbook.txt");
     },
     "No space left on device", After::PreviousBook, Route::InPlace, 7000, true},
    {"DiskWithoutRoomForTheLargerBook", Saver::Root,
     [](const fs::path& folder) {
         MountSmallDisk(folder, "size=8k");
         WriteBytes(folder / "filler", std::string(4096, 'f'));
         PreviousBookIn(folder);
     },
     "No space left on device", After::PreviousBook, Route::InPlace, 7000, true},
    {"BindMountedFileIsRewrittenInPlace", Saver::Root,
     [](const fs::path& folder) {
         WriteBytes(folder.parent_path() / "mounted.txt", kPrevious);
         PreviousBookIn(folder);
         ASSERT_EQ(::mount((folder.parent_path() / "mounted.txt").c_str(),
                           (folder / "spellbook.txt").c_str(), nullptr, MS_BIND, nullptr),
                   0)
             << std::strerror(errno);
     },
     "", After::NewBook, Route::InPlace, 300, true, false,
     [](const fs::path& folder) { ::umount2((folder / "spellbook.txt").c_str(), MNT_DETACH); }},
    // An overlay whose layers lie on two file systems (xino=off) gives its files the device of
    // their layer: the file is no mount point all the same, and is saved by a renamed copy.
    {"FileOfAnOverlayOnTwoFileSystemsIsCopied", Saver::Root,
     [](const fs::path& folder) {
         const fs::path base = folder.parent_path();
         for (const char* layer : {"lower", "upper-disk"}) {
             fs::create_directory(base / layer);
             MountSmallDisk(base / layer, "size=64k");
         }
         fs::create_directory(base / "upper-disk" / "upper");
         fs::create_directory(base / "upper-disk" / "work");
         PreviousBookIn(base / "lower");
         const std::string layers = "lowerdir=" + (base / "lower").string() +
                                    ",upperdir=" + (base / "upper-disk" / "upper").string() +
                                    ",workdir=" + (base / "upper-disk" / "work").string() +
                                    ",xino=off";
         ASSERT_EQ(::mount("overlay", folder.c_str(), "overlay", 0, layers.c_str()), 0)
             << std::strerror(errno);
         // Copied up now, so that the route shows in the inode.
         fs::permissions(folder / "spellbook.txt", fs::perms(0644));
     },
     "", After::NewBook, Route::Copy, 300, true, false,
     [](const fs::path& folder) {
         ::umount2(folder.c_str(), MNT_DETACH);
         ::umount2((folder.parent_path() / "upper-disk").c_str(), MNT_DETACH);
         ::umount2((folder.parent_path() / "lower").c_str(), MNT_DETACH);
     }},
    {"AppendOnlyFolderIsRewrittenInPlace", Saver::Root, AppendOnly, "", After::NewBook,
     Route::InPlace, 300, true},
    {"ImmutableFileIsNamed", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         if (!SetFileFlags(folder / "spellbook.txt", FS_IMMUTABLE_FL)) {
             GTEST_SKIP() << "this file system has no immutable flag";
         }
     },
     "it is marked immutable or append-only", After::PreviousBook},
    {"AppendOnlyFileIsNamed", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         if (!SetFileFlags(folder / "spellbook.txt", FS_APPEND_FL)) {
             GTEST_SKIP() << "this file system has no append-only flag";
         }
     },
     "it is marked immutable or append-only", After::PreviousBook},
    // Only no write permission at all keeps a file: root may write one its owner may not.
    {"FileOnlyItsGroupMayWriteIsSaved", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         OwnedByNobody(folder / "spellbook.txt", 0464);
     },
     "", After::NewBook, Route::Copy},
    {"ReadOnlyFileSystem", Saver::Root,
     [](const fs::path& folder) {
         MountSmallDisk(folder, "size=64k");
         PreviousBookIn(folder);
         ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
     },
     "Read-only file system", After::PreviousBook, Route::Either, 300, true},
    {"ReadOnlyFileIsKeptEvenForRoot", Saver::Root,
     [](const fs::path& folder) {
         PreviousBookIn(folder);
         fs::permissions(folder / "spellbook.txt", fs::perms(0444));
     },
     "Permission denied", After::PreviousBook},
    {"FolderWithoutWritePermission", Saver::OrdinaryUser,
     [](const fs::path& folder) { fs::permissions(folder, fs::perms(0555)); }, "Permission denied",
     After::NotAFile},
    {"MissingFolder", Saver::ThisUser, [](const fs::path& folder) { fs::remove(folder); },
     "No such file or directory", After::NotAFile},
    {"Folder", Saver::ThisUser,
     [](const fs::path& folder) { fs::create_directory(folder / "spellbook.txt"); },
     "Is a directory", After::NotAFile},
    {"LinkToDevNullIsWrittenTo", Saver::ThisUser,
     [](const fs::path& folder) { fs::create_symlink("/dev/null", folder / "spellbook.txt"); }, "",
     After::NotAFile},
    {"NamedPipeWithoutReaderIsRefusedAtOnce", Saver::ThisUser,
     [](const fs::path& folder) {
         ASSERT_EQ(::mkfifo((folder / "spellbook.txt").c_str(), 0644), 0);
     },
     "it is a named pipe that no program is reading", After::NotAFile},
    {"SocketIsNamed", Saver::ThisUser,
     [](const fs::path& folder) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (folder / "spellbook.txt").string();
         ASSERT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, path.size());
         const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(socket);
     },
     "it is a socket", After::NotAFile},
    // The copy's temporary name must fit beside the longest name a folder takes.
    {"LinkToAFileOfTheLongestName", Saver::ThisUser,
     [](const fs::path& folder) {
         fs::create_directory(folder / "books");
         WriteBytes(folder / "books" / std::string(255, 'x'), kPrevious);
         fs::create_symlink(fs::path("books") / std::string(255, 'x'), folder / "spellbook.txt");
     },
     "", After::NewBook, Route::Copy, 300, false, false,
     [](const fs::path& folder) {
         EXPECT_EQ(Listing(folder / "books"), std::vector<std::string>{std::string(255, 'x')});
     }},
    {"LinkToAFileYetToBeMadeOfTheLongestName", Saver::ThisUser,
     [](const fs::path& folder) {
         fs::create_directory(folder / "books");
         fs::create_symlink(fs::path("books") / std::string(250, 'x'), folder / "spellbook.txt");
     },
     "", After::NewBook},
    {"LinkToAFileYetToBeMadeMakesIt", Saver::ThisUser,
     [](const fs::path& folder) {
         fs::create_directory(folder / "books");
         fs::create_symlink("books/mine.txt", folder / "spellbook.txt");
     },
     "", After::NewBook},
    {"LinkToAFileYetToBeMadeOnAFullDiskMakesNothing", Saver::Root,
     [](const fs::path& folder) {
         MountSmallDisk(folder, "size=8k");
         WriteBytes(folder / "filler", std::string(4096, 'f'));
         fs::create_directory(folder / "books");
         fs::create_symlink("books/mine.txt", folder / "spellbook.txt");
     },
     "No space left on device", After::NotAFile, Route::Either, 7000, true, false,
     [](const fs::path& folder) {
         EXPECT_EQ(Listing(folder / "books"), std::vector<std::string>{});
     }},
    // The kernel alone decides whether another user's link in a sticky shared folder is
    // followed (fs.protected_symlinks); the save does as it decides, whichever way it is set.
    {"OthersLinkInAStickySharedFolderIsNotFollowedByRoot", Saver::Root,
     [](const fs::path& folder) {
         if (!LinkProtectionIsOn()) {
             GTEST_SKIP() << "the kernel's protection of links in shared folders is off here";
         }
         OthersLinkInAStickyFolder(folder);
     },
     "Permission denied", After::NotAFile, Route::Either, 300, false, false,
     [](const fs::path& folder) { EXPECT_EQ(ReadBytes(folder / "target.txt"), kPrevious); }},
    // The kernel guards links in sticky folders that anyone may write to, not in every sticky one.
    {"OthersLinkInAStickyFolderOthersMayNotWriteIsFollowed", Saver::Root,
     [](const fs::path& folder) {
         if (!LinkProtectionIsOn()) {
             GTEST_SKIP() << "the kernel's protection of links in shared folders is off here, so "
                             "no link is refused by it either way";
         }
         OthersLinkInAStickyFolder(folder);
         fs::permissions(folder, fs::perms(01775));
     },
     "", After::NewBook, Route::Copy, 300, false, false,
     [](const fs::path& folder) { EXPECT_TRUE(fs::is_symlink(folder / "spellbook.txt")); }},
    {"OthersLinkInAStickySharedFolderIsFollowedWhereTheKernelLetsIt", Saver::Root,
     [](const fs::path& folder) {
         if (LinkProtectionIsOn()) {
             GTEST_SKIP() << "the kernel's protection of links in shared folders is on here";
         }
         OthersLinkInAStickyFolder(folder);
     },
     "", After::NewBook, Route::Copy, 300, false, false,
     [](const fs::path& folder) { EXPECT_TRUE(fs::is_symlink(folder / "spellbook.txt")); }},
};

void PrintTo(const SaveCase& row, std::ostream* out) {
    *out << row.name;
}

class CarefulSaveTest : public testing::TestWithParam<SaveCase> {};

TEST_P(CarefulSaveTest, SavesOrSaysWhyAndKeepsTheFileWhatItWas) {
    const SaveCase& row = GetParam();
    if (!IsRoot() && row.saver == Saver::Root) {
        GTEST_SKIP() << "needs root, to "
                     << (row.mounts ? "mount a file system of its own in a mount namespace"
                                    : "give files to another user, set what only root may set "
                                      "or save as root");
    }
    if (row.saver != Saver::ThisUser && !OrdinaryIds()) {
        GTEST_SKIP() << "needs the user nobody and the group nogroup, to save as or to own a "
                        "file; this system has none";
    }
    if (row.mounts && !CanMount()) {
        GTEST_SKIP() << "needs a mount namespace of its own, which this system refuses";
    }

    TempFolder temp;
    fs::permissions(temp.Path(), fs::perms(0755));  // nobody passes through to the scene
    const fs::path folder = temp.Path() / "scene";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0755));
    const mode_t umask = ::umask(027);
    row.setup(folder);
    if (IsSkipped() || HasFatalFailure()) {
        ::umask(umask);
        if (row.mounts) {
            ::umount2(folder.c_str(), MNT_DETACH);
        }
        return;
    }
    const fs::path book = folder / "spellbook.txt";
    const std::vector<std::string> before = Listing(folder);
    const std::optional<Identity> identity = IdentityOf(book);
    const ino_t inode = InodeOf(book);
    const std::string bytes = Book(row.bookSize);

    const fs::path saved = row.relative ? fs::path("spellbook.txt") : book;
    const std::string reason = row.saver == Saver::OrdinaryUser || row.relative
                                   ? SaveInChild(saved, bytes, row.saver == Saver::OrdinaryUser,
                                                 row.relative ? folder : fs::path())
                                   : Told(CarefulSave(saved, bytes));
    ::umask(umask);

    EXPECT_EQ(reason, row.reason);
    if (row.after != After::NotAFile) {
        EXPECT_EQ(ReadEvenIfWriteOnly(book), row.after == After::NewBook ? bytes : kPrevious);
    }
    if (identity) {
        EXPECT_EQ(IdentityOf(book), identity) << "the file is not what it was";
    } else if (row.after == After::NewBook) {
        const auto made = IdentityOf(book);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->owner, ::geteuid());
        EXPECT_EQ(made->mode, 0640u);
    }
    if (row.route != Route::Either) {
        EXPECT_EQ(InodeOf(book) == inode, row.route == Route::InPlace)
            << "saved by the other route";
    }
    // Nothing new beside the book, and every name of it reads the same bytes.
    std::vector<std::string> expected = before;
    if (!identity && row.after == After::NewBook && !fs::is_symlink(book)) {
        expected.push_back("spellbook.txt");
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(Listing(folder), expected);
    if (fs::exists(folder / "campaign.txt")) {
        EXPECT_EQ(ReadEvenIfWriteOnly(folder / "campaign.txt"), ReadEvenIfWriteOnly(book));
    }
    if (row.verify) {
        row.verify(folder);
    }

    SetFileFlags(book, 0);
    SetFileFlags(folder, 0);
    if (row.mounts) {
        ::umount2(folder.c_str(), MNT_DETACH);
    }
    std::error_code ignored;
    fs::permissions(temp.Path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
}

INSTANTIATE_TEST_SUITE_P(Situations, CarefulSaveTest, testing::ValuesIn(kSaveCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Two programs saving into one folder at once: a reader only ever sees a whole book, and no
// temporary file is left behind.
TEST(CarefulSaveConcurrencyTest, ReadersNeverSeeAHalfBook) {
    TempFolder temp;
    const fs::path book = temp.Path() / "spellbook.txt";
    WriteBytes(book, kPrevious);
    const std::string books[] = {Book(4000), Book(9000)};
    std::vector<pid_t> savers;
    for (const auto& mine : books) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0; i < 300; ++i) {
                if (!CarefulSave(book, mine).Saved()) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        savers.push_back(child);
    }
    std::vector<std::size_t> halfBooks;  // the sizes of what was seen, when not a whole book
    for (int read = 0; read < 2000; ++read) {
        const std::string seen = ReadBytes(book);
        if (seen != kPrevious && seen != books[0] && seen != books[1]) {
            halfBooks.push_back(seen.size());
        }
    }
    for (const pid_t saver : savers) {
        int status = 0;
        ::waitpid(saver, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(halfBooks, std::vector<std::size_t>{});
    EXPECT_EQ(Listing(temp.Path()), std::vector<std::string>{"spellbook.txt"});
}

}  // namespace
}  // namespace vellomir
