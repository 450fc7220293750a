/*
 * Reads the calls and the side tables of a SQLite file and stores in PostgreSQL what is not there
 * yet. The whole call table is first turned into COPY lines with a running digest, before a
 * connection to the server is opened. One transaction then compares these digests with the journal
 * rows of earlier copies, sends the calls beyond the longest match, goes through the side tables
 * row by row and logs the result. If that transaction loses against another one, it is repeated
 * with the calls already read, but with the journal asked afresh.
 */
#include "store/postgres/CopyToServer.h"

#include "store/CallStore.h"
#include "store/CallTable.h"
#include "store/ChangeLog.h"
#include "store/DataControl.h"
#include "store/Engine.h"
#include "store/Schema.h"
#include "store/postgres/ServerDatabase.h"

#include <QCryptographicHash>
#include <QDate>

#include <sqlite3.h>

#include <algorithm>
#include <array>

namespace orvan::store::postgres {

// Rows counted as present do not matter here: a copy that found every row on the server already is
// still "nothing new". Calls are tested first, as they are counted apart from the tables.
bool CopyOutcome::nothingNew() const
{
    if (calls > 0)
        return false;
    for (const CopiedTable& t : tables)
        if (t.added > 0)
            return false;
    return true;
}

namespace {

// How the journal bookkeeping names the calls copied from a file: this, then the digest.
const QString kCopyPrefix = QStringLiteral("Datenbank:");

// One call as a COPY line (without its newline): the same values give the same line, so the
// lines are what the digest covers.
QByteArray copyLine(std::span<const FieldValue, CallColumnCount> values)
{
    // Fields are joined by tabs in the order of the call columns. copyOnce names the columns from
    // callFields() for the same lines, so both orders must agree. Any change to this text form
    // also changes the digests, and files copied before would no longer be recognised.
    QByteArray line;
    for (int c = 0; c < CallColumnCount; ++c) {
        if (c)
            line += '\t';
        const FieldValue& v = values[size_t(c)];
        switch (v.kind) {
        // COPY's mark for null. A text that really reads \N cannot be mistaken for it, because
        // appendCopyText doubles its backslash.
        case FieldValue::Kind::Null:
            line += "\\N";
            break;
        case FieldValue::Kind::Date:
            line += QDate::fromJulianDay(v.number).toString(Qt::ISODate).toLatin1();
            break;
        // An amount goes out as its raw integer, without a decimal point; readCalls takes it back
        // from the Betrag column in the same form.
        case FieldValue::Kind::Integer:
        case FieldValue::Kind::Currency:
            line += QByteArray::number(qint64(v.number));
            break;
        case FieldValue::Kind::Text:
            if (v.text.empty())
                line += "\\N"; // as the take-over stores an empty text
            else
                appendCopyText(line, v.text);
            break;
        }
    }
    return line;
}

// The calls of one file, held in parallel: ends, digests and figures have one entry for each call,
// and index i belongs to call i + 1. An entry added to one must be added to all three.
struct FileCalls
{
    QByteArray lines;            // every call, a line each, in table order
    // The newline is included. With lines of 30 and 28 characters the ends are 31 and 60, so the
    // second call starts at ends[0] and the text after call n starts at ends[n - 1].
    std::vector<qsizetype> ends; // where each call's line ends in lines
    // The chained digest after each call.
    std::vector<std::array<char, 32>> digests;
    // Each call's figures, summed for the change log over the calls a copy stores.
    struct Figures
    {
        std::int64_t amount = 0;
        std::int32_t seconds = 0;
        std::int32_t units = 0;
    };
    std::vector<Figures> figures;
    // Sums the half-open range of zero-based indexes: totals(3, 5) adds the fourth and the fifth
    // call. With from equal to to, the sum stays as it was created.
    CallTotals totals(std::int64_t from, std::int64_t to) const
    {
        CallTotals sum;
        for (std::int64_t i = from; i < to; ++i)
            sum.addCall(figures[size_t(i)].seconds, figures[size_t(i)].units,
                        figures[size_t(i)].amount);
        return sum;
    }
    // Takes a number of calls, not an index: digest(5) covers the first five. The number must lie
    // between 1 and the calls read, since zero would index before the first entry; callers check
    // this beforehand.
    QByteArray digest(std::int64_t calls) const
    {
        return QByteArray(digests[size_t(calls - 1)].data(), 32);
    }
};

// Each digest is the SHA-256 of the digest before it followed by the call's line. Digest n
// therefore stands for the first n calls in their order: calls appended to the file leave the
// earlier digests as they were, while a changed or removed call alters its own and the ones after
// it.
Result<FileCalls> readFileCalls(DataControl& file)
{
    auto set = file.recordset();
    if (!set)
        return Error{set.error()};
    CallReader reader(**set);
    if (Status s = reader.start(); !s)
        return Error{s.error()};
    FileCalls calls;
    QByteArray digest;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        auto row = reader.next();
        if (!row) {
            reader.finish();
            return Error{row.error()};
        }
        // A row result that is present but false marks the end of the table, unlike the error
        // handled above.
        if (!*row)
            break;
        const QByteArray line = copyLine(reader.call());
        hash.reset();
        // The previous digest goes in before the line, which chains the calls. It is empty for the
        // first call, so that one is hashed from its line alone.
        hash.addData(digest);
        hash.addData(line);
        digest = hash.result();
        calls.lines += line;
        calls.lines += '\n';
        calls.ends.push_back(calls.lines.size());
        std::array<char, 32> kept{};
        std::copy_n(digest.constData(), std::min<qsizetype>(digest.size(), 32), kept.begin());
        calls.digests.push_back(kept);
        const auto call = reader.call();
        // These figures feed the change log's sums alone. A missing amount or unit count and a
        // duration that cannot be parsed count as 0 here, while the COPY line keeps the values as
        // they were read.
        calls.figures.push_back(
            {call[Betrag].isNull() ? 0 : call[Betrag].number,
             parseDuration(call[Dauer].text).value_or(0),
             call[Einheiten].isNull() ? 0 : std::int32_t(call[Einheiten].number)});
    }
    reader.finish();
    // A row left out would shift the count of calls and be absent from every later digest, so that
    // the file would not be recognised once the row became readable. Both the reader's skipped
    // rows and the recordset's damaged ones therefore refuse the file.
    SkippedRows skipped = reader.skipped();
    skipped.append((*set)->damaged());
    if (!skipped.empty())
        return Error{
            QStringLiteral("Die Datei \"%1\" wird nicht kopiert: %2 Kopiert wird nur eine Datei, "
                           "deren Zeilen alle lesbar sind.")
                .arg(file.DatabaseName, skipped.message())};
    return calls;
}

// The rows of a table beside the calls, each value as text; nothing when the file lacks the
// table.
using TextRow = std::vector<std::optional<QByteArray>>;

Result<std::vector<TextRow>> readTable(const sql::Connection& db, const schema::Table& table)
{
    auto fields = engine::tableFields(db, table.name);
    if (!fields)
        return Error{fields.error()};
    // No fields means that the file has no such table. That is no error: the caller gets zero
    // rows, just as for an empty table.
    if (fields->empty())
        return std::vector<TextRow>();
    QStringList columns;
    // The columns are selected in the schema's order, whatever order the file has them in, so that
    // cell c of a row belongs to table.columns[c]. copyTable and rowText count on this. Further
    // columns in the file are ignored.
    for (const schema::Column& c : table.columns) {
        bool found = false;
        // SQLite treats column names as equal regardless of case, so a file with another spelling
        // is accepted.
        for (const engine::FieldDef& f : *fields)
            found = found || f.Name.compare(c.name, Qt::CaseInsensitive) == 0;
        if (!found)
            return Error{QStringLiteral("Der Tabelle \"%1\" der Datei fehlt die Spalte \"%2\".")
                             .arg(table.name, c.name)};
        columns << engine::quoteName(c.name);
    }
    auto select = sql::Statement::prepare(
        db, (QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
             QStringLiteral(" FROM ") + engine::quoteName(table.name))
                .toUtf8()
                .toStdString());
    if (!select)
        return Error{select.error()};
    std::vector<TextRow> rows;
    for (;;) {
        switch (select->step()) {
        case sql::Statement::Step::Row: {
            TextRow row;
            for (int c = 0; c < int(table.columns.size()); ++c) {
                // Null stays apart from an empty text: it becomes an empty optional, which reaches
                // the server as null.
                if (select->columnType(c) == SQLITE_NULL) {
                    row.emplace_back();
                    continue;
                }
                const std::string_view text = select->columnUtf8(c);
                // The bytes are copied because SQLite's column text lasts only until the
                // statement's next step.
                row.emplace_back(QByteArray(text.data(), qsizetype(text.size())));
            }
            rows.push_back(std::move(row));
            continue;
        }
        case sql::Statement::Step::Done:
            return rows;
        case sql::Statement::Step::Error:
            return Error{QStringLiteral("Die Tabelle \"%1\" der Datei ist nicht lesbar (%2).")
                             .arg(table.name, select->error())};
        }
    }
}

// Describes a row by its primary key columns for an error message, for example "A 1, B 2" for a
// key of two columns. A null part of the key reads "(leer)".
QString rowText(const schema::Table& table, const TextRow& row)
{
    QStringList parts;
    for (size_t c = 0; c < table.columns.size(); ++c)
        if (table.primaryKey.contains(table.columns[c].name))
            parts << QStringLiteral("%1 %2").arg(table.columns[c].name,
                                                 row[c] ? QString::fromUtf8(*row[c])
                                                        : QStringLiteral("(leer)"));
    return parts.join(QStringLiteral(", "));
}

// Adds the rows the server lacks; a row it holds alike is counted as present.
Status copyTable(ServerDatabase& server, const schema::Table& table,
                 const std::vector<TextRow>& rows, CopiedTable& counted)
{
    // Two statements are prepared as text once for the table and run for each row: an insert that
    // passes over conflicts, and a search for a row equal in every column. The search tells a
    // harmless repetition from a contradiction.
    QStringList names;
    QStringList values;
    QStringList alike;
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const QString name = engine::quoteName(table.columns[c].name);
        // Values travel as text, so each placeholder is cast to its column's type. The search then
        // compares typed values rather than spellings. Placeholders count from 1, the columns from
        // 0.
        const QString value =
            QStringLiteral("$%1::%2").arg(c + 1).arg(schema::postgresType(table.columns[c]));
        names << name;
        values << value;
        // IS NOT DISTINCT FROM takes two nulls as equal. With a plain = a row holding a null would
        // not find its twin and would refuse the copy.
        alike << name + QStringLiteral(" IS NOT DISTINCT FROM ") + value;
    }
    const QString target = engine::quoteName(table.name);
    // Without ON CONFLICT DO NOTHING a key already present would raise an error, and PostgreSQL
    // would then reject every further statement of the transaction. This way it merely reports
    // zero rows.
    const QByteArray insert =
        (QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT DO NOTHING")
             .arg(target, names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))))
            .toUtf8();
    const QByteArray present = (QStringLiteral("SELECT 1 FROM %1 WHERE %2")
                                    .arg(target, alike.join(QStringLiteral(" AND "))))
                                   .toUtf8();
    for (const TextRow& row : rows) {
        const Values values(row.begin(), row.end());
        auto added = server.run(insert.constData(), values);
        if (!added)
            return Error{QStringLiteral("Die Tabelle \"%1\" kann nicht kopiert werden (%2).")
                             .arg(table.name, added.error())};
        if (*added > 0) {
            ++counted.added;
            continue;
        }
        // Nothing was inserted, so some key of this row is taken. If the full row is found it
        // counts as present; if not, the server holds other values under that key and the whole
        // copy is refused.
        auto same = server.query(present.constData(), values);
        if (!same)
            return Error{same.error()};
        if (same->empty())
            return Error{
                QStringLiteral("Die Server-Datenbank hat in der Tabelle \"%1\" schon einen "
                               "anderen Eintrag als die Datei (%2); es wird nichts "
                               "kopiert.")
                    .arg(table.name, rowText(table, row))};
        ++counted.present;
    }
    return {};
}

