#include "generate/GenerateCommand.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/BookSelection.h"
#include "catalogue/ChosenFlags.h"
#include "catalogue/SpellCatalogue.h"
#include "catalogue/SpellLevel.h"
#include "generate/CountNormalisation.h"
#include "generate/LevelName.h"
#include "generate/PcgRandom.h"

namespace vellomir {
namespace {

std::string TooLargeMessage(const std::vector<int>& levels) {
    std::string names;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0) {
            names += i + 1 == levels.size() ? " and " : ", ";
        }
        names += LevelCaption(levels[i]);
    }
    if (levels.size() == 1) {
        return "The " + names + " count is too large. Enter a whole number from 0 to 32767.";
    }
    return "The " + names + " counts are too large. Enter whole numbers from 0 to 32767.";
}

// One level of the spellbook: how many spells it takes, and which ones were drawn.
struct LevelDraw {
    int count;
    ChosenFlags chosen;
};

// Draws `count` distinct positions of the list of `flags`; a repeat does not count.
void Draw(RandomSource& random, int count, ChosenFlags& flags) {
    const int size = flags.Size();
    int chosen = 0;
    while (chosen < count) {
        // floor(r * size + 1) in double precision; the value is positive, so truncation
        // is the floor.
        const double r = random.NextUnit();
        const auto position = static_cast<std::uint8_t>(r * size + 1.0);
        // Counted without a branch: which attempts repeat is as unpredictable as the draw.
        chosen += flags.IsChosen(position) ? 0 : 1;
        flags.MarkChosen(position);
    }
}

}  // namespace

GenerateCommand::GenerateCommand(GenerateWindow& window, GenerateOptions options)
    : window_(window), options_(std::move(options)), file_(options_.spellbookPath) {}

GenerateReport GenerateCommand::Run() {
    PcgRandom random = PcgRandom::FromClock();
    return Run(random);
}

GenerateReport GenerateCommand::Run(RandomSource& random) {
    file_.StartNew();

    // Read every field and work out its count before any field is written.
    const auto readings = MakePerLevel([this](int level) {
        return NormaliseCount(window_.ReadCountText(level), options_.decimalSeparator);
    });
    std::vector<int> tooLarge;
    for (const int level : kLevels) {
        if (!readings[LevelIndex(level)].count) {
            tooLarge.push_back(level);
        }
    }
    if (!tooLarge.empty()) {
        // Nothing is drawn: the list and the file keep the previous spellbook, and the fields
        // show each number as read, so the user sees what was taken from the typed text.
        for (const int level : kLevels) {
            window_.ReplaceCountText(level, readings[LevelIndex(level)].read);
        }
        return {GenerateReport::Outcome::CountTooLarge, TooLargeMessage(tooLarge), 0, {}};
    }

    window_.ClearList();
    const BookStates states = window_.ReadBookStates();
    const auto selection = BookSelectionFor(states.tome, states.sam);
    if (!selection) {
        // No books chosen: the fields show their counts, and the spellbook stays empty.
        for (const int level : kLevels) {
            window_.ReplaceCountText(level, std::to_string(*readings[LevelIndex(level)].count));
        }
        return Save(0);
    }

    // Each count is lowered to the size of its list, and each field shows its final count.
    auto levels = MakePerLevel([&](int level) {
        const int count =
            std::min<int>(*readings[LevelIndex(level)].count, LevelSize(*selection, level));
        return LevelDraw{count, ChosenFlags(*selection, level)};
    });
    std::vector<LoweredCount> lowered;
    for (const int level : kLevels) {
        const int count = levels[LevelIndex(level)].count;
        window_.ReplaceCountText(level, std::to_string(count));
        if (count < *readings[LevelIndex(level)].count) {
            lowered.push_back({level, count});
        }
    }

    // Every level is drawn before anything is emitted.
    int spells = 0;
    for (LevelDraw& level : levels) {
        Draw(random, level.count, level.chosen);
        spells += level.count;
    }

    // Each level's header, then its drawn names in list order.
    for (const int level : kLevels) {
        const ChosenFlags& chosen = levels[LevelIndex(level)].chosen;
        Emit(LevelHeader(level));
        for (int position = 1; position <= chosen.Size(); ++position) {
            if (chosen.IsChosen(position)) {
                Emit(SpellName(*selection, level, position));
            }
        }
    }
    GenerateReport report = Save(spells);
    report.lowered = std::move(lowered);
    return report;
}

void GenerateCommand::Emit(std::string_view line) {
    window_.AppendLine(line);
    file_.WriteLine(line);
}

GenerateReport GenerateCommand::Save(int spells) {
    const SaveResult saved = file_.Save();
    if (!saved.Saved() && saved.NewContentsStand()) {
        return {GenerateReport::Outcome::MayNotLast,
                "The spellbook was saved to " + file_.ShownPath().string() +
                    ", but it may not survive a crash: " + saved.Reason() + ".",
                spells,
                {}};
    }
    if (!saved.Saved()) {
        return {GenerateReport::Outcome::NotSaved,
                "The spellbook was not saved to " + file_.ShownPath().string() + ": " +
                    saved.Reason() +
                    (saved.previousMayBeDamaged ? "; the previous book may be damaged." : "."),
                spells,
                {}};
    }
    return {GenerateReport::Outcome::Saved, {}, spells, {}};
}

}  // namespace vellomir
