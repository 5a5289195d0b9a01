// The catalogue's guards against a level or position outside its range: a programming error,
// reported as std::out_of_range before anything is read or written. Cheap enough to inline
// into every lookup; the throwing half stays out of line.
#pragma once

namespace vellomir::detail {

[[noreturn]] void RefuseLevel(int level);
[[noreturn]] void RefusePosition(int level, int position, int size);

inline void RequireLevel(int level) {
    if (level < 1 || level > 9) {
        RefuseLevel(level);
    }
}

inline void RequirePosition(int level, int position, int size) {
    if (position < 1 || position > size) {
        RefusePosition(level, position, size);
    }
}

}  // namespace vellomir::detail
