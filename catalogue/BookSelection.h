// Which books are in play for one Generate, chosen from the states of the two check boxes.
// Knows nothing of the names: the catalogue answers for a selection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "catalogue/SourceBook.h"

namespace vellomir {

enum class BookSelection { CoreOnly, CoreAndTome, CoreAndSpellsAndMagic, AllBooks };

inline constexpr std::array kAllSelections = {BookSelection::CoreOnly, BookSelection::CoreAndTome,
                                              BookSelection::CoreAndSpellsAndMagic,
                                              BookSelection::AllBooks};

// The selection for the states of "Include Tome of Magic" and "Include Spells and Magic"
// (0 unticked, 1 ticked); none for any other pair, such as a greyed box (2).
std::optional<BookSelection> BookSelectionFor(std::int16_t tomeState, std::int16_t samState);

// Whether the names of a book are in play under a selection.
constexpr bool IsInPlay(BookSelection selection, SourceBook book) {
    switch (book) {
        case SourceBook::Core:
            return true;
        case SourceBook::TomeOfMagic:
            return selection == BookSelection::CoreAndTome || selection == BookSelection::AllBooks;
        case SourceBook::SpellsAndMagic:
            return selection == BookSelection::CoreAndSpellsAndMagic ||
                   selection == BookSelection::AllBooks;
    }
    return false;
}

}  // namespace vellomir
