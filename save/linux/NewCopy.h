// A new file in a folder, to take the place of the file of a given name there, as the renamed
// copy writes it: nameless until it is published where the system allows it (O_TMPFILE, linked
// through /proc), under a hidden temporary name otherwise, which a later save removes when this
// one cannot; or, for a first book on a file system that renames nothing, under the name itself.
// Whatever is not published is removed. Says nothing of what goes into it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "save/SaveSystem.h"
#include "save/linux/Fd.h"

namespace vellomir::save_linux {

class NewCopy : public save_system::Copy {
public:
    // Makes the copy for `name` in `folder`; `mode` is subject to the umask.
    // std::errc::filename_too_long where no temporary name fits beside it.
    static std::error_code Make(int folder, const std::string& name, bool besideTheName,
                                mode_t mode, std::unique_ptr<NewCopy>& copy);
    ~NewCopy() override;

    int fd() const { return fd_.get(); }

    std::error_code Write(std::string_view bytes) override;
    std::error_code Flush() override;
    SaveResult Publish(bool replace, save_system::Deadline deadline) override;

private:
    NewCopy(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}

    std::error_code MakeNameless(mode_t mode);
    std::error_code MakeNamed(mode_t mode);
    // Gives the nameless copy a hidden name for the instant before its rename.
    std::error_code NameForTheRename();
    // A first book under its temporary name: the book's name without ever replacing a file.
    std::error_code PublishNamedAsNew(save_system::Deadline deadline);

    int folder_;
    std::string name_;
    Fd fd_;
    std::string temporaryName_;
    bool underItsName_ = false;
    bool published_ = false;
};

// Removes the temporary copies for `name` in `folder` that saves which ended without cleaning up
// (killed, the system down, or the share's server gone) left; never one that a running save works
// on. Called once this save's own copy has the name.
void RemoveLeftovers(int folder, const std::string& name);

}  // namespace vellomir::save_linux
