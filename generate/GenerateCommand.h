// One press of "Generate": reads and rewrites the nine count fields, takes the book selection
// from the check boxes, clamps the counts to the list sizes, draws distinct spells per level
// and emits the nine headers with the drawn names, in list order, to the window's list and the
// spellbook file. Reaches the window only through GenerateWindow; shows nothing itself.
#pragma once

#include <filesystem>
#include <string_view>

#include "generate/GenerateReport.h"
#include "generate/GenerateWindow.h"
#include "generate/RandomSource.h"
#include "generate/SpellbookFile.h"

namespace vellomir {

struct GenerateOptions {
    // The decimal separator of the user's regional settings, for the rewritten counts.
    char decimalSeparator = '.';
    // Relative to the working directory; empty keeps the spellbook in memory only.
    std::filesystem::path spellbookPath = "spellbook.txt";
};

class GenerateCommand {
public:
    GenerateCommand(GenerateWindow& window, GenerateOptions options);

    // Draws from a generator seeded from the clock now.
    GenerateReport Run();
    GenerateReport Run(RandomSource& random);

private:
    // One line of the spellbook, to the window's list first and the file second.
    void Emit(std::string_view line);
    // Saves the file and says how the Generate ended.
    GenerateReport Save(int spells);

    GenerateWindow& window_;
    GenerateOptions options_;
    SpellbookFile file_;
};

}  // namespace vellomir
