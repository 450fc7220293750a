#pragma once

#include "common/Result.h"
#include "store/Call.h"
#include "store/Convert.h"
#include "store/ImportRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Charges for calls the exchange sends without an amount: a table of number prefixes, each with
// a price per charged unit, the unit's length, the first unit's length and a price per
// connection. Kept in the database beside the calls, so that every PC and the command line
// charge alike; the take-over computes a call's units and amount from it and marks the call.
namespace orvan::store {

class DataControl;

inline const QString kTariffTable = QStringLiteral("Tarife");
// Which stored calls got their amount from the table: by digest of the stored call, with its
// date and extension, so that a report finds its computed calls without digesting every row.
inline const QString kComputedChargeTable = QStringLiteral("Tarifberechnet");

// Prices are whole hundred-millionths of a euro, so that a price per second (0,9 ct a minute is
// 0,00015 € a second) is exact; an amount is rounded to ten-thousandths once, at the end.
using Price = std::int64_t;
constexpr Price kPriceScale = 100000000;
constexpr int kPriceDecimals = 8;
constexpr Price kMaxPrice = 1000 * kPriceScale;
constexpr int kMaxUnitSeconds = 3600;

struct Tariff
{
    QString prefix;            // dial characters; empty: every number
    Price price = 0;           // per charged unit
    int unitSeconds = 60;      // Takt
    int firstUnitSeconds = 60; // Erster Takt
    Price connection = 0;      // Grundpreis, once per call
    bool operator==(const Tariff&) const = default;
};

struct Charge
{
    std::int64_t units = 0;
    convert::Amount amount = 0;
    bool operator==(const Charge&) const = default;
};

// The units and amount of a call of seconds under tariff: the first unit's length counts in
// units of the unit's length (60/1: a call of 10 s is 60 units), each further unit started
// counts whole; a call of 0 seconds has no unit but the price per connection. The amount is
// units times price plus the price per connection, rounded half up to ten-thousandths.
Charge chargeFor(const Tariff& tariff, std::int64_t seconds);

class TariffTable
{
public:
    // Adds a tariff, or replaces the one with the same prefix; refuses a prefix that is not
    // dial characters (blanks, '/' and '-' are dropped), a unit of 0 or more than an hour, a
    // price below 0 or above 1000 €.
    Status set(Tariff tariff);
    static Status check(const Tariff& tariff);
    bool remove(const QString& prefix);
    void clear() { m_tariffs.clear(); }

    // The tariff of the longest prefix the number starts with, or nullptr.
    const Tariff* match(QStringView number) const;

    // In order of their prefixes.
    const std::vector<Tariff>& tariffs() const { return m_tariffs; }
    bool empty() const { return m_tariffs.empty(); }
    int size() const { return int(m_tariffs.size()); }
    bool operator==(const TariffTable&) const = default;

private:
    std::vector<Tariff> m_tariffs;
};

// "0,12" in hundred-millionths; up to eight decimals, a decimal comma, no sign.
Result<Price> parsePrice(const QString& text);
// At least two decimals, more where the price has them: "0,12", "0,00015".
QString formatPrice(Price price);

// The table as CSV: UTF-8, ';' between fields, the header "Vorwahl;Preis;Takt;Erster
// Takt;Grundpreis".
QByteArray tariffCsv(const TariffTable& table);
// Reads such a file, or one with the header "Vorwahl;Preis;Takt" only (the first unit is then
// as long as the others, no price per connection). A byte order mark, CR LF and quoted fields
// are fine; text that is not UTF-8 is read as Latin-1, since only its digits count. All or
// nothing: a bad line is an error that names it; a prefix given twice is refused.
Result<TariffTable> parseTariffCsv(const QByteArray& text);

// What the database holds; without the table, nothing.
Result<TariffTable> readTariffs(DataControl& data);
Result<TariffTable> readTariffs(const QString& databasePath);
// Replaces the table, in one transaction; in a file the table is made when missing.
Status writeTariffs(DataControl& data, const TariffTable& table);

// The calls of one take-over whose amount was computed, recorded with the calls.
class ComputedCharges
{
public:
    void add(const CallRecord& call);
    bool empty() const { return m_marks.empty(); }
    // Inside the caller's transaction.
    Status save(DataControl& data);

private:
    struct Mark
    {
        CallDigest digest;
        QDate datum;
        int nst = 0;
    };
    // One a call, in the order they came; save counts equal ones together. A million calls of
    // one take-over are gathered faster so than in a tree.
    std::vector<Mark> m_marks;
};

// How many calls of each day and extension got their amount from the table.
struct ComputedDay
{
    QDate datum;
    int nst = 0;
    std::int64_t count = 0;
};
Result<std::vector<ComputedDay>> readComputedDays(const QString& databasePath);
// Deletes the marks of calls dated before cutoff, inside the caller's transaction: they go
// with the calls the retention period deletes.
Status deleteComputedChargesBefore(DataControl& data, const QDate& cutoff);

// The note a report or statement prints when count of its amounts were computed.
QString computedChargesNote(std::int64_t count);

} // namespace orvan::store
