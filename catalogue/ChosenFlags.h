// The record of which positions of one list (a selection and level) have been drawn during one
// Generate. Starts all clear; marking only ever sets. Knows sizes, not names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "catalogue/BookSelection.h"
#include "catalogue/SpellCatalogue.h"

namespace vellomir {

class ChosenFlags {
public:
    // One flag per position of the list of this selection and level, every flag clear. Throws
    // std::out_of_range for a level outside 1 to 9.
    ChosenFlags(BookSelection selection, int level);

    int Size() const { return size_; }

    // Both throw std::out_of_range for a position outside 1 to Size().
    bool IsChosen(int position) const;
    void MarkChosen(int position);

private:
    std::size_t Index(int position) const;

    // A flag is 0 while its position is free and -1 once drawn.
    static constexpr std::int16_t kChosen = -1;

    int level_;
    int size_;
    std::array<std::int16_t, kLongestList> flags_{};
};

}  // namespace vellomir
