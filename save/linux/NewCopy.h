// A new file in a folder, to take the place of a file of a given name there: written before it
// gets a name where the system allows it (O_TMPFILE, linked through /proc), and under a hidden
// temporary name otherwise. Its temporary name is removed unless it was published. Says
// nothing of what goes into it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "save/linux/Fd.h"

namespace vellomir::save_linux {

class NewCopy {
public:
    NewCopy() = default;
    NewCopy(const NewCopy&) = delete;
    NewCopy& operator=(const NewCopy&) = delete;
    ~NewCopy();

    // 0, or the errno of the failure. `mode` is subject to the umask.
    int Create(int folder, std::string_view forName, mode_t mode);

    int fd() const { return fd_.get(); }

    // Gives the copy the name `name`: replacing the file of that name, or failing with EEXIST
    // when one appeared since the copy was begun and `replace` is false. 0, or the errno.
    int Publish(const std::string& name, bool replace);

private:
    // Gives the nameless copy a hidden name for the instant before its rename.
    int NameForTheRename();
    std::string UniqueName();

    int folder_ = -1;
    std::string stem_;
    std::uint64_t counter_ = 0;
    Fd fd_;
    std::string temporaryName_;
};

}  // namespace vellomir::save_linux
