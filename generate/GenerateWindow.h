// Everything the Generate command may do to the main window: five operations, no more. The
// window implements them over its controls; tests implement them over plain strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellomir {

// The states of "Include Tome of Magic" and "Include Spells and Magic": 0 unticked, 1 ticked.
struct BookStates {
    std::int16_t tome = 0;
    std::int16_t sam = 0;
};

class GenerateWindow {
public:
    virtual ~GenerateWindow() = default;

    // The text of the count field of a level (1 to 9), exactly as the user left it.
    virtual std::string ReadCountText(int level) const = 0;
    // Sets the whole text of the count field of a level.
    virtual void ReplaceCountText(int level, std::string_view text) = 0;
    virtual BookStates ReadBookStates() const = 0;
    // Removes every line of the result list.
    virtual void ClearList() = 0;
    // Adds a line after the last line of the result list. The window may gather the lines and
    // show them once the command returns (the main window does): nothing reads the list while
    // the command runs.
    virtual void AppendLine(std::string_view text) = 0;
};

}  // namespace vellomir
