// What a screen reader is told of one Generate: the summary that the list and the button keep as
// their description ("Spellbook: 3 spells", "..., not saved" when the file was not written), and
// the announcement made at once, which adds the counts lowered to what the books hold. Texts
// only: the main window sets and sends them.
#pragma once

#include <QString>

#include <optional>

#include "generate/GenerateReport.h"

namespace vellomir {

struct SpokenOutcome {
    QString description;
    QString announcement;
};

// None for a Generate that drew nothing (a count too large): the previous book still stands.
std::optional<SpokenOutcome> SpokenOutcomeOf(const GenerateReport& report);

}  // namespace vellomir
