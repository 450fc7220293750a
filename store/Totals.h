#pragma once

#include "store/Convert.h"

#include <QString>

#include <cstdint>

namespace orvan::store {

// Sums over calls with checked arithmetic: a sum that would leave the 64-bit range is marked
// as overflowed and stops there; it is never wrapped round into a wrong figure.
struct CallTotals
{
    std::int64_t count = 0;
    std::int64_t seconds = 0; // sum of the durations
    std::int64_t units = 0;
    std::int64_t amount = 0; // ten-thousandths
    enum Overflow : std::uint8_t {
        CountOverflow = 1,
        SecondsOverflow = 2,
        UnitsOverflow = 4,
        AmountOverflow = 8
    };
    std::uint8_t overflow = 0;

    void addCall(std::int64_t callSeconds, std::int64_t callUnits, convert::Amount callAmount)
    {
        add(count, 1, CountOverflow);
        add(seconds, callSeconds, SecondsOverflow);
        add(units, callUnits, UnitsOverflow);
        add(amount, callAmount, AmountOverflow);
    }
    void add(const CallTotals& more)
    {
        overflow |= more.overflow;
        add(count, more.count, CountOverflow);
        add(seconds, more.seconds, SecondsOverflow);
        add(units, more.units, UnitsOverflow);
        add(amount, more.amount, AmountOverflow);
    }
    bool overflowed() const { return overflow != 0; }

    // The figures as shown; an overflowed sum shows as "Überlauf".
    QString countText() const { return text(CountOverflow, convert::formatGrouped(count)); }
    QString unitsText() const { return text(UnitsOverflow, convert::formatGrouped(units)); }
    QString amountText() const
    {
        return text(AmountOverflow, convert::formatGroupedAmount(amount));
    }

private:
    void add(std::int64_t& sum, std::int64_t value, std::uint8_t bit)
    {
        if (overflow & bit)
            return;
        if (__builtin_add_overflow(sum, value, &sum))
            overflow |= bit;
    }
    QString text(std::uint8_t bit, const QString& figure) const
    {
        return overflow & bit ? QStringLiteral("Überlauf") : figure;
    }
};

// "h:mm:ss", hours as many digits as they need, at least two ("00:03:20", "1234:05:00").
QString formatTotalDuration(std::int64_t seconds);

// Where a line of totals reads otherwise than the call list's: without the duration, with
// another noun counted, with the currency after the amount.
struct TotalsWording
{
    bool duration = true;
    QString one = QStringLiteral("Verbindung");
    QString many = QStringLiteral("Verbindungen");
    QString currency; // " €"

    TotalsWording& withoutDuration()
    {
        duration = false;
        return *this;
    }
    TotalsWording& counting(const QString& singular, const QString& plural)
    {
        one = singular;
        many = plural;
        return *this;
    }
    TotalsWording& inCurrency(const QString& suffix)
    {
        currency = suffix;
        return *this;
    }
};

// "3 Verbindungen, Dauer 00:10:40, 24 Einheiten, Betrag 2,88": the line below the call list
// and, worded otherwise, every other line of totals; a sum that overflowed shows as
// "Überlauf", never as a wrong figure.
QString totalsText(const CallTotals& totals, const TotalsWording& wording = {});

} // namespace orvan::store
