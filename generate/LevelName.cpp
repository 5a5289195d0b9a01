/*
 * Looks level names up in fixed tables whose entries stand in level order, and builds the caption
 * from the ordinal so that the two cannot differ.
 */
#include "generate/LevelName.h"

#include "catalogue/SpellLevel.h"

namespace vellomir {

std::string_view LevelOrdinal(int level) {
    // The views point at string literals, so a returned name stays valid for the whole run.
    static constexpr PerLevel<std::string_view> kOrdinals = {"1st", "2nd", "3rd", "4th", "5th",
                                                             "6th", "7th", "8th", "9th"};
    return kOrdinals[LevelIndex(level)];
}

std::string LevelCaption(int level) {
    return std::string(LevelOrdinal(level)) + " Level";
}

std::string_view LevelHeader(int level) {
    static constexpr PerLevel<std::string_view> kHeaders = {
        "--First Level Spells--",   "--Second Level Spells--", "--Third Level Spells--",
        "--Fourth Level Spells--",  "--Fifth Level Spells--",  "--Sixth Level Spells--",
        "--Seventh Level Spells--", "--Eighth Level Spells--", "--Ninth Level Spells--"};
    return kHeaders[LevelIndex(level)];
}

}  // namespace vellomir
