#include "ChosenFlags.h"

#include <cstddef>

#include "RangeCheck.h"

namespace vellomir {

ChosenFlags::ChosenFlags(BookSelection selection, int level)
    : level_(level), size_(LevelSize(selection, level)) {}

bool ChosenFlags::IsChosen(int position) const {
    detail::RequirePosition(level_, position, size_);
    return flags_[static_cast<std::size_t>(position - 1)] == kChosen;
}

void ChosenFlags::MarkChosen(int position) {
    detail::RequirePosition(level_, position, size_);
    flags_[static_cast<std::size_t>(position - 1)] = kChosen;
}

}  // namespace vellomir
