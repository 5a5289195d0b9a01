#include "catalogue/RangeCheck.h"

#include <stdexcept>
#include <string>

namespace vellomir::detail {

void RefusePosition(int level, int position, int size) {
    throw std::out_of_range("position " + std::to_string(position) + " is outside 1 to " +
                            std::to_string(size) + " of level " + std::to_string(level));
}

}  // namespace vellomir::detail
