/*
 * Carries out the retention period: reads and stores its length, works out which calls are past
 * it, and swaps those calls for totals per month and extension. planRetention only reads and gives
 * a preview, while applyRetention sums again inside its own transaction and then writes, deletes
 * and logs. Both go through sumCallsBefore and makePlan, so preview and deletion count by the same
 * rules. The small Db class sends the SQL to the open database, and readMonthlyTotals later
 * returns what the deletions left behind.
 */
#include "store/Retention.h"

#include "common/Plural.h"
#include "store/Call.h"
#include "store/ChangeLog.h"
#include "store/DataControl.h"
#include "store/Database.h"
#include "store/Privacy.h"
#include "store/Tariffs.h"

#include <map>
#include <optional>

namespace orvan::store {

namespace {

using Cells = std::vector<std::optional<QByteArray>>;

// The statements of this file on the database the data control has open, either engine.
class Db
{
public:
    // Borrows the control's database pointer once, at construction. It may be null, so every
    // method tests it and returns an error instead of dereferencing it.
    explicit Db(DataControl& data) : m_db(data.database()) {}

    // Returns the cells of each row in the order of the SELECT list, with SQL NULL as an empty
    // optional. Callers index cells by position, so a changed column list needs the same change in
    // the code that reads it.
    Result<std::vector<Cells>> rows(const QString& text, const Values& values = {})
    {
        if (!m_db)
            return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
        auto rows = m_db->query(text.toStdString(), values);
        if (!rows)
            return Error{rows.error()};
        std::vector<Cells> out;
        out.reserve(rows->size());
        // The result is a local that is not used again, so its cells are moved out, not copied.
        for (ResultRow& row : *rows)
            out.push_back(std::move(row.cells));
        return out;
    }

    // Gives back the number the database reports for the statement; applyRetention relies on it
    // being the count of deleted rows.
    Result<std::int64_t> run(const QString& text, const Values& values = {})
    {
        if (!m_db)
            return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
        return m_db->run(text.toStdString(), values);
    }

    Result<bool> hasTable(const QString& name)
    {
        if (!m_db)
            return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
        return m_db->hasTable(name);
    }

