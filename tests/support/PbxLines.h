#pragma once

#include <QByteArray>
#include <QString>

namespace orvan::test {

// A PBX line laid out as the exchange sends it, 64 bytes at the fixed positions:
//  " dd.mm.yy hh:mm hh:mm:ss  n <number, 20 right-aligned> <units, 5> <eur,4>,cc\r\n"
inline QByteArray pbxLine(const QString& date, const QString& time, const QString& duration,
                          int extension, const QString& number, int units, const QString& euros,
                          const QString& cents)
{
    const QString text = u' ' + date + u' ' + time + u' ' + duration + u"  " +
                         QString::number(extension) + u' ' + number.rightJustified(20, u' ') +
                         u' ' + QString::number(units).rightJustified(5, u' ') + u' ' +
                         euros.rightJustified(4, u' ') + u',' + cents + u"\r\n";
    return text.toLatin1();
}

// The i-th of a series of distinct, valid lines (i from 0): the number carries i.
inline QByteArray syntheticPbxLine(int i)
{
    const int minute = i % 1440;
    const int units = 1 + i % 97;
    const int amount = units * 12; // hundredths
    return pbxLine(QStringLiteral("%1.12.26").arg(1 + (i / 1440) % 28, 2, 10, QLatin1Char('0')),
                   QStringLiteral("%1:%2")
                       .arg(minute / 60, 2, 10, QLatin1Char('0'))
                       .arg(minute % 60, 2, 10, QLatin1Char('0')),
                   QStringLiteral("00:%1:%2")
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg((i * 7) % 60, 2, 10, QLatin1Char('0')),
                   1 + i % 8, QStringLiteral("0301%1").arg(i, 7, 10, QLatin1Char('0')), units,
                   QString::number(amount / 100),
                   QStringLiteral("%1").arg(amount % 100, 2, 10, QLatin1Char('0')));
}

} // namespace orvan::test
