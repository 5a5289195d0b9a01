/*
 * Builds the texts for one report: a summary of the spell count, extended when saving failed, and
 * an announcement that adds any lowered counts as a second sentence.
 */
#include "app/accessibility/SpokenOutcome.h"

#include <QStringList>

#include "app/accessibility/SpokenSentences.h"
#include "generate/LevelName.h"

namespace vellomir {

std::optional<SpokenOutcome> SpokenOutcomeOf(const GenerateReport& report) {
    if (report.outcome == GenerateReport::Outcome::CountTooLarge) {
        return std::nullopt;
    }
    QString summary = report.spells == 1
                          ? QStringLiteral("Spellbook: 1 spell")
                          : QStringLiteral("Spellbook: %1 spells").arg(report.spells);
    if (report.outcome == GenerateReport::Outcome::NotSaved) {
        summary += QStringLiteral(", not saved");
    }
    // With nothing lowered, both texts are the same and get no full stop.
    if (report.lowered.empty()) {
        return SpokenOutcome{summary, summary};
    }
    // "Lowered: 1st Level to 45, 3rd Level to 36"
    QStringList lowered;
    for (const LoweredCount& count : report.lowered) {
        lowered << QStringLiteral("%1 to %2")
                       .arg(QString::fromStdString(LevelCaption(count.level)))
                       .arg(count.count);
    }
    // For example, "Spellbook: 3 spells" is announced as "Spellbook: 3 spells. Lowered: 1st Level
    // to 45."
    return SpokenOutcome{
        summary, SpokenSentences({summary, "Lowered: " + lowered.join(QStringLiteral(", "))})};
}

}  // namespace vellomir
