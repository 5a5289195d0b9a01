// How the program names a spell level, the one home of these names: the ordinals "1st" ... "9th"
// (which name the count fields too), the captions "1st Level" ... "9th Level" under the count
// fields and in messages about a count, and the level headers of a spellbook. Each throws
// std::out_of_range for a level outside 1 to 9.
#pragma once

#include <string>
#include <string_view>

namespace vellomir {

// "1st" ... "9th".
std::string_view LevelOrdinal(int level);

// "1st Level" ... "9th Level".
std::string LevelCaption(int level);

// "--First Level Spells--" ... "--Ninth Level Spells--".
std::string_view LevelHeader(int level);

}  // namespace vellomir
