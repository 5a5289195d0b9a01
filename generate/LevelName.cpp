#include "LevelName.h"

#include <array>
#include <stdexcept>

namespace vellomir {

std::string_view LevelOrdinal(int level) {
    static constexpr std::array<std::string_view, 9> kOrdinals = {"1st", "2nd", "3rd", "4th", "5th",
                                                                  "6th", "7th", "8th", "9th"};
    if (level < 1 || level > 9) {
        throw std::out_of_range("spell level " + std::to_string(level) + " is outside 1 to 9");
    }
    return kOrdinals[static_cast<std::size_t>(level - 1)];
}

std::string LevelCaption(int level) {
    return std::string(LevelOrdinal(level)) + " Level";
}

}  // namespace vellomir
