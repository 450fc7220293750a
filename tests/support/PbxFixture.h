#pragma once

#include "store/CallTable.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace orvan::test {

// One 64-byte PBX line with the values at their fixed places; amount as "1,44".
inline QByteArray pbxLine(const QString& date, const QString& time, const QString& duration,
                          const QString& nst, const QString& number, const QString& units,
                          const QString& amount)
{
    QByteArray line(64, ' ');
    const auto put = [&](int position, const QString& text) {
        const QByteArray bytes = text.toLatin1();
        line.replace(position - 1, bytes.size(), bytes);
    };
    put(2, date);
    put(11, time);
    put(17, duration);
    put(27, nst);
    put(29, number.rightJustified(20));
    put(50, units.rightJustified(5));
    const qsizetype comma = amount.indexOf(u',');
    put(56, amount.left(comma).rightJustified(4));
    put(60, QStringLiteral("."));
    put(61, amount.mid(comma + 1));
    return line;
}

// The n-th of a run of good lines: distinct numbers, so that order and duplicates show.
inline QByteArray goodLine(int n)
{
    return pbxLine(QStringLiteral("24.12.97"), QStringLiteral("08:15"), QStringLiteral("00:03:20"),
                   QString::number(1 + n % 8), QStringLiteral("089%1").arg(n, 7, 10, QChar(u'0')),
                   QString::number(n % 500),
                   QStringLiteral("%1,%2").arg(n % 100).arg(n % 100, 2, 10, QChar(u'0')));
}

inline QByteArray goodLines(int count)
{
    QByteArray bytes;
    for (int n = 0; n < count; ++n)
        bytes += goodLine(n);
    return bytes;
}

} // namespace orvan::test
