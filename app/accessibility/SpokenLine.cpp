/*
 * Compares a line with each level's header and, on an exact match, returns the header without its
 * outer dashes and spaces.
 */
#include "app/accessibility/SpokenLine.h"

#include "catalogue/SpellLevel.h"
#include "generate/LevelName.h"

namespace vellomir {

QString SpokenNameOfLine(const QString& line) {
    for (const int level : kLevels) {
        const std::string_view header = LevelHeader(level);
        if (line == QLatin1StringView(header.data(), static_cast<qsizetype>(header.size()))) {
            QString name = line;
            // Only the ends are stripped, so a hyphen inside a name would stay.
            while (name.startsWith('-')) {
                name.remove(0, 1);
            }
            while (name.endsWith('-')) {
                name.chop(1);
            }
            return name.trimmed();
        }
    }
    return {};
}

}  // namespace vellomir
