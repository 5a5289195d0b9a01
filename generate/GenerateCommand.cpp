#include "generate/GenerateCommand.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/BookSelection.h"
#include "catalogue/ChosenFlags.h"
#include "generate/ClockSeededRandom.h"
#include "generate/CountNormalisation.h"
#include "generate/LevelName.h"
#include "catalogue/SpellCatalogue.h"
#include "generate/SpellbookOutput.h"

namespace vellomir {
namespace {

constexpr std::size_t kLevels = kLastLevel;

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
    ClockSeededRandom random;
    return Run(random);
}

GenerateReport GenerateCommand::Run(RandomSource& random) {
    file_.StartNew();

    // Every field is read and normalised before any is written.
    std::array<CountReading, kLevels> readings;
    std::vector<int> tooLarge;
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        auto& reading = readings[static_cast<std::size_t>(level - 1)];
        reading = NormaliseCount(window_.ReadCountText(level), options_.decimalSeparator);
        if (!reading.count) {
            tooLarge.push_back(level);
        }
    }
    if (!tooLarge.empty()) {
        // Nothing is drawn: the list and the file keep the previous spellbook, and the fields
        // show each number as read, so the user sees what was taken from the typed text.
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            window_.ReplaceCountText(level, readings[static_cast<std::size_t>(level - 1)].read);
        }
        return {GenerateReport::Outcome::CountTooLarge, TooLargeMessage(tooLarge)};
    }
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        window_.ReplaceCountText(
            level, std::to_string(*readings[static_cast<std::size_t>(level - 1)].count));
    }

    window_.ClearList();
    int spells = 0;
    const BookStates states = window_.ReadBookStates();
    if (const auto selection = BookSelectionFor(states.tome, states.sam)) {
        std::array<int, kLevels> counts{};
        std::vector<ChosenFlags> flags;
        flags.reserve(kLevels);
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            const std::size_t index = static_cast<std::size_t>(level - 1);
            const int size = LevelSize(*selection, level);
            counts[index] = *readings[index].count;
            if (counts[index] > size) {
                counts[index] = size;
                window_.ReplaceCountText(level, std::to_string(size));
            }
            flags.emplace_back(*selection, level);
        }
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            const std::size_t index = static_cast<std::size_t>(level - 1);
            Draw(random, counts[index], flags[index]);
            spells += counts[index];
        }
        for (int level = kFirstLevel; level <= kLastLevel; ++level) {
            const ChosenFlags& chosen = flags[static_cast<std::size_t>(level - 1)];
            EmitLine(window_, file_, LevelHeader(level));
            for (int position = 1; position <= chosen.Size(); ++position) {
                if (chosen.IsChosen(position)) {
                    EmitLine(window_, file_, SpellName(*selection, level, position));
                }
            }
        }
    }

    const FileOutcome saved = file_.Save();
    if (!saved.saved) {
        return {GenerateReport::Outcome::NotSaved,
                "The spellbook was not saved to " + saved.path.string() + ": " + saved.reason + ".",
                spells};
    }
    return {GenerateReport::Outcome::Saved, {}, spells};
}

}  // namespace vellomir
