/*
 * Turns two check-box states into one selection: both are checked first, then each pair has its
 * own answer, so (0, 1) gives CoreAndSpellsAndMagic.
 */
#include "catalogue/BookSelection.h"

namespace vellomir {

std::optional<BookSelection> BookSelectionFor(std::int16_t tomeState, std::int16_t samState) {
    const bool tomeKnown = tomeState == 0 || tomeState == 1;
    const bool samKnown = samState == 0 || samState == 1;
    // Past this test a state that is not 1 must be 0.
    if (!tomeKnown || !samKnown) {
        return std::nullopt;
    }
    if (tomeState == 1) {
        return samState == 1 ? BookSelection::AllBooks : BookSelection::CoreAndTome;
    }
    return samState == 1 ? BookSelection::CoreAndSpellsAndMagic : BookSelection::CoreOnly;
}

}  // namespace vellomir
