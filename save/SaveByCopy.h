// The renamed copy, one way for every system (its calls are a CopySite and its Copy): a new file
// written whole, given the identity of the file it replaces, flushed, published under that
// file's name and the folder flushed; and a file that does not exist yet, made the same way
// without replacing anything. Chooses no route: the caller decides, from the result, whether
// the rewrite in place may follow.
#pragma once

#include <string_view>

#include "save/SaveResult.h"
#include "save/SaveSystem.h"

namespace vellomir {

// Replaces the file of `site` by a copy holding `bytes`.
SaveResult ReplaceByCopy(save_system::CopySite& site, std::string_view bytes,
                         save_system::Deadline deadline);

// Makes the file of `site`, which does not exist yet, never replacing one: std::errc::file_exists
// when another program made one meanwhile. Where no copy beside the name can be made, the file is
// written under its own name from the start, and removed again when that fails.
SaveResult CreateNew(save_system::CopySite& site, std::string_view bytes,
                     save_system::Deadline deadline);

}  // namespace vellomir
