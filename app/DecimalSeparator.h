// The decimal separator of a locale as the one ASCII character the count texts use. Falls back
// to the period for a locale whose separator is not plain ASCII punctuation.
#pragma once

class QLocale;

namespace vellomir {

char DecimalSeparatorOf(const QLocale& locale);

}  // namespace vellomir
