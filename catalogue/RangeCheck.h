// The catalogue's guards against a level or position outside its range: a programming error,
// reported as std::out_of_range before anything is read or written. Internal to the catalogue.
#pragma once

#include <stdexcept>
#include <string>

#include "SpellCatalogue.h"

namespace vellomir::detail {

inline void RequireLevel(int level) {
    if (level < kFirstLevel || level > kLastLevel) {
        throw std::out_of_range("spell level " + std::to_string(level) + " is outside 1 to 9");
    }
}

inline void RequirePosition(int level, int position, int size) {
    if (position < 1 || position > size) {
        throw std::out_of_range("position " + std::to_string(position) + " is outside 1 to " +
                                std::to_string(size) + " of level " + std::to_string(level));
    }
}

}  // namespace vellomir::detail
