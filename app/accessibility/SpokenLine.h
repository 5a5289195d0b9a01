// The name a screen reader speaks for a line of the spellbook list: a level header without the
// dashes around it ("First Level Spells"), which speech would read out one by one; nothing for a
// spell name, which is spoken as it stands. The list shows and the file holds every line as is.
#pragma once

#include <QString>

namespace vellomir {

// Empty when the line is spoken as shown.
QString SpokenNameOfLine(const QString& line);

}  // namespace vellomir