    Status create(const QString& name)
    {
        if (!m_db)
            return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
        return m_db->ensureTable(name);
    }

private:
    Database* m_db;
};

// NULL gives 0, and so does text that is not a whole number, because toLongLong returns 0 when it
// fails. A call without an extension therefore lands under extension 0.
std::int64_t number(const std::optional<QByteArray>& cell)
{
    return cell ? cell->toLongLong() : 0;
}

// Year, month, day with leading zeros: in this form the order of the texts is the order of the
// dates, which the comparisons with the cutoff need.
QString isoDate(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

// The calls dated before cutoff, summed per month and extension. The server compares dates,
// an SQLite file the ISO texts it stores them as.
Result<std::map<std::pair<QDate, int>, CallTotals>> sumCallsBefore(Db& db, const QDate& cutoff)
{
    // Strictly before: a call dated on the cutoff itself stays. The DELETE in applyRetention
    // repeats this condition, and the two must change together. A row whose date is NULL matches
    // neither.
    const QString where = QStringLiteral("\"Datum\" < $1");
    auto rows = db.rows(QStringLiteral("SELECT \"Datum\", \"Dauer\", \"Nst\", \"Einheiten\", "
                                       "\"Betrag\" FROM \"Gesprächsdaten\" WHERE ") +
                            where,
                        {isoDate(cutoff)});
    if (!rows)
        return Error{rows.error()};
    std::map<std::pair<QDate, int>, CallTotals> sums;
    for (const Cells& row : *rows) {
        // Only the first ten characters are parsed, so a time after the date does no harm:
        // "2024-02-29 00:00:00" is read as 2024-02-29.
        const QDate day = QDate::fromString(
            QString::fromUtf8(row[0].value_or(QByteArray())).left(10), Qt::ISODate);
        // One unreadable date fails the whole sum. Skipping the row would let the DELETE remove a
        // call that no total contains.
        if (!day.isValid())
            return Error{QStringLiteral("Eine Verbindung hat das Datum „%1“, das kein Datum ist.")
                             .arg(QString::fromUtf8(row[0].value_or(QByteArray())))};
        // A missing or unreadable duration counts as 0 seconds; the call itself, its units and its
        // amount are still added.
        const auto seconds = row[1] ? parseDuration(QString::fromUtf8(*row[1])) : std::nullopt;
        // The key is the first day of the month, so calls of 2024-02-03 and 2024-02-29 for
        // extension 12 share the entry (2024-02-01, 12). The first call of a key creates its
        // entry.
        sums[{QDate(day.year(), day.month(), 1), int(number(row[2]))}].addCall(
            seconds.value_or(0), number(row[3]), number(row[4]));
    }
    return sums;
}

// The map is sorted by month and then extension, which gives perMonth its promised order. The
// grand total is built from the same entries, so it always covers exactly the listed months.
RetentionPlan makePlan(int months, const QDate& cutoff,
                       const std::map<std::pair<QDate, int>, CallTotals>& sums)
{
    RetentionPlan plan;
    plan.months = months;
    plan.cutoff = cutoff;
    for (const auto& [key, totals] : sums) {
        plan.perMonth.push_back({key.first, key.second, totals});
        plan.calls.add(totals);
    }
    return plan;
}

Error failed(const QString& what, const QString& reason)
{
    return Error{QStringLiteral("%1: %2").arg(what, reason)};
}

} // namespace

QString retentionText(int months)
{
    return months == 0 ? QStringLiteral("ohne Grenze")
                       : common::counted(months, QStringLiteral("Monat"), QStringLiteral("Monate"));
}

// Goes to the first of the month before subtracting, so the length of a month never matters. With
// 12 months, 2025-03-15 gives 2024-03-01: calls of February 2024 are past the period, while all of
// March 2024 stays until 2025-04-01.
QDate retentionCutoff(int months, const QDate& today)
{
    if (months <= 0 || !today.isValid())
        return {};
    return QDate(today.year(), today.month(), 1).addMonths(-months);
}

Result<int> readRetentionMonths(DataControl& data)
{
    Db db(data);
    auto has = db.hasTable(kDataSettingsTable);
    if (!has)
        return failed(QStringLiteral("Die Aufbewahrungsfrist ist nicht lesbar"), has.error());
    // No table, no row and a NULL value all mean that no period was set, hence no limit.
    if (!*has)
        return 0;
    auto rows =
        db.rows(QStringLiteral("SELECT \"Wert\" FROM \"Einstellungen\" WHERE \"Name\" = $1"),
                {kRetentionSetting});
    if (!rows)
        return failed(QStringLiteral("Die Aufbewahrungsfrist ist nicht lesbar"), rows.error());
    if (rows->empty() || !rows->front()[0])
        return 0;
    bool ok = false;
    const int months = rows->front()[0]->toInt(&ok);
    // A damaged or out-of-range value is an error, not 0, so that it is not mistaken for "no
    // limit".
    if (!ok || months < 0 || months > kMaxRetentionMonths)
        return Error{QStringLiteral("Die Aufbewahrungsfrist „%1“ der Datenbank ist keine Zahl "
                                    "von Monaten von 0 bis %2.")
                         .arg(QString::fromUtf8(*rows->front()[0]))
                         .arg(kMaxRetentionMonths)};
    return months;
}

Status writeRetentionMonths(DataControl& data, int months)
{
    const QString what = QStringLiteral("Die Aufbewahrungsfrist kann nicht gespeichert werden");
    if (months < 0 || months > kMaxRetentionMonths)
        return Error{QStringLiteral("Die Aufbewahrungsfrist ist eine Zahl von Monaten von 0 bis "
                                    "%1 (0 = ohne Grenze).")
                         .arg(kMaxRetentionMonths)};
    if (Status s = data.BeginTrans(); !s)
        return failed(what, s.error());
    Db db(data);
    // Undoes the transaction before reporting, so a failed step leaves neither the new value nor a
    // log entry behind.
    const auto abort = [&](const QString& reason) -> Status {
        data.Rollback();
        return failed(what, reason);
    };
    if (Status s = db.create(kDataSettingsTable); !s)
        return abort(s.error());
    // The upsert relies on Name being the table's primary key: the first save inserts the row,
    // later ones replace its value.
    auto done = db.run(QStringLiteral("INSERT INTO \"Einstellungen\" (\"Name\", \"Wert\") VALUES "
                                      "($1, $2) ON CONFLICT (\"Name\") DO UPDATE SET \"Wert\" = "
                                      "excluded.\"Wert\""),
                       {kRetentionSetting, QString::number(months)});
    if (!done)
        return abort(done.error());
    // Logged inside the transaction, so the period and its log entry are stored together or not at
    // all.
    if (Status s =
            appendChange(data, {QStringLiteral("Aufbewahrungsfrist"), retentionText(months), {}});
        !s)
        return abort(s.error());
    if (Status s = data.CommitTrans(); !s)
        return failed(what, s.error());
    return {};
}

Result<RetentionPlan> planRetention(DataControl& data, int months, const QDate& today)
{
    RetentionPlan plan;
    plan.months = months;
    plan.cutoff = retentionCutoff(months, today);
    // Without a valid cutoff the plan keeps zero calls, so empty() is true and applyRetention
    // returns it unchanged.
    if (!plan.cutoff.isValid())
        return plan;
    Db db(data);
    auto sums = sumCallsBefore(db, plan.cutoff);
    if (!sums)
        return failed(QStringLiteral("Die Verbindungen vor dem %1 können nicht gezählt werden")
                          .arg(plan.cutoff.toString(QStringLiteral("dd.MM.yyyy"))),
                      sums.error());
    return makePlan(months, plan.cutoff, *sums);
}

Result<RetentionPlan> applyRetention(DataControl& data, const RetentionPlan& plan)
{
    if (!plan.cutoff.isValid())
        return plan;
    const QString what = QStringLiteral("Die Verbindungen vor dem %1 können nicht gelöscht werden")
                             .arg(plan.cutoff.toString(QStringLiteral("dd.MM.yyyy")));
    if (Status s = data.BeginTrans(); !s)
        return failed(what, s.error());
    // Returns an Error, which converts to the Result of this function; every failure between
    // BeginTrans and CommitTrans goes through it.
    const auto abort = [&](const QString& reason) -> Error {
        data.Rollback();
        return failed(what, reason);
    };
    Db db(data);
    auto sums = sumCallsBefore(db, plan.cutoff);
    if (!sums)
        return abort(sums.error());
    RetentionPlan done = makePlan(plan.months, plan.cutoff, *sums);
    // Nothing to delete: the transaction ends without creating the totals table or writing a log
    // entry.
    if (done.empty()) {
        data.Rollback();
        return done;
    }
    // Checked before the first write, since the log entry further down records this grand total.
    if (done.calls.overflowed())
        return abort(QStringLiteral("Ihre Summen sind zu groß für eine Zahl."));
    if (Status s = db.create(kMonthlyTotalsTable); !s)
        return abort(s.error());
    // The month's totals kept before (calls of a deleted month stored later) plus these.
    for (const MonthTotals& m : done.perMonth) {
        auto kept = db.rows(QStringLiteral("SELECT \"Verbindungen\", \"Dauer\", \"Einheiten\", "
                                           "\"Betrag\" FROM \"Monatssummen\" WHERE \"Monat\" = "
                                           "$1 AND \"Nst\" = $2"),
                            {isoDate(m.month), std::int64_t(m.nst)});
        if (!kept)
            return abort(kept.error());
        // The upsert below overwrites the stored row, so the earlier totals have to be added here
        // first. With 3 calls kept and 2 more deleted now, the row is written with 5; without this
        // step it would drop to 2.
        CallTotals sum = m.totals;
        if (!kept->empty()) {
            const Cells& row = kept->front();
            CallTotals before;
            before.count = number(row[0]);
            before.seconds = number(row[1]);
            before.units = number(row[2]);
            before.amount = number(row[3]);
            sum.add(before);
        }
        // Each month is checked again, because adding the kept totals can overflow even when the
        // new ones alone fit.
        if (sum.overflowed())
            return abort(QStringLiteral("Die Summen des Monats sind zu groß für eine Zahl."));
        auto written = db.run(
            QStringLiteral("INSERT INTO \"Monatssummen\" (\"Monat\", \"Nst\", \"Verbindungen\", "
                           "\"Dauer\", \"Einheiten\", \"Betrag\") VALUES ($1, $2, $3, $4, $5, $6) "
                           "ON CONFLICT (\"Monat\", \"Nst\") DO UPDATE SET \"Verbindungen\" = "
                           "excluded.\"Verbindungen\", \"Dauer\" = excluded.\"Dauer\", "
                           "\"Einheiten\" = excluded.\"Einheiten\", \"Betrag\" = "
                           "excluded.\"Betrag\""),
            {isoDate(m.month), std::int64_t(m.nst), sum.count, sum.seconds, sum.units, sum.amount});
        if (!written)
            return abort(written.error());
    }
    auto deleted = db.run(QStringLiteral("DELETE FROM \"Gesprächsdaten\" WHERE \"Datum\" < $1"),
                          {isoDate(plan.cutoff)});
    if (!deleted)
        return abort(deleted.error());
    // Private marks and computed charges refer to calls by digest, so those dated before the
    // cutoff go in the same transaction as their calls.
    if (Status s = deletePrivateMarksBefore(data, plan.cutoff); !s)
        return abort(s.error());
    if (Status s = deleteComputedChargesBefore(data, plan.cutoff); !s)
        return abort(s.error());
    // Guards against calls that appear or vanish between the summing and the DELETE: with 10
    // summed and 11 deleted, one call would be lost from the totals, so everything is rolled back.
    if (*deleted != done.calls.count)
        return abort(
            QStringLiteral("Gelöscht würden %1, gezählt sind %2.")
                .arg(common::verbindungen(*deleted), common::verbindungen(done.calls.count)));
    const QString detail =
        QStringLiteral("Verbindungen vor dem %1 (Frist %2); ihre Summen je Nebenstelle und "
                       "Monat bleiben")
            .arg(plan.cutoff.toString(QStringLiteral("dd.MM.yyyy")), retentionText(plan.months));
    if (Status s = appendChange(
            data, {QStringLiteral("Löschung nach Aufbewahrungsfrist"), detail, done.calls});
        !s)
        return abort(s.error());
    if (Status s = data.CommitTrans(); !s)
        return failed(what, s.error());
    return done;
}

// Needs first days of months, as the set's order and addMonths(1) together detect neighbours. From
// January, February, March and June 2025 the inner loop takes the first three and stops at June,
// which begins the next run. An empty set gives an empty text.
QString monthsText(const std::set<QDate>& months)
{
    const auto text = [](const QDate& month) { return month.toString(QStringLiteral("MM.yyyy")); };
    QStringList runs;
    for (auto it = months.begin(); it != months.end();) {
        const QDate first = *it;
        QDate last = first;
        // This loop also advances the outer iterator, leaving it on the first month outside the
        // run; that is why the for statement has no step.
        while (++it != months.end() && *it == last.addMonths(1))
            last = *it;
        runs << (first == last ? text(first)
                               : QStringLiteral("%1 bis %2").arg(text(first), text(last)));
    }
    return runs.join(QStringLiteral(", "));
}

Result<std::vector<MonthTotals>> readMonthlyTotals(DataControl& data)
{
    Db db(data);
    std::vector<MonthTotals> out;
    auto has = db.hasTable(kMonthlyTotalsTable);
    if (!has)
        return Error{has.error()};
    // The table is first created by a deletion, so its absence just means that no totals are kept
    // yet.
    if (!*has)
        return out;
    auto rows = db.rows(QStringLiteral("SELECT \"Monat\", \"Nst\", \"Verbindungen\", \"Dauer\", "
                                       "\"Einheiten\", \"Betrag\" FROM \"Monatssummen\" ORDER BY "
                                       "\"Monat\", \"Nst\""));
    if (!rows)
        return Error{QStringLiteral("Die Monatssummen der Datenbank sind nicht lesbar: %1")
                         .arg(rows.error())};
    for (const Cells& row : *rows) {
        MonthTotals m;
        m.month = QDate::fromString(QString::fromUtf8(row[0].value_or(QByteArray())).left(10),
                                    Qt::ISODate);
        // A month that cannot be read fails the whole call, so no caller gets a list that silently
        // lacks totals.
        if (!m.month.isValid())
            return Error{QStringLiteral("Die Monatssummen der Datenbank nennen den Monat „%1“, "
                                        "der kein Datum ist.")
                             .arg(QString::fromUtf8(row[0].value_or(QByteArray())))};
        m.nst = int(number(row[1]));
        m.totals.count = number(row[2]);
        m.totals.seconds = number(row[3]);
        m.totals.units = number(row[4]);
        m.totals.amount = number(row[5]);
        out.push_back(m);
    }
    return out;
}

} // namespace orvan::store
