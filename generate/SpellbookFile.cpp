/*
 * Collects quoted lines in one memory buffer and saves it whole. Saving does not empty it, so
 * without StartNew() the next lines follow the old ones.
 */
#include "generate/SpellbookFile.h"

#include <system_error>
#include <utility>

#include "save/CarefulSave.h"

namespace vellomir {

SpellbookFile::SpellbookFile(std::filesystem::path path) : path_(std::move(path)) {}

void SpellbookFile::StartNew() {
    contents_.clear();
}

void SpellbookFile::WriteLine(std::string_view text) {
    contents_.append(1, '"').append(text).append("\"\r\n");
}

SaveResult SpellbookFile::Save() {
    // An empty path gives a default result, which counts as saved.
    if (path_.empty()) {
        return {};
    }
    return CarefulSave(path_, contents_);
}

std::filesystem::path SpellbookFile::ShownPath() const {
    std::error_code noWorkingFolder;
    std::filesystem::path shown = std::filesystem::absolute(path_, noWorkingFolder);
    return noWorkingFolder ? path_ : shown;
}

}  // namespace vellomir