// The file copied and the state of its own log, which stays in the file.
QString fileLogDetail(const sql::Connection& file)
{
    // SQLite's path of the open file. Without one the entry simply names no file.
    const char* name = sqlite3_db_filename(file.handle(), "main");
    QString detail = QStringLiteral("aus %1").arg(name ? QString::fromUtf8(name) : QString());
    // An unreadable log does not stop the copy: its error text becomes part of the entry. The
    // verdict of verifyChangeLog is likewise recorded and not acted upon.
    auto entries = readChangeLog(file);
    if (!entries)
        return detail + QStringLiteral("; ") + entries.error();
    if (entries->empty())
        return detail;
    return detail + QStringLiteral("; Protokoll der Datei: ") + verifyChangeLog(*entries).text() +
           QStringLiteral(", letzter Hashwert ") + entries->back().hash;
}

// One attempt at the whole copy. After begin() each failing step rolls back before it returns, so
// the connection is ready for another attempt and the server keeps nothing of this one.
Result<CopyOutcome> copyOnce(ServerDatabase& server, const sql::Connection& file,
                             const FileCalls& calls)
{
    CopyOutcome outcome;
    if (Status s = server.begin(); !s)
        return Error{s.error()};
    // The calls of this file copied before: each copy recorded the digest of the file's calls
    // up to its last one; the longest that still matches the file says how far.
    const QByteArray like = (kCopyPrefix + u'%').toUtf8();
    // The prefix contains neither % nor _, so LIKE takes it literally and picks the entries whose
    // Kennung starts with it.
    auto runs = server.query(
        "SELECT \"Kennung\", \"Bis\" FROM \"Journalbereiche\" WHERE \"Kennung\" LIKE $1", {like});
    if (!runs) {
        server.rollback();
        return Error{runs.error()};
    }
    const std::int64_t total = std::int64_t(calls.ends.size());
    std::int64_t copied = 0;
    for (const ResultRow& run : *runs) {
        // A missing or unreadable number becomes 0 and is dropped by the range check that follows.
        const std::int64_t last = run.number(1).value_or(0);
        // The range is tested first because digest() indexes by it; an entry longer than the file
        // cannot match. Example: the file has 180 calls and entries for 100 and 150 both match, so
        // copied ends at 150, in whatever order the rows come.
        if (last >= 1 && last <= total && run.cells[0] &&
            *run.cells[0] == (kCopyPrefix.toUtf8() + calls.digest(last).toHex()))
            copied = std::max(copied, last);
    }
    outcome.callsBefore = copied;
    if (copied < total) {
        // The byte where the first new call begins. With 150 calls copied that is ends[149], the
        // end of call 150; with none copied it is the start of the text.
        const qsizetype from = copied ? calls.ends[size_t(copied - 1)] : 0;
        QStringList columns;
        for (const engine::FieldDef& f : callFields())
            columns << f.Name;
        if (Status s = server.copyIn(kCallTable, columns, calls.lines.mid(from)); !s) {
            server.rollback();
            return Error{QStringLiteral("Die Verbindungen können nicht kopiert werden (%1).")
                             .arg(s.error())};
        }
        // The entry bears the digest of all calls in the file, although its range covers only the
        // new ones: after 150 of 180 calls it records 151 to 180, both inclusive. The next copy
        // compares its digest at Bis with this one.
        const QByteArray id = kCopyPrefix.toUtf8() + calls.digest(total).toHex();
        auto recorded =
            server.run("INSERT INTO \"Journalbereiche\" (\"Kennung\", \"Von\", \"Bis\") "
                       "VALUES ($1, $2, $3)",
                       {id, copied + 1, total});
        // This is where a simultaneous copy of the same file state shows: both write the same
        // Kennung and overlapping ranges, and the journal admits one of them. The calls just sent
        // are rolled back with the entry.
        if (!recorded) {
            server.rollback();
            return Error{recorded.error()};
        }
        outcome.calls = total - copied;
    }
    for (const schema::Table& table : schema::tables()) {
        // The server keeps a log of its own; the copy is one entry of it.
        if (table.callTable || table.name == kChangeLogTable)
            continue;
        // Read through the connection whose transaction also supplied the calls, so both come from
        // the same state of the file.
        auto rows = readTable(file, table);
        if (!rows) {
            server.rollback();
            return Error{rows.error()};
        }
        CopiedTable counted{table.name};
        if (Status s = copyTable(server, table, *rows, counted); !s) {
            server.rollback();
            return Error{s.error()};
        }
        // A table without rows in the file is left out of the outcome, and so does not cause a log
        // entry by itself.
        if (!rows->empty())
            outcome.tables.push_back(counted);
    }
    if (outcome.calls > 0 || !outcome.tables.empty()) {
        // The sums cover the calls from index copied onwards, those stored by this run, and not
        // the whole file. The entry belongs to the same transaction: if it cannot be written, the
        // copied data goes too.
        Change change{QStringLiteral("Kopie"), fileLogDetail(file), calls.totals(copied, total)};
        if (Status s = appendChange(server, change); !s) {
            server.rollback();
            return Error{s.error()};
        }
    }
    if (Status s = server.commit(); !s)
        return Error{s.error()};
    return outcome;
}

} // namespace

