#include "catalogue/SpellLevel.h"

#include <stdexcept>
#include <string>

namespace vellomir {

void RefuseLevel(int level) {
    throw std::out_of_range("spell level " + std::to_string(level) + " is outside 1 to 9");
}

// Level 3 reads index 2, "3rd"; a level outside 1 to 9 throws in LevelIndex. The views point at
// literals, so they never dangle.
std::string_view LevelOrdinal(int level) {
    static constexpr PerLevel<std::string_view> kOrdinals = {"1st", "2nd", "3rd", "4th", "5th",
                                                             "6th", "7th", "8th", "9th"};
    return kOrdinals[LevelIndex(level)];
}

}  // namespace vellomir
