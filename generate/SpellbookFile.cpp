#include "generate/SpellbookFile.h"

#include <system_error>
#include <utility>

#include "generate/CarefulSave.h"

namespace vellomir {

SpellbookFile::SpellbookFile(std::filesystem::path path) : path_(std::move(path)) {}

void SpellbookFile::StartNew() {
    contents_.clear();
}

void SpellbookFile::WriteLine(std::string_view text) {
    contents_.append(1, '"').append(text).append("\"\r\n");
}

FileOutcome SpellbookFile::Save() {
    if (path_.empty()) {
        return {};
    }
    std::error_code noWorkingDirectory;
    FileOutcome outcome{true, std::filesystem::absolute(path_, noWorkingDirectory), {}};
    if (noWorkingDirectory) {
        outcome.path = path_;
    }
    const SaveOutcome saved = CarefulSave(path_, contents_);
    outcome.saved = saved.saved;
    outcome.reason = saved.reason;
    return outcome;
}

}  // namespace vellomir
