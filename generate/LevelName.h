// How the program names a spell level to the user: "1st" ... "9th", as in the captions
// "1st Level" ... "9th Level" under the count fields and in messages about a count.
#pragma once

#include <string>
#include <string_view>

namespace vellomir {

// Throws std::out_of_range for a level outside 1 to 9.
std::string_view LevelOrdinal(int level);

// "1st Level" ... "9th Level".
std::string LevelCaption(int level);

}  // namespace vellomir
