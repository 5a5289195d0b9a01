// What one Generate tells its caller: whether the spellbook was made and saved, and if not, a
// message for the user. The command shows nothing itself; the window decides how to show it.
#pragma once

#include <string>

namespace vellomir {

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

    bool Succeeded() const { return outcome == Outcome::Saved; }
};

}  // namespace vellomir
