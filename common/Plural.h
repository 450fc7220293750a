#pragma once

#include <QString>

#include <cstdint>

namespace orvan::common {

// A count with its noun in the right number: "1 Verbindung", "0 Verbindungen", "3 Seiten".
inline QString counted(std::int64_t n, const QString& one, const QString& many)
{
    return QString::number(n) + u' ' + (n == 1 ? one : many);
}

inline QString verbindungen(std::int64_t n)
{
    return counted(n, QStringLiteral("Verbindung"), QStringLiteral("Verbindungen"));
}

} // namespace orvan::common
