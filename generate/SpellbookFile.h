// The spellbook file: collects the lines of one Generate, each written as a quotation mark,
// the text, a quotation mark and CR LF, and then saves them as the file's whole contents in one
// careful step. A failure leaves the previous file as it was and is returned, never thrown.
// Shows nothing itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "save/SaveResult.h"

namespace vellomir {

class SpellbookFile {
public:
    // An empty path keeps the spellbook in memory only.
    explicit SpellbookFile(std::filesystem::path path);

    // Begins a new, empty spellbook in memory; the file is not touched until Save().
    void StartNew();
    void WriteLine(std::string_view text);
    // Makes the lines written since StartNew() the file's whole contents (see CarefulSave).
    SaveResult Save();
    // The file's path for messages: absolute where the working folder still has one.
    std::filesystem::path ShownPath() const;

private:
    std::filesystem::path path_;
    std::string contents_;
};

}  // namespace vellomir
