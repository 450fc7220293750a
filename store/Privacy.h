#pragma once

#include "common/Result.h"
#include "store/Call.h"
#include "store/CallStore.h"
#include "store/ImportRecord.h"
#include "store/Names.h"
#include "store/Totals.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

// Private calls and protected numbers. What they are is kept in the database beside the calls,
// so that every PC and the command line follow the same rules:
// - a call the user marks private, known by the digest of its values (a rowid is no stable key:
//   VACUUM may renumber the call table), counted as a multiset, with its date;
// - a phone-book entry marked private: every call to a number it names is private;
// - a prefix the exchange passes through when a private call is dialled (a setting);
// - numbers or prefixes whose calls are stored with the number shortened (works council,
//   counselling): the full number never reaches the database.
namespace orvan::store {

class DataControl;

inline const QString kPrivateMarkTable = QStringLiteral("Privatmarken");
inline const QString kPrivateNumberTable = QStringLiteral("Privatnummern");
inline const QString kProtectedNumberTable = QStringLiteral("Geschützte_Rufnummern");
inline const QString kSettingTable = QStringLiteral("Einstellungen");
// The setting that holds the private-call prefix.
inline const QString kPrivatePrefixSetting = QStringLiteral("Privatvorwahl");

// At least this many last digits are hidden of a private call's or a protected number, whatever
// the setting "Zielnummern kürzen" says.
constexpr int kMinHiddenDigits = 3;
inline int hiddenDigits(int shortenDigits)
{
    return shortenDigits > kMinHiddenDigits ? shortenDigits : kMinHiddenDigits;
}
// A call's number as every list, export and report shows it.
QString shownNumber(const QString& number, int shortenDigits, bool isPrivate);
// What a printout notes when it holds private calls.
QString privateNote(int shortenDigits);

// The stable identity of a stored call: its date and the digest of its seven values. A call
// read back from the database has the same identity as the call that was stored.
struct CallIdentity
{
    std::optional<QDate> datum;
    CallDigest digest;
};
CallIdentity callIdentity(const CallRecord& call);
CallIdentity callIdentity(const CallStore& calls, const CallStore::Row& row);

// The protected numbers and prefixes, sorted.
class ProtectedNumbers
{
public:
    ProtectedNumbers() = default;
    explicit ProtectedNumbers(QStringList numbers);
    const QStringList& numbers() const { return m_numbers; }
    bool empty() const { return m_numbers.isEmpty(); }
    // Whether number is one of them or starts with one.
    bool matches(QStringView number) const;
    // The number as it may be stored: shortened (at least kMinHiddenDigits) when protected.
    QString stored(const QString& number, int shortenDigits) const;

private:
    QStringList m_numbers;
};

Result<ProtectedNumbers> readProtectedNumbers(DataControl& data);
// Adds or removes one number or prefix (blanks, '/' and '-' dropped; one to 20 digits, * and #).
// Gives whether the list changed.
Result<bool> addProtectedNumber(DataControl& data, const QString& number);
Result<bool> removeProtectedNumber(DataControl& data, const QString& number);

// A setting of the database; an empty text when it is not set.
Result<QString> readSetting(DataControl& data, const QString& name);
// An empty value removes the setting.
Status writeSetting(DataControl& data, const QString& name, const QString& value);
// The private-call prefix: digits, * and #, or empty for none.
Status checkPrivatePrefix(const QString& prefix);

// Everything that makes a call private.
struct PrivacyRules
{
    QString privatePrefix;
    PhoneBook phoneBook; // with its private entries
    ProtectedNumbers protectedNumbers;
    // Marked calls: how many calls of each identity, and the dates they fall on.
    std::map<CallDigest, std::int64_t> marks;
    std::set<QDate> markedDates;

    // Whether a call to number is private by the prefix or the phone book.
    bool privateNumber(QStringView number) const;
};

Result<PrivacyRules> readPrivacyRules(DataControl& data);

// Marks the private rows of calls (CallStore::isPrivate). A marked identity marks as many of
// its calls, in store order.
void markPrivateRows(const PrivacyRules& rules, CallStore& calls);
// Reads the rules of data's database and marks the rows of calls read from it. Rules that
// cannot be read mark every row private, and the error says so.
Status markPrivateRows(DataControl& data, CallStore& calls);

// Marks calls private (or takes the mark off) in one transaction; gives how many marks changed.
// A call private by its number or prefix stays private.
// The change log records it, with the calls' sums when given.
Result<std::int64_t> setPrivateMarks(DataControl& data, const std::vector<CallIdentity>& calls,
                                     bool markPrivate, CallTotals sums = {});
// Inside the open transaction that deletes the calls before cutoff: their marks go with them,
// so that nothing is kept of a deleted call.
Status deletePrivateMarksBefore(DataControl& data, const QDate& cutoff);
// Inside an open transaction of a take-over: adds marks for calls just stored.
Status addPrivateMarks(DataControl& data, const std::vector<CallIdentity>& calls);

// The monthly statement of private calls: one line per extension.
struct PrivateStatementLine
{
    int extension = 0;
    QString name;
    CallTotals totals;
};
// The private calls of calls (marked rows) between from and to (inclusive), per extension.
std::vector<PrivateStatementLine> privateStatement(const CallStore& calls, QDate from, QDate to,
                                                   const ExtensionNames& names);

} // namespace orvan::store
