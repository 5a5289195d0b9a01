/*
 * Records drawn positions in a fixed array of kLongestList flags, of which only the first size_
 * belong to this list.
 */
#include "catalogue/ChosenFlags.h"

#include "catalogue/RangeCheck.h"

namespace vellomir {

ChosenFlags::ChosenFlags(BookSelection selection, int level)
    : level_(level), size_(LevelSize(selection, level)) {}

bool ChosenFlags::IsChosen(int position) const {
    return flags_[Index(position)] == kChosen;
}

void ChosenFlags::MarkChosen(int position) {
    flags_[Index(position)] = kChosen;
}

// Position 1 is element 0. The check is against size_, since a position past a short list could
// still fall inside the array.
std::size_t ChosenFlags::Index(int position) const {
    detail::RequirePosition(level_, position, size_);
    return static_cast<std::size_t>(position - 1);
}

}  // namespace vellomir
