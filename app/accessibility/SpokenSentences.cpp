/*
 * Trims each text, skips the blank ones and joins the rest with single spaces: "Spellbook: 1
 * spell", " " and "Done!" give "Spellbook: 1 spell. Done!"
 */
#include "app/accessibility/SpokenSentences.h"

namespace vellomir {

QString SpokenSentences(const QStringList& texts) {
    QStringList sentences;
    for (const QString& text : texts) {
        QString sentence = text.trimmed();
        if (sentence.isEmpty()) {
            continue;
        }
        if (!sentence.endsWith('.') && !sentence.endsWith('!') && !sentence.endsWith('?')) {
            sentence += '.';
        }
        sentences << sentence;
    }
    return sentences.join(' ');
}

}  // namespace vellomir
