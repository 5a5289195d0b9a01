// The renamed copy, one way for every system (its calls are a CopySite and its Copy): a new file
// written whole, given the book's identity, flushed, published under the book's name and the
// folder flushed; and the first book, made the same way without replacing anything. Chooses no
// route: CarefulSave decides, from the result, whether the rewrite in place may follow.
#pragma once

#include <string_view>

#include "save/SaveResult.h"
#include "save/SaveSystem.h"

namespace vellomir {

// Replaces the book of `site` by a copy holding `bytes`.
SaveResult ReplaceByCopy(save_system::CopySite& site, std::string_view bytes,
                         save_system::Deadline deadline);

// Makes the first book, which never replaces a file: std::errc::file_exists when another program
// made one meanwhile. Where no copy beside it can be named, the book is written under its own
// name, made anew, and removed again when that fails.
SaveResult CreateNew(save_system::CopySite& site, std::string_view bytes,
                     save_system::Deadline deadline);

}  // namespace vellomir
