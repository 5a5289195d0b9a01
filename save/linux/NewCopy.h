// A new file in a folder, to take the place of a file of a given name there: written before it
// gets a name where the system allows it (O_TMPFILE, linked through /proc), and under a hidden
// temporary name otherwise, which a later save removes when this one cannot. Its temporary name
// is removed unless it was published. Says nothing of what goes into it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "save/linux/Fd.h"

namespace vellomir::save_linux {

class NewCopy {
public:
    NewCopy() = default;
    NewCopy(const NewCopy&) = delete;
    NewCopy& operator=(const NewCopy&) = delete;
    ~NewCopy();

    // `mode` is subject to the umask.
    std::error_code Create(int folder, std::string_view forName, mode_t mode);

    int fd() const { return fd_.get(); }

    // Gives the copy the name `name`: replacing the file of that name, or failing with EEXIST
    // when one appeared since the copy was begun and `replace` is false.
    std::error_code Publish(const std::string& name, bool replace);

    // Removes the temporary copies for the same name that saves of this program which ended
    // without cleaning up (killed, or the system down) left in the folder; never one that a
    // running save works on.
    void RemoveLeftovers() const;

private:
    // Gives the nameless copy a hidden name for the instant before its rename.
    std::error_code NameForTheRename();
    std::string UniqueName();

    int folder_ = -1;
    std::string stem_;
    std::uint64_t counter_ = 0;
    Fd fd_;
    std::string temporaryName_;
};

}  // namespace vellomir::save_linux
