/*
 * Scans a text from its start and turns the first invisible formatting character into an error.
 */
#include "store/VisibleText.h"

namespace orvan::store {

bool isInvisibleFormat(char16_t c)
{
    // All of these are single UTF-16 units, so no surrogate pair needs decoding.
    return (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

Status checkVisibleText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (const char16_t c = text[i].unicode(); isInvisibleFormat(c))
            return Error{QStringLiteral("das unsichtbare Formatzeichen U+%1 an Stelle %2")
                             .arg(QString::number(unsigned(c), 16).toUpper())
                             .arg(i + 1)};
    return {};
}

} // namespace orvan::store
