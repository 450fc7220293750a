#pragma once

#include "common/Result.h"

#include <QStringView>

// The one rule for invisible formatting characters in a text that enters the program (exchange
// lines, old databases, names, the phone book): the bidirectional controls U+202A to U+202E and
// U+2066 to U+2069, the zero-width characters U+200B to U+200F and the byte-order mark U+FEFF
// make a text show other than it is, or hide a difference between two texts. Such a text is
// refused whole, never stored with them or with them dropped.
namespace orvan::store {

bool isInvisibleFormat(char16_t c);

// Refuses a text that holds one. The error names the first such character by its code and its
// place, counted from 1 ("das unsichtbare Formatzeichen U+202E an Stelle 4"), and never shows
// the character or the text itself.
Status checkVisibleText(QStringView text);

} // namespace orvan::store
