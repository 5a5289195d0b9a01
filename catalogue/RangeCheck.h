// The catalogue's range guard: a list position outside its list, like a level outside 1 to 9
// (RefuseLevel), is a programming error, refused with std::out_of_range before anything is read
// or written. Internal to the catalogue; the check inlines, the throw stays out of line.
#pragma once

namespace vellomir::detail {

[[noreturn]] void RefusePosition(int level, int position, int size);

inline void RequirePosition(int level, int position, int size) {
    if (position < 1 || position > size) {
        RefusePosition(level, position, size);
    }
}

}  // namespace vellomir::detail
