// The lines of a spellbook: the header of each level, and EmitLine, which hands one line to
// both outputs, the window's list first and the spellbook file second.
#pragma once

#include <string_view>

#include "generate/GenerateWindow.h"
#include "generate/SpellbookFile.h"

namespace vellomir {

// "--First Level Spells--" ... "--Ninth Level Spells--". Throws std::out_of_range for a level
// outside 1 to 9.
std::string_view LevelHeader(int level);

void EmitLine(GenerateWindow& window, SpellbookFile& file, std::string_view text);

}  // namespace vellomir
