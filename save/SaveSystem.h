// What the operating system does for a careful save: opens what a path names, tells the route
// decision what it is, writes a stream, replaces a file by a copy, and offers the file to the
// one rewrite in place. One implementation per system (linux/, windows/); none chooses a route,
// and nothing but CarefulSave uses them.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "save/RewriteInPlace.h"
#include "save/SaveResult.h"
#include "save/SaveRoute.h"

namespace vellomir::save_system {

using Facts = SaveFacts;
using Deadline = std::chrono::steady_clock::time_point;

// How long one save waits in all for other programs: a reader of a device or pipe that takes
// nothing, another program holding the file or its lock. The window waits for the save.
constexpr std::chrono::milliseconds kPatience{2000};

// An opened file to save over. Errors come in the platform's own category; its conditions
// map to std::errc where one fits (no space, quota, busy, across devices, not permitted).
class Target : public RewritableFile {
public:
    virtual const Facts& GetFacts() const = 0;
    // Why a file of these facts is not saved over when the route decision refuses it, in the
    // words that the platform's users know.
    virtual std::error_code Refusal() const = 0;
    // Writes to a device or a pipe; a reader that has not taken it all by `deadline` ends the save.
    virtual SaveResult WriteStream(std::string_view bytes, Deadline deadline) = 0;
    // A complete copy, flushed and given the file's identity, replaces the file under its
    // name. SaveError::KeepsBeingReplaced when another program replaced the file meanwhile.
    virtual SaveResult ReplaceByCopy(std::string_view bytes) = 0;
    // Makes the file ready for RewriteInPlace, opening it again where a copy closed it.
    virtual SaveResult PrepareRewrite() { return {}; }
};

// The file `path` names, opened for the save; nullptr and `failure` when it cannot be opened
// (std::errc::no_such_file_or_directory when there is none).
std::unique_ptr<Target> Open(const std::filesystem::path& path, SaveResult& failure);

// Saves a file that does not exist yet, also where a link points to it: written whole and
// flushed before it gets its name, which never replaces one; std::errc::file_exists when
// another program made the file meanwhile. Nothing is left behind when it fails.
SaveResult CreateNew(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vellomir::save_system
