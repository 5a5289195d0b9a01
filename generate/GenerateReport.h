// What one Generate tells its caller: whether the spellbook was made and saved, which counts were
// lowered to what the books hold, and if it failed, a message for the user. The command shows
// nothing itself; the window decides how to show it.
#pragma once

#include <string>
#include <vector>

namespace vellomir {

// A count that the chosen books could not fill, lowered to the size of its level's list.
struct LoweredCount {
    int level = 0;  // 1 to 9
    int count = 0;  // the count used, which the field now shows

    bool operator==(const LoweredCount&) const = default;
};

struct GenerateReport {
    enum class Outcome {
        Saved,          // the list and the file hold the new spellbook
        CountTooLarge,  // nothing drawn; the list and the file keep the previous spellbook
        NotSaved,       // the list holds the new spellbook; the file keeps the previous one
        MayNotLast,     // the list and the file hold the new spellbook, which a crash may undo
    };

    Outcome outcome = Outcome::Saved;
    std::string message;  // empty when saved
    int spells = 0;       // how many spells the new spellbook holds, when one was made
    std::vector<LoweredCount> lowered;  // in level order; none when nothing was drawn

    bool Succeeded() const { return outcome == Outcome::Saved; }
};

}  // namespace vellomir
