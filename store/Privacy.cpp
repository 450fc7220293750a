/*
 * Decides which calls are private or have a protected number, and keeps the protected numbers, the
 * settings and the private marks in tables of the open database. readPrivacyRules gathers the
 * rules, markPrivateRows sets the private flag on the rows of a loaded CallStore, and
 * privateStatement then sums the rows flagged so. A mark finds its call by a digest of the call's
 * fields and counts identical calls, so a call must give the same digest when it is marked and
 * when it is loaded. Changes by the setters go through written(), in one transaction with their
 * change log entry; addPrivateMarks and deletePrivateMarksBefore begin no transaction and log
 * nothing, which leaves both to their caller.
 */
#include "store/Privacy.h"

#include "common/Plural.h"
#include "store/ChangeLog.h"
#include "store/DataControl.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/postgres/ServerDatabase.h"

#include <QFile>

#include <algorithm>

namespace orvan::store {

namespace {

using Rows = std::vector<std::vector<QString>>;

// The rows of a query; a file without the table has none.
Result<Rows> query(DataControl& data, const QString& table, std::string_view text,
                   const Values& values = {})
{
    Database* db = data.database();
    if (!db)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    // Asked before the query because the SELECT itself would fail on a missing table, while
    // callers want that case to read as no rows.
    auto has = db->hasTable(table);
    if (!has)
        return Error{has.error()};
    Rows rows;
    if (!*has)
        return rows;
    auto result = db->query(text, values);
    if (!result)
        return Error{result.error()};
    // Cells keep the column order of the SELECT; callers pick them by position, so a changed
    // column list must be followed there.
    for (const ResultRow& row : *result) {
        std::vector<QString> cells;
        for (int c = 0; c < row.size(); ++c)
            cells.push_back(row.text(c));
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Statements run in one write.
class Write
{
public:
    // The database must be open: the pointer is dereferenced without a test, which written() has
    // made sure of beforehand.
    explicit Write(DataControl& data) : m_db(*data.database()) {}

    Status run(std::string_view text, const Values& values)
    {
        auto changed = m_db.run(text, values);
        if (!changed)
            return Error{changed.error()};
        // Holds the row count of the latest successful statement only, not a sum, so changed() has
        // to be read before the next run().
        m_changed = *changed;
        return {};
    }
    std::int64_t changed() const { return m_changed; }

private:
    Database& m_db;
    std::int64_t m_changed = 0;
};

// Stops at the first table that cannot be made. Needs an open database, as Write does.
Status createTables(DataControl& data, std::initializer_list<QString> names)
{
    for (const QString& name : names)
        if (Status s = data.database()->ensureTable(name); !s)
            return s;
    return {};
}

// A write of its own, in one transaction: all or nothing.
template <typename Fill>
Status written(DataControl& data, std::initializer_list<QString> tables, const QString& what,
               Fill fill)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the reason is left as
    // it is.
    const auto failed = [&](const QString& reason) {
        return Error{QStringLiteral("%1 können nicht gespeichert werden: %2").arg(what, reason)};
    };
    if (!data.isOpen())
        return failed(QStringLiteral("Es ist keine Datenbank geöffnet."));
    // Only a file has a connection and file permissions to ask, so server() is tested first here
    // and in the next check; for a server database ReadOnly alone decides.
    if (data.ReadOnly || (!data.server() && data.connection().isReadOnly()))
        return failed(QStringLiteral("Die Datenbank ist schreibgeschützt."));
    if (!data.server() && !(QFile::permissions(data.DatabaseName) & QFile::WriteOwner))
        return failed(QStringLiteral("Die Datenbank ist schreibgeschützt."));
    if (Status s = data.BeginTrans(); !s)
        return failed(s.error());
    // Made inside the transaction, so that a failure later on takes a newly made table back along
    // with the rows.
    if (Status s = createTables(data, tables); !s) {
        data.Rollback();
        return failed(s.error());
    }
    Write write(data);
    // The fill step reports failure by its Status alone: any error rolls everything back, while
    // success commits even when no row was changed.
    if (Status s = fill(write); !s) {
        data.Rollback();
        return failed(s.error());
    }
    if (Status s = data.CommitTrans(); !s)
        return failed(s.error());
    return {};
}

// An empty text stands for a missing date, both in the digest and in the column "Datum" of the
// marks; the two uses rely on the same form.
QString isoDate(const std::optional<QDate>& date)
{
    return date ? convert::isoDate(*date) : QString();
}

// Brings a number into the form the phone book uses, so that one typed with blanks, '/' or '-' is
// stored, found and removed as the same entry.
Result<QString> cleanProtected(const QString& number)
{
    auto clean = PhoneBook::cleanNumber(number);
    if (!clean)
        return Error{clean.error()};
    return std::move(clean).value();
}

bool startsWithAny(const QStringList& prefixes, QStringView number)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& p) { return number.startsWith(p); });
}

} // namespace

