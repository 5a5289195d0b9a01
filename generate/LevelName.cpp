#include "generate/LevelName.h"

#include <array>

#include "catalogue/RangeCheck.h"

namespace vellomir {

std::string_view LevelOrdinal(int level) {
    static constexpr std::array<std::string_view, 9> kOrdinals = {"1st", "2nd", "3rd", "4th", "5th",
                                                                  "6th", "7th", "8th", "9th"};
    detail::RequireLevel(level);
    return kOrdinals[static_cast<std::size_t>(level - 1)];
}

std::string LevelCaption(int level) {
    return std::string(LevelOrdinal(level)) + " Level";
}

}  // namespace vellomir
