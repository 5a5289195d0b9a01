#include "SpellbookFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace vellomir {
namespace {

namespace fs = std::filesystem;

// The file a write through `path` would reach: symbolic links followed, as open() does.
fs::path ResolveLinks(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            break;
        }
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `bytes` as the new content of `target`; returns 0 or the errno of the failure.
int ReplaceWhole(const fs::path& target, const std::string& bytes) {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return EISDIR;
        }
        if (!S_ISREG(existing.st_mode)) {
            return EINVAL;
        }
        // Marked read-only: no write bit at all, or none for this user.
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::access(target.c_str(), W_OK) != 0) {
            return EACCES;
        }
    } else if (errno != ENOENT) {
        return errno;
    }

    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return errno;
    }
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
    int failure = 0;
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        failure = errno;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return failure;
    }
    // Make the rename itself durable.
    const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (directoryFd >= 0) {
        ::fsync(directoryFd);
        ::close(directoryFd);
    }
    return 0;
}

}  // namespace

SpellbookFile::SpellbookFile(std::filesystem::path path) : path_(std::move(path)) {}

void SpellbookFile::Open() {
    contents_.clear();
}

void SpellbookFile::WriteLine(std::string_view text) {
    contents_.append(1, '"').append(text).append("\"\r\n");
}

FileOutcome SpellbookFile::Close() {
    if (path_.empty()) {
        return {};
    }
    std::error_code noWorkingDirectory;
    FileOutcome outcome{true, fs::absolute(path_, noWorkingDirectory), {}};
    if (noWorkingDirectory) {
        outcome.path = path_;
    }
    if (const int failure = ReplaceWhole(ResolveLinks(path_), contents_); failure != 0) {
        outcome.saved = false;
        outcome.reason = std::strerror(failure);
    }
    return outcome;
}

}  // namespace vellomir
