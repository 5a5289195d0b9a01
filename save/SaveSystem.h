// What the operating system gives a careful save: opens what a path names and says what it is,
// writes a device or a pipe, and offers the few operations that the renamed copy (SaveByCopy.h)
// and the rewrite in place (RewriteInPlace.h) are written over, with each system's own rules for
// what makes a file the file it is. One implementation per system (linux/, windows/); none of
// them chooses a route or retries a route. CarefulSave reaches them through System, which a test
// replaces by a fake.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "save/CarefulSave.h"
#include "save/RewriteInPlace.h"
#include "save/SaveClock.h"
#include "save/SaveResult.h"
#include "save/SaveRoute.h"

namespace vellomir::save_system {

// The moment by which a save stops waiting for other programs (kSavePatience after it began).
using Deadline = std::chrono::steady_clock::time_point;

// A new file beside the file it is to replace, written whole before it takes that file's name.
// Destroyed unpublished, it is removed; where another program holds it open, it is left marked for
// the next save's RemoveLeftovers (hidden where the system has such a mark).
class Copy {
public:
    virtual ~Copy() = default;
    // Every byte; a write that takes none is a full disk (std::errc::no_space_on_device).
    virtual std::error_code Write(std::string_view bytes) = 0;
    virtual std::error_code Flush() = 0;
    // Gives the copy the file's name: over the file when `replace`, otherwise only where no file
    // has the name (std::errc::file_exists when one does). Waits for other programs until
    // `deadline`. The result says whether the previous file may be lost, where the system's
    // replacing moves it aside first.
    virtual SaveResult Publish(bool replace, Deadline deadline) = 0;
};

// Where copies of one file are made: the folder it lies in, or is to lie in.
class CopySite {
public:
    virtual ~CopySite() = default;
    // `besideTheName`: under a name of its own beside the file (or none where the system can
    // make a file without one), std::errc::operation_not_permitted where such a name could never
    // be removed again (an append-only folder); otherwise under the file's own name, made anew
    // (for a file yet to be, on a file system that renames nothing).
    virtual std::error_code MakeCopy(bool besideTheName, std::unique_ptr<Copy>& copy) = 0;
    // Gives the written copy what makes the file the file it is; nothing for a file yet to be.
    virtual std::error_code GiveIdentity(Copy& copy) = 0;
    // Removes the copies that earlier saves of this file could not (killed, or held by another
    // program), never one a running save works on.
    virtual void RemoveLeftovers() = 0;
    // Makes the file's new name durable; empty where the folder cannot be flushed.
    virtual std::error_code FlushFolder() = 0;
};

// An opened file to save over.
class Target : public RewritableFile, public CopySite {
public:
    virtual const SaveFacts& Facts() const = 0;
    // Why a file of these facts is not saved over when the route decision refuses it, in the
    // words that the platform's users know.
    virtual std::error_code Refusal() const = 0;
    // Writes to a device or a pipe; a reader that has not taken it all by `deadline` ends the
    // save.
    virtual SaveResult WriteStream(std::string_view bytes, Deadline deadline) = 0;
    // Makes the file ready for RewriteInPlace, opening it for writing where it was opened for
    // reading; SaveError::KeepsBeingReplaced when its name leads to another file by now.
    virtual SaveResult PrepareRewrite() = 0;
};

// The file `path` names, opened for the save; nullptr and `failure` when it cannot be opened
// (std::errc::no_such_file_or_directory when there is none). Waits for another program that
// holds it until `deadline`.
std::unique_ptr<Target> Open(const std::filesystem::path& path, Deadline deadline,
                             SaveResult& failure);

// Where a file that does not exist yet is made, also where a link points to it; nullptr and
// `failure` when its folder cannot be opened.
std::unique_ptr<CopySite> PlaceOfNew(const std::filesystem::path& path, SaveResult& failure);

// What CarefulSave opens files and makes new ones with, and the clock it goes by: this system's
// Open and PlaceOfNew on the steady clock, or a test's fake.
class System {
public:
    virtual ~System() = default;
    virtual std::unique_ptr<Target> Open(const std::filesystem::path& path, Deadline deadline,
                                         SaveResult& failure) = 0;
    virtual std::unique_ptr<CopySite> PlaceOfNew(const std::filesystem::path& path,
                                                 SaveResult& failure) = 0;
    virtual SaveClock& Clock() = 0;
};

}  // namespace vellomir::save_system

namespace vellomir {

// CarefulSave over `system`: one deadline for the whole save, kSavePatience after it began.
SaveResult CarefulSave(const std::filesystem::path& path, std::string_view bytes,
                       save_system::System& system);

}  // namespace vellomir
