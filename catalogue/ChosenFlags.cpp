#include "catalogue/ChosenFlags.h"

namespace vellomir {

ChosenFlags::ChosenFlags(BookSelection selection, int level)
    : level_(level), size_(LevelSize(selection, level)) {}

}  // namespace vellomir
