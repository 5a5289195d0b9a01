/*
 * Holds the fixed level headers and passes a line on to two outputs.
 */
#include "generate/SpellbookOutput.h"

#include <array>

#include "catalogue/RangeCheck.h"

namespace vellomir {

std::string_view LevelHeader(int level) {
    static constexpr std::array<std::string_view, 9> kHeaders = {
        "--First Level Spells--",   "--Second Level Spells--", "--Third Level Spells--",
        "--Fourth Level Spells--",  "--Fifth Level Spells--",  "--Sixth Level Spells--",
        "--Seventh Level Spells--", "--Eighth Level Spells--", "--Ninth Level Spells--"};
    // The check must come before the lookup: level 1 reads index 0 and level 9 index 8, while
    // level 0 would turn into a huge index.
    detail::RequireLevel(level);
    return kHeaders[static_cast<std::size_t>(level - 1)];
}

void EmitLine(GenerateWindow& window, SpellbookFile& file, std::string_view text) {
    window.AppendLine(text);
    file.WriteLine(text);
}

}  // namespace vellomir