// With shortenDigits 0 an ordinary number is shown whole; a private one takes its count from
// hiddenDigits() instead.
QString shownNumber(const QString& number, int shortenDigits, bool isPrivate)
{
    return shortenNumber(number, isPrivate ? hiddenDigits(shortenDigits) : shortenDigits);
}

QString privateNote(int shortenDigits)
{
    return QStringLiteral("Die Rufnummern von Privatgesprächen sind gekürzt: die letzten %1 "
                          "Ziffern sind durch x ersetzt.")
        .arg(hiddenDigits(shortenDigits));
}

namespace {

// Both callIdentity overloads end here, so that a mark made from a CallRecord is found again for
// the same call in a CallStore. The digests are stored in the database: changing the text form or
// the order of the fields would leave existing marks without their calls.
CallIdentity identityOf(std::optional<QDate> datum, QStringView uhrzeit, QStringView dauer,
                        std::optional<std::int16_t> nst, QStringView rufnummer,
                        std::optional<std::int16_t> einheiten,
                        std::optional<convert::Amount> betrag)
{
    // A missing value becomes an empty text and 0 becomes "0", so a call without units and one
    // with 0 units are different texts to the digest.
    const auto number = [](const auto& v) { return v ? QString::number(*v) : QString(); };
    const CallTexts texts{isoDate(datum),       uhrzeit.toString(), dauer.toString(), number(nst),
                          rufnummer.toString(), number(einheiten),  number(betrag)};
    // One digester per thread, reused from call to call, so that threads share no state and a long
    // list does not construct one for each row.
    thread_local CallDigester digester;
    return {datum, digester.digest(texts)};
}

} // namespace

CallIdentity callIdentity(const CallRecord& call)
{
    return identityOf(call.datum, call.uhrzeit, call.dauer, call.nst, call.rufnummer,
                      call.einheiten, call.betrag);
}

// A row holds plain values even where a column is empty, so isNull() decides what is passed on as
// missing; without that an empty field would be digested as a number and differ from the
// CallRecord's.
CallIdentity callIdentity(const CallStore& calls, const CallStore::Row& row)
{
    const auto present = [&](CallColumn c) { return !CallStore::isNull(row, c); };
    return identityOf(
        present(Datum) ? std::optional(QDate::fromJulianDay(row.julianDay)) : std::nullopt,
        calls.text(row, CallStore::UhrzeitText), calls.text(row, CallStore::DauerText),
        present(Nst) ? std::optional(row.nst) : std::nullopt,
        calls.text(row, CallStore::RufnummerText),
        present(Einheiten) ? std::optional(row.units) : std::nullopt,
        present(Betrag) ? std::optional(row.amount) : std::nullopt);
}

ProtectedNumbers::ProtectedNumbers(QStringList numbers) : m_numbers(std::move(numbers))
{
    m_numbers.sort();
    m_numbers.removeDuplicates();
}

bool ProtectedNumbers::matches(QStringView number) const
{
    return startsWithAny(m_numbers, number);
}

// A number that matches no protected entry comes back unchanged, whatever shortenDigits is.
// Matching is by beginning: the entry "0891" also covers "0891234".
QString ProtectedNumbers::stored(const QString& number, int shortenDigits) const
{
    return matches(number) ? shortenNumber(number, hiddenDigits(shortenDigits)) : number;
}

Result<ProtectedNumbers> readProtectedNumbers(DataControl& data)
{
    auto rows = query(data, kProtectedNumberTable,
                      "SELECT \"Rufnummer\" FROM \"Geschützte_Rufnummern\" ORDER BY \"Rufnummer\"");
    if (!rows)
        return Error{
            QStringLiteral("Die geschützten Rufnummern sind nicht lesbar: %1").arg(rows.error())};
    QStringList numbers;
    for (const auto& row : *rows)
        numbers << row.at(0);
    return ProtectedNumbers(numbers);
}

