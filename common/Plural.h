#pragma once

#include <QString>

#include <cstdint>

namespace orvan::common {

// The form of a word, or of a whole text, for a count: one for exactly 1, many for any other
// count (0, 2, -1). A text with the count in it takes it as "%1" in both forms:
// plural(n, "%1 Zeile fehlt", "%1 Zeilen fehlen").arg(n).
inline QString plural(std::int64_t n, const QString& one, const QString& many)
{
    return n == 1 ? one : many;
}

// A count with its noun in the right number: "1 Verbindung", "0 Verbindungen", "3 Seiten".
inline QString counted(std::int64_t n, const QString& one, const QString& many)
{
    return QString::number(n) + u' ' + plural(n, one, many);
}

inline QString verbindungen(std::int64_t n)
{
    return counted(n, QStringLiteral("Verbindung"), QStringLiteral("Verbindungen"));
}

} // namespace orvan::common
