// The spellbook file: collects the lines of one Generate, each written as a quotation mark,
// the text, a quotation mark and CR LF, then replaces the file whole when closed. A failure
// leaves the previous file as it was and is returned, never thrown. Shows nothing itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vellomir {

struct FileOutcome {
    bool saved = true;
    std::filesystem::path path;  // absolute, for messages
    std::string reason;          // the system's reason, when not saved
};

class SpellbookFile {
public:
    // An empty path keeps the spellbook in memory only.
    explicit SpellbookFile(std::filesystem::path path);

    // Starts a new, empty spellbook.
    void Open();
    void WriteLine(std::string_view text);
    // Writes the lines to a temporary file beside the target, flushes it to disk and renames it
    // over the target (through a symbolic link, keeping an existing file's permissions). A
    // read-only target is not replaced.
    FileOutcome Close();

private:
    std::filesystem::path path_;
    std::string contents_;
};

}  // namespace vellomir
