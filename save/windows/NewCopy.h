// A new file beside the file of a given path, as the renamed copy writes it on Windows: held by
// this save alone (no other program may open it) until it takes the name, through ReplaceFileW
// over the file, which moves the file aside under a backup name first (a move stopped half-way is
// finished or undone here), or through a rename that never replaces a file: for a file yet to be,
// or one that another program deleted or renamed meanwhile. Where a link leads to a file yet to
// be, it is made under the name itself. Its names tell the saving process, so that a later save
// removes a dead save's copies and backups and no running one's. Says nothing of what goes into
// it.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "save/SaveSystem.h"
#include "save/windows/Handle.h"

namespace vellomir::save_windows {

class NewCopy : public save_system::Copy {
public:
    // Makes the copy for the file at `path` (a full path). `underItsName`: the file itself, made
    // anew.
    static std::error_code Make(const std::filesystem::path& path, bool underItsName,
                                std::unique_ptr<NewCopy>& copy);
    ~NewCopy() override;

    HANDLE handle() const { return file_.get(); }

    std::error_code Write(std::string_view bytes) override;
    std::error_code Flush() override;
    SaveResult Publish(bool replace, Deadline deadline) override;

private:
    explicit NewCopy(std::filesystem::path name) : name_(std::move(name)) {}

    std::error_code TakeFreeName(Deadline deadline);
    SaveResult Replace(Deadline deadline);
    SaveResult TakeNameLeft(Deadline deadline);
    SaveResult FinishMove(Deadline deadline);

    std::filesystem::path name_;    // the path whose name it takes
    std::filesystem::path path_;    // its own
    std::filesystem::path backup_;  // where ReplaceFileW moves the file it replaces
    Handle file_;
    Deadline deadline_{};
    bool underItsName_ = false;
    bool published_ = false;
};

// Removes what saves of the file at `path` that were killed, or held up by another program,
// left beside it; never what a running save works on.
void RemoveLeftovers(const std::filesystem::path& path);

}  // namespace vellomir::save_windows