namespace {

// Adds or removes one number and tells whether the table changed. Adding a number already there or
// removing an unknown one succeeds with false and leaves no entry in the change log.
Result<bool> changeProtected(DataControl& data, const QString& number, bool add)
{
    auto clean = cleanProtected(number);
    if (!clean)
        return Error{clean.error()};
    bool changed = false;
    const Status s = written(
        data, {kProtectedNumberTable}, QStringLiteral("Die geschützten Rufnummern"),
        [&](Write& w) -> Status {
            const Status done =
                add ? w.run("INSERT INTO \"Geschützte_Rufnummern\" (\"Rufnummer\") VALUES ($1) "
                            "ON CONFLICT DO NOTHING",
                            {*clean})
                    : w.run("DELETE FROM \"Geschützte_Rufnummern\" WHERE \"Rufnummer\" = $1",
                            {*clean});
            // Read before appendChange, and handed out by reference because written() returns only
            // a Status; it counts only once the commit has succeeded.
            changed = w.changed() > 0;
            if (!done || !changed)
                return done;
            return appendChange(
                data, {QStringLiteral("Geschützte Rufnummern"),
                       (add ? QStringLiteral("hinzugefügt: %1") : QStringLiteral("entfernt: %1"))
                           .arg(*clean),
                       {}});
        });
    if (!s)
        return Error{s.error()};
    return changed;
}

} // namespace

Result<bool> addProtectedNumber(DataControl& data, const QString& number)
{
    return changeProtected(data, number, true);
}

Result<bool> removeProtectedNumber(DataControl& data, const QString& number)
{
    return changeProtected(data, number, false);
}

// Gives an empty text for a setting never written, for one that was cleared and for a database
// without the table; callers cannot tell these apart.
Result<QString> readSetting(DataControl& data, const QString& name)
{
    auto rows = query(data, kSettingTable,
                      "SELECT \"Wert\" FROM \"Einstellungen\" WHERE \"Name\" = $1", {name});
    if (!rows)
        return Error{
            QStringLiteral("Die Einstellung \"%1\" ist nicht lesbar: %2").arg(name, rows.error())};
    return rows->empty() ? QString() : rows->front().at(0);
}

Status writeSetting(DataControl& data, const QString& name, const QString& value)
{
    return written(
        data, {kSettingTable}, QStringLiteral("Die Einstellungen"), [&](Write& w) -> Status {
            // The log entry comes first but shares the transaction, so it vanishes if the
            // statement below fails. It is written even when the value is the same as before.
            if (Status s = appendChange(
                    data, {QStringLiteral("Einstellung"),
                           QStringLiteral("%1: %2").arg(
                               name, value.isEmpty() ? QStringLiteral("(keine)") : value),
                           {}});
                !s)
                return s;
            // An empty value is stored as no row, which readSetting reads back as an empty text.
            if (value.isEmpty())
                return w.run("DELETE FROM \"Einstellungen\" WHERE \"Name\" = $1", {name});
            return w.run("INSERT INTO \"Einstellungen\" (\"Name\", \"Wert\") VALUES "
                         "($1, $2) ON CONFLICT (\"Name\") DO UPDATE SET \"Wert\" = "
                         "excluded.\"Wert\"",
                         {name, value});
        });
}

// An empty prefix is valid and means that none is used. Unlike in a phone book number, blanks and
// separators are not dropped but refused: "9*" passes, "9 1" does not.
Status checkPrivatePrefix(const QString& prefix)
{
    if (prefix.isEmpty())
        return {};
    const bool dialled = prefix.size() <= 8 &&
                         std::all_of(prefix.begin(), prefix.end(),
                                     [](QChar c) { return c.isDigit() || c == u'*' || c == u'#'; });
    if (!dialled)
        return Error{QStringLiteral("Die Vorwahl für Privatgespräche \"%1\" darf nur Ziffern, * "
                                    "und # enthalten (höchstens 8 Zeichen).")
                         .arg(prefix)};
    return {};
}

bool PrivacyRules::privateNumber(QStringView number) const
{
    // The test for empty is needed because every number starts with an empty prefix, which would
    // make all calls private.
    if (!privatePrefix.isEmpty() && number.startsWith(privatePrefix))
        return true;
    // Only the longest matching entry decides. With "0891" private and "08912" not, 0891234 is not
    // private, while 0891999 is.
    const int entry = phoneBook.indexFor(number);
    return entry >= 0 && phoneBook.entries()[size_t(entry)].privat;
}

