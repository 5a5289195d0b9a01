// Joins short texts into one text that a screen reader speaks as separate sentences, with a
// pause after each: a full stop ends every text that has no closing mark of its own.
#pragma once

#include <QString>
#include <QStringList>

namespace vellomir {

// Empty texts are left out.
QString SpokenSentences(const QStringList& texts);

}  // namespace vellomir
