/*
 * Checks that ChosenFlags holds one flag for each position of the list picked by a selection and a
 * level. Flags start clear, marking sets a single one, and positions count from 1 to Size().
 * Positions or levels outside their range must throw std::out_of_range.
 */
#include "catalogue/ChosenFlags.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "catalogue/SpellCatalogue.h"

namespace vellomir {
namespace {

TEST(ChosenFlagsTest, NewFlagsAreClearAtEveryPositionOfEveryList) {
    for (const auto selection : kAllSelections) {
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            const ChosenFlags flags(selection, level);
            ASSERT_EQ(flags.Size(), LevelSize(selection, level));
            for (int position = 1; position <= flags.Size(); ++position) {
                EXPECT_FALSE(flags.IsChosen(position)) << "level " << level << " pos " << position;
            }
        }
    }
}

TEST(ChosenFlagsTest, MarkingSetsExactlyThatPositionAndIsIdempotent) {
    // These are the first position, one in between and the last of the 62 that AllBooks has at
    // level 4, so both ends of the range are marked.
    for (const int marked : {1, 17, 62}) {
        ChosenFlags flags(BookSelection::AllBooks, 4);
        flags.MarkChosen(marked);
        flags.MarkChosen(marked);
        for (int position = 1; position <= flags.Size(); ++position) {
            EXPECT_EQ(flags.IsChosen(position), position == marked)
                << "marked " << marked << ", position " << position;
        }
    }
}

TEST(ChosenFlagsTest, RefusesPositionsOutsideTheList) {
    ChosenFlags flags(BookSelection::CoreOnly, 9);  // 18 positions
    // 19 is the first position past this list, and 62 would be valid in the longest list but not
    // here.
    for (const int position : {0, 19, -1, 62}) {
        EXPECT_THROW(flags.MarkChosen(position), std::out_of_range) << position;
        EXPECT_THROW((void)flags.IsChosen(position), std::out_of_range) << position;
    }
    // The refused marks must not have set a flag before throwing.
    for (int position = 1; position <= flags.Size(); ++position) {
        EXPECT_FALSE(flags.IsChosen(position));
    }
}

TEST(ChosenFlagsTest, RefusesLevelsOutsideOneToNine) {
    EXPECT_THROW(ChosenFlags(BookSelection::AllBooks, 0), std::out_of_range);
    EXPECT_THROW(ChosenFlags(BookSelection::AllBooks, 10), std::out_of_range);
}

}  // namespace
}  // namespace vellomir
