#pragma once

#include <QByteArray>
#include <QString>

namespace orvan::test {

// A PBX line laid out as the exchange sends it, 64 bytes with the values at their fixed places:
//  " dd.mm.yy hh:mm hh:mm:ss  n <number, 20 right-aligned> <units, 5> <eur,4>,cc\r\n"
// Every value is given as text, so that a test can put anything in any field; the amount as
// "1,44". A text longer than its field runs into the next one, as on a bad line.
inline QByteArray pbxLine(const QString& date, const QString& time, const QString& duration,
                          const QString& nst, const QString& number, const QString& units,
                          const QString& amount)
{
    QByteArray line(64, ' ');
    const auto put = [&](int position, const QString& text) {
        const QByteArray bytes = text.toLatin1();
        line.replace(position - 1, bytes.size(), bytes);
    };
    const qsizetype comma = amount.indexOf(u',');
    put(2, date);
    put(11, time);
    put(17, duration);
    put(27, nst);
    put(29, number.rightJustified(20));
    put(50, units.rightJustified(5));
    put(56, amount.left(comma).rightJustified(4));
    put(60, QStringLiteral(","));
    put(61, amount.mid(comma + 1));
    put(63, QStringLiteral("\r\n"));
    return line.left(64);
}

// The n-th of a run of good lines (n from 0): distinct numbers, so that order and duplicates
// show.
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

// The i-th of the stand-in exchange's series (i from 0): December 2026, a minute apart, the
// number carries i, 12 cents a unit.
inline QByteArray syntheticPbxLine(int i)
{
    const int minute = i % 1440;
    const int units = 1 + i % 97;
    const int amount = units * 12; // hundredths
    return pbxLine(
        QStringLiteral("%1.12.26").arg(1 + (i / 1440) % 28, 2, 10, QLatin1Char('0')),
        QStringLiteral("%1:%2")
            .arg(minute / 60, 2, 10, QLatin1Char('0'))
            .arg(minute % 60, 2, 10, QLatin1Char('0')),
        QStringLiteral("00:%1:%2")
            .arg(i % 60, 2, 10, QLatin1Char('0'))
            .arg((i * 7) % 60, 2, 10, QLatin1Char('0')),
        QString::number(1 + i % 8), QStringLiteral("0301%1").arg(i, 7, 10, QLatin1Char('0')),
        QString::number(units),
        QStringLiteral("%1,%2").arg(amount / 100).arg(amount % 100, 2, 10, QLatin1Char('0')));
}

} // namespace orvan::test