// All or nothing: if one part cannot be read the caller gets an error, never rules that lack a
// part and would let private calls pass as ordinary ones.
Result<PrivacyRules> readPrivacyRules(DataControl& data)
{
    PrivacyRules rules;
    auto prefix = readSetting(data, kPrivatePrefixSetting);
    if (!prefix)
        return Error{prefix.error()};
    rules.privatePrefix = *prefix;
    auto book = readPhoneBook(data);
    if (!book)
        return Error{book.error()};
    rules.phoneBook = std::move(book).value();
    auto protectedNumbers = readProtectedNumbers(data);
    if (!protectedNumbers)
        return Error{protectedNumbers.error()};
    rules.protectedNumbers = std::move(protectedNumbers).value();
    auto marks =
        query(data, kPrivateMarkTable,
              "SELECT \"Datum\", \"Inhalt1\", \"Inhalt2\", \"Anzahl\" FROM \"Privatmarken\"");
    if (!marks)
        return Error{QStringLiteral("Die Marken der Privatgespräche sind nicht lesbar: %1")
                         .arg(marks.error())};
    for (const auto& row : *marks) {
        // The mark of a call without a date has an empty text here, which gives an invalid QDate.
        // It is inserted too, and matches the QDate() that markPrivateRows uses for such rows.
        const QDate date = QDate::fromString(row.at(0), Qt::ISODate);
        rules.markedDates.insert(date);
        rules.marks[{row.at(1).toLongLong(), row.at(2).toLongLong()}] += row.at(3).toLongLong();
    }
    return rules;
}

// Sets the flag of every row anew, so earlier flags do not survive. Identical calls use up the
// count of their mark in row order: with a count of 2 and three identical rows, the first two
// become private and the third does not.
void markPrivateRows(const PrivacyRules& rules, CallStore& calls)
{
    // A copy, since the counts are used up below while the rules stay usable for another store.
    std::map<CallDigest, std::int64_t> left = rules.marks;
    // Spares the phone book search for each row when neither a prefix nor a private entry could
    // match.
    const bool numbers =
        !rules.privatePrefix.isEmpty() ||
        std::any_of(rules.phoneBook.entries().begin(), rules.phoneBook.entries().end(),
                    [](const PhoneBookEntry& e) { return e.privat; });
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const CallStore::Row& row = calls.row(i);
        bool isPrivate = numbers && rules.privateNumber(calls.text(row, CallStore::RufnummerText));
        // Only calls on a day with a mark need their digest.
        const QDate date =
            CallStore::isNull(row, Datum) ? QDate() : QDate::fromJulianDay(row.julianDay);
        if (!left.empty() && rules.markedDates.count(date)) {
            const auto mark = left.find(callIdentity(calls, row).digest);
            if (mark != left.end() && mark->second > 0) {
                // Used up even when the number already made the row private, so the mark does not
                // pass to a later identical row.
                --mark->second;
                isPrivate = true;
            }
        }
        calls.setPrivate(i, isPrivate);
    }
}

Status markPrivateRows(DataControl& data, CallStore& calls)
{
    auto rules = readPrivacyRules(data);
    if (!rules) {
        // Without the rules no row can be shown to be ordinary, so all are flagged private and
        // their numbers are shortened rather than shown by mistake.
        for (std::size_t i = 0; i < calls.size(); ++i)
            calls.setPrivate(i, true);
        return Error{rules.error() + QStringLiteral(" Alle Rufnummern werden gekürzt gezeigt.")};
    }
    markPrivateRows(*rules, calls);
    return {};
}

namespace {

Status changeMarks(Write& w, const std::vector<CallIdentity>& calls, bool markPrivate)
{
    for (const CallIdentity& call : calls) {
        const Values key{call.digest.first, call.digest.second};
        if (markPrivate) {
            // Marking the same identity twice gives one row with the count 2. The stored count is
            // qualified by its table because PostgreSQL finds a bare column name ambiguous beside
            // "excluded".
            if (Status s = w.run("INSERT INTO \"Privatmarken\" (\"Datum\", \"Inhalt1\", "
                                 "\"Inhalt2\", \"Anzahl\") VALUES ($1, $2, $3, 1) ON CONFLICT "
                                 "(\"Inhalt1\", \"Inhalt2\") DO UPDATE SET \"Anzahl\" = "
                                 "\"Privatmarken\".\"Anzahl\" + 1",
                                 {isoDate(call.datum), call.digest.first, call.digest.second});
                !s)
                return s;
            continue;
        }
        // The last mark of an identity goes with its row; the count never reaches 0.
        if (Status s = w.run("DELETE FROM \"Privatmarken\" WHERE \"Inhalt1\" = $1 AND "
                             "\"Inhalt2\" = $2 AND \"Anzahl\" <= 1",
                             key);
            !s)
            return s;
        // Must follow the DELETE. A count of 2 passes the DELETE and becomes 1 here; in the
        // reverse order it would drop to 1 and then be deleted, losing both marks. After a
        // deletion, or for an identity without a mark, this changes no row.
        if (Status s = w.run("UPDATE \"Privatmarken\" SET \"Anzahl\" = \"Anzahl\" - 1 WHERE "
                             "\"Inhalt1\" = $1 AND \"Inhalt2\" = $2",
                             key);
            !s)
            return s;
    }
    return {};
}

} // namespace