// Both addresses are checked before anything is opened, and the file is read completely before the
// server is contacted. A file that cannot be read therefore costs no connection.
Result<CopyOutcome> copyToServer(const QString& file, const QString& location)
{
    if (isServerLocation(file))
        return Error{QStringLiteral("Kopiert wird aus einer Datenbankdatei; \"%1\" ist eine "
                                    "Server-Datenbank.")
                         .arg(file)};
    if (!isServerLocation(location))
        return Error{QStringLiteral("Kopiert wird in eine Server-Datenbank (postgresql://… oder "
                                    "service=…); \"%1\" ist keine.")
                         .arg(location)};
    DataControl source;
    source.DatabaseName = file;
    source.RecordSource = kCallTable;
    source.ReadOnly = true;
    if (Status s = source.Refresh(); !s)
        return Error{s.error()};
    // One snapshot of the file for the calls and the tables beside them.
    if (Status s = source.connection().exec("BEGIN"); !s)
        return Error{s.error()};
    auto calls = readFileCalls(source);
    if (!calls)
        return Error{calls.error()};
    auto server = ServerDatabase::open(location, false);
    if (!server)
        return Error{server.error()};
    // A copy that lost against another one of the same file, committed first, is run once
    // more: it then finds those calls copied.
    for (int attempt = 1;; ++attempt) {
        // The calls are not read again for a further attempt; what changes is the journal, which
        // copyOnce queries each time.
        auto outcome = copyOnce(*server, source.connection(), *calls);
        // Any error other than a conflict is returned at once, and a conflict at the third attempt
        // is returned as well. The conflict flag survives the rollback, because a ROLLBACK that
        // succeeds does not touch it.
        if (outcome || !server->lastWasConflict() || attempt == 3)
            return outcome;
    }
}

} // namespace orvan::store::postgres
