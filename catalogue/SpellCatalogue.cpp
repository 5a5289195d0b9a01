#include "catalogue/SpellCatalogue.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "catalogue/RangeCheck.h"
#include "catalogue/SpellTables.h"

namespace vellomir {
namespace {

// One list: the rows of its level's table, by index, in list order.
struct LevelList {
    std::array<std::uint8_t, kLongestList> rows{};
    std::uint8_t size = 0;
};

using ListsOfSelection = PerLevel<LevelList>;

// Cuts the list of a selection and level from the level's table, then moves the names of the
// position exceptions to their places. Evaluated by the compiler: a misspelt exception or a
// table longer than kLongestList stops the build.
consteval LevelList CutList(BookSelection selection, int level) {
    const auto& table = tables::kLevelTables[LevelIndex(level)];
    if (table.size() > kLongestList) {
        throw std::logic_error("a level table is longer than kLongestList");
    }
    LevelList list;
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (IsInPlay(selection, table[row].source)) {
            list.rows[list.size++] = static_cast<std::uint8_t>(row);
        }
    }
    for (const auto& exception : tables::kPositionExceptions) {
        if (exception.selection != selection || exception.level != level) {
            continue;
        }
        const auto begin = list.rows.begin();
        const auto end = begin + list.size;
        const auto from = std::find_if(
            begin, end, [&](std::uint8_t row) { return table[row].name == exception.name; });
        if (from == end || exception.position < 1 || exception.position > list.size) {
            throw std::logic_error("a position exception names no place in its list");
        }
        const auto to = begin + (exception.position - 1);
        if (from < to) {
            std::rotate(from, from + 1, to + 1);
        } else {
            std::rotate(to, from, from + 1);
        }
    }
    return list;
}

consteval std::array<ListsOfSelection, kAllSelections.size()> CutAllLists() {
    std::array<ListsOfSelection, kAllSelections.size()> lists{};
    for (const auto selection : kAllSelections) {
        for (const int level : kLevels) {
            lists[static_cast<std::size_t>(selection)][LevelIndex(level)] =
                CutList(selection, level);
        }
    }
    return lists;
}

constexpr auto kLists = CutAllLists();

const LevelList& ListOf(BookSelection selection, int level) {
    return kLists.at(static_cast<std::size_t>(selection))[LevelIndex(level)];
}

}  // namespace

std::int16_t LevelSize(BookSelection selection, int level) {
    return ListOf(selection, level).size;
}

std::string_view SpellName(BookSelection selection, int level, int position) {
    const LevelList& list = ListOf(selection, level);
    detail::RequirePosition(level, position, list.size);
    const auto row = list.rows[static_cast<std::size_t>(position - 1)];
    return tables::kLevelTables[LevelIndex(level)][row].name;
}

}  // namespace vellomir