// Returns the number of calls passed in, not of rows changed: removing a mark that does not exist
// still counts.
Result<std::int64_t> setPrivateMarks(DataControl& data, const std::vector<CallIdentity>& calls,
                                     bool markPrivate, CallTotals sums)
{
    // A caller without totals leaves the count at 0; the log entry then at least carries the
    // number of calls.
    if (sums.count == 0)
        sums.count = std::int64_t(calls.size());
    const Change change{markPrivate ? QStringLiteral("Als privat markiert")
                                    : QStringLiteral("Privatmarke entfernt"),
                        common::verbindungen(std::int64_t(calls.size())), sums};
    const Status s = written(data, {kPrivateMarkTable}, QStringLiteral("Die Privatmarken"),
                             [&](Write& w) -> Status {
                                 if (Status c = changeMarks(w, calls, markPrivate); !c)
                                     return c;
                                 return appendChange(data, change);
                             });
    if (!s)
        return Error{s.error()};
    return std::int64_t(calls.size());
}

Status deletePrivateMarksBefore(DataControl& data, const QDate& cutoff)
{
    Database* db = data.database();
    if (!db)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    auto has = db->hasTable(kPrivateMarkTable);
    if (!has)
        return Error{has.error()};
    if (!*has)
        return {};
    // ISO dates compare as text in the order of the calendar, so with the cutoff 2024-01-01 a mark
    // of 2023-12-31 goes and one of the cutoff day stays. The test for an empty text keeps marks
    // of calls without a date, which would sort before any cutoff.
    auto deleted = db->run("DELETE FROM \"Privatmarken\" WHERE \"Datum\" <> '' AND \"Datum\" < $1",
                           {cutoff.toString(Qt::ISODate)});
    if (!deleted)
        return Error{deleted.error()};
    return {};
}

Status addPrivateMarks(DataControl& data, const std::vector<CallIdentity>& calls)
{
    // Returns before the table is made, so a database without marks does not gain an empty table.
    if (calls.empty())
        return {};
    if (Status s = createTables(data, {kPrivateMarkTable}); !s)
        return s;
    Write write(data);
    // A failure part way leaves the earlier marks written unless the caller rolls back its
    // transaction.
    return changeMarks(write, calls, true);
}

// Relies on the private flags, so markPrivateRows has to run first. Both end days are included and
// an invalid date leaves its side open, but a call without a date is left out even when both sides
// are open.
std::vector<PrivateStatementLine> privateStatement(const CallStore& calls, QDate from, QDate to,
                                                   const ExtensionNames& names)
{
    std::map<int, CallTotals> byExtension;
    for (const CallStore::Row& row : calls.rows()) {
        if (!CallStore::isPrivate(row) || CallStore::isNull(row, Datum))
            continue;
        const QDate date = QDate::fromJulianDay(row.julianDay);
        if ((from.isValid() && date < from) || (to.isValid() && date > to))
            continue;
        // Calls without an extension are gathered under 0, for which names.name() gives an empty
        // text.
        const int extension = CallStore::isNull(row, Nst) ? 0 : row.nst;
        // Missing units or amounts and negative seconds add 0, yet the call itself is still added.
        byExtension[extension].addCall(row.seconds > 0 ? row.seconds : 0,
                                       CallStore::isNull(row, Einheiten) ? 0 : row.units,
                                       CallStore::isNull(row, Betrag) ? 0 : row.amount);
    }
    std::vector<PrivateStatementLine> lines;
    // The map yields the lines in ascending order of extension, 0 first; an extension without
    // private calls in the period has no line.
    for (const auto& [extension, totals] : byExtension)
        lines.push_back({extension, names.name(extension), totals});
    return lines;
}

} // namespace orvan::store
