// The built-in spell catalogue: for every book selection and spell level (1 to 9), one ordered
// list of distinct names, addressed by position from 1. Constant data, ready before main();
// it draws nothing and remembers nothing: see ChosenFlags for the record of one draw.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/BookSelection.h"
#include "catalogue/SpellLevel.h"

namespace vellomir {

// The longest list (all books, level 4); every position fits in 8 unsigned bits.
inline constexpr int kLongestList = 62;

// Number of names in the list of a selection and level. Throws std::out_of_range for a level
// outside 1 to 9.
std::int16_t LevelSize(BookSelection selection, int level);

// The name at a position (1 to LevelSize) of the list of a selection and level. Throws
// std::out_of_range naming the level or position when either is outside its range.
std::string_view SpellName(BookSelection selection, int level, int position);

}  // namespace vellomir
