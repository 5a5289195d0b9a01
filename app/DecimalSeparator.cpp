#include "app/DecimalSeparator.h"

#include <QLocale>
#include <QString>

namespace vellomir {

char DecimalSeparatorOf(const QLocale& locale) {
    const QString separator = locale.decimalPoint();
    if (separator.size() != 1) {
        return '.';
    }
    const char16_t c = separator.front().unicode();
    // Anything the number text itself uses would make the text ambiguous.
    const bool usable =
        c > 0x20 && c < 0x7F && QChar(c).isPunct() && c != u'-' && c != u'+' && c != u'&';
    return usable ? static_cast<char>(c) : '.';
}

}  // namespace vellomir
