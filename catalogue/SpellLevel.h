// The spell levels, 1st to 9th: their range and the index of a level in a per-level array. A level
// outside 1 to 9 is a programming error, refused with std::out_of_range. Knows nothing of the
// spells of a level; generate/LevelName.h names the levels.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace vellomir {

inline constexpr int kFirstLevel = 1;
inline constexpr int kLastLevel = 9;
inline constexpr std::size_t kLevelCount = kLastLevel - kFirstLevel + 1;

// One value for each level, the 1st level's at index 0.
template <typename T>
using PerLevel = std::array<T, kLevelCount>;

// Every level, in order: for (const int level : kLevels).
inline constexpr PerLevel<int> kLevels = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// Throws the std::out_of_range that names the level; with the refusal of a list position, in the
// catalogue's one range guard (RangeCheck.cpp).
[[noreturn]] void RefuseLevel(int level);

// Where a level stands in a PerLevel array.
constexpr std::size_t LevelIndex(int level) {
    if (level < kFirstLevel || level > kLastLevel) {
        RefuseLevel(level);
    }
    return static_cast<std::size_t>(level - kFirstLevel);
}

// A PerLevel array of make(level), made for each level in turn, the 1st level first.
template <typename Make>
auto MakePerLevel(Make make) {
    using Value = decltype(make(kFirstLevel));
    const auto makeEach = [&make]<std::size_t... I>(std::index_sequence<I...>) {
        return PerLevel<Value>{make(kLevels[I])...};
    };
    return makeEach(std::make_index_sequence<kLevelCount>{});
}

}  // namespace vellomir
