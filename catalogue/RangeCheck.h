// The guards against a spell level or list position outside its range: a programming error,
// reported as std::out_of_range before anything is read or written. Shared by the catalogue
// and the Generate command; the check inlines into every lookup, the throw stays out of line.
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
