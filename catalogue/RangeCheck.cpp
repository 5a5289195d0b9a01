/*
 * Builds the exceptions that report a number outside its range; the message carries the refused
 * value and its limits, as in "position 0 is outside 1 to 62 of level 4".
 */
#include "catalogue/RangeCheck.h"

#include <stdexcept>
#include <string>

#include "catalogue/SpellLevel.h"

namespace vellomir {

void RefuseLevel(int level) {
    throw std::out_of_range("spell level " + std::to_string(level) + " is outside 1 to 9");
}

namespace detail {

void RefusePosition(int level, int position, int size) {
    throw std::out_of_range("position " + std::to_string(position) + " is outside 1 to " +
                            std::to_string(size) + " of level " + std::to_string(level));
}

}  // namespace detail
}  // namespace vellomir
