/*
 * Opens a table of an SQLite file, or the call table of a PostgreSQL server, reads it through a
 * Recordset and appends calls to the file. Refresh comes first and replaces whatever was open; a
 * server's calls are loaded only at the first recordset(). StoreRecord needs a row already begun
 * on the record set and runs alone or between BeginTrans and CommitTrans. checkBeforeWriting
 * inspects the file and remembers its data_version and stamp, which wroteChecked moves on after
 * own writes, so that the costly check is seldom repeated. A BoundField finds its column by name
 * in the current record set.
 */
#include "store/DataControl.h"

#include "store/CallStore.h"
#include "store/CallTable.h"
#include "store/Convert.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvan::store {

using engine::FieldType;

BoundField::BoundField(DataControl& source, QString dataField, QString designText)
    : m_source(source), m_dataField(std::move(dataField)), m_editText(std::move(designText))
{
    // The control keeps this object's address, so the field has to stay where it is for as long as
    // boundFields() is used.
    source.bind(this);
}

// Looks the column up by name once per record set and keeps the index, so that reading many rows
// costs no repeated name search. On a server database the first call may load all calls, because
// it goes through recordset().
Result<FieldValue> BoundField::value() const
{
    auto rs = m_source.recordset();
    if (!rs)
        return Error{rs.error()};
    Recordset* set = *rs;
    if (m_boundTo != set) {
        m_column = set->fieldIndex(m_dataField);
        m_boundTo = set;
    }
    if (m_column < 0)
        return Error{QStringLiteral("Die Tabelle hat keine Spalte \"%1\".").arg(m_dataField)};
    return set->value(m_column);
}

// Errors of value() are not passed on: a closed control or an unknown column shows the edit text
// instead. A caller that needs the reason has to call value().
QString BoundField::Text() const
{
    auto v = value();
    return v ? v->toText() : m_editText;
}

// Everything that can fail is built in locals and moved into the members at the end, so a failed
// Refresh leaves the control closed rather than half opened. What was open before is gone in
// either case, since close() runs first.
Status DataControl::Refresh()
{
    close();
    if (postgres::isServerLocation(DatabaseName)) {
        if (RecordSource != kCallTable)
            return Error{QStringLiteral("Die Server-Datenbank kennt nur die Tabelle \"%1\".")
                             .arg(kCallTable)};
        auto server = postgres::ServerDatabase::open(DatabaseName, ReadOnly);
        if (!server)
            return Error{server.error()};
        // No calls are read yet, but isOpen() is true from here on; m_recordset stays empty until
        // recordset() fills it.
        m_server.emplace(std::move(server).value());
        return {};
    }
    auto connection = sql::Connection::open(DatabaseName, ReadOnly ? sql::OpenMode::ReadOnly
                                                                   : sql::OpenMode::ReadWrite);
    if (!connection)
        return Error{connection.error()};
    // SQLite does not read a file when it opens it, so a file that is no database is noticed only
    // at this first query.
    auto fields = engine::tableFields(*connection, RecordSource);
    if (!fields)
        return Error{QStringLiteral("Die Datei \"%1\" ist keine lesbare Datenbank (%2).")
                         .arg(DatabaseName, fields.error())};
    // An unknown table is no error for the column query; it just yields no columns.
    if (fields->empty())
        return Error{QStringLiteral("Die Datei \"%1\" enthält keine Tabelle \"%2\".")
                         .arg(DatabaseName, RecordSource)};
    // The columns of the call table hold the call's values whatever type names another
    // program declared for them; only an amount column's unit depends on its declared type.
    std::vector<bool> wholeUnits(fields->size(), false);
    if (RecordSource == kCallTable)
        for (size_t i = 0; i < fields->size(); ++i)
            for (const engine::FieldDef& call : callFields())
                if ((*fields)[i].Name.compare(call.Name, Qt::CaseInsensitive) == 0) {
                    // Must be worked out before the next assignment overwrites the declared type.
                    // An amount column declared INTEGER is read back as Text, which differs from
                    // Currency, so its flag becomes true; one declared CURRENCY keeps false.
                    wholeUnits[i] = call.Type == FieldType::Currency &&
                                    (*fields)[i].Type != FieldType::Currency;
                    (*fields)[i].Type = call.Type;
                    (*fields)[i].Size = call.Size;
                }
    // The columns are listed by name instead of with *, so that result column i belongs to
    // fields[i] and wholeUnits[i].
    QString columns;
    for (const auto& f : *fields)
        columns +=
            (columns.isEmpty() ? QString() : QStringLiteral(", ")) + engine::quoteName(f.Name);
    // The bounds of a Range stay parameters in the statement; the record set gets the same range
    // in m_range below.
    auto select = sql::Statement::prepare(
        *connection, (QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") +
                      engine::quoteName(RecordSource) +
                      (Range ? QStringLiteral(" WHERE rowid BETWEEN ?1 AND ?2") : QString()))
                         .toUtf8()
                         .toStdString());
    if (!select)
        return Error{select.error()};

    m_connection = std::move(connection).value();
    m_checkedVersion.reset();
    m_checkedStamp.reset();
    auto rs = std::make_unique<Recordset>();
    rs->m_select = std::move(select).value();
    rs->m_fields = std::move(fields).value();
    rs->m_wholeUnits = std::move(wholeUnits);
    rs->m_table = RecordSource;
    rs->m_range = Range;
    rs->m_columns = columns;
    m_recordset = std::move(rs);
    return {};
}

namespace {

// The integer of a query's first row, nothing when it has none.
Result<std::optional<qint64>> firstInteger(sql::Connection& connection, const QString& sqlText)
{
    auto query = sql::Statement::prepare(connection, sqlText.toUtf8().toStdString());
    if (!query)
        return Error{query.error()};
    switch (query->step()) {
    case sql::Statement::Step::Row:
        return std::optional<qint64>(query->columnInt(0));
    case sql::Statement::Step::Done:
        return std::optional<qint64>();
    case sql::Statement::Step::Error:
        break;
    }
    return Error{query->error()};
}

} // namespace

// The server is asked about first because a loaded server record set also fills m_recordset, while
// m_connection is then not open.
Result<std::optional<std::pair<qint64, qint64>>> DataControl::rowidBounds()
{
    if (m_server)
        return Error{QStringLiteral("Eine Server-Datenbank hat keine Zeilennummern.")};
    if (!m_recordset)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    const QString table = engine::quoteName(m_recordset->m_table);
    // Each of these reads one end of the table's b-tree.
    auto first = firstInteger(m_connection, QStringLiteral("SELECT rowid FROM ") + table +
                                                QStringLiteral(" ORDER BY rowid LIMIT 1"));
    auto last = firstInteger(m_connection, QStringLiteral("SELECT rowid FROM ") + table +
                                               QStringLiteral(" ORDER BY rowid DESC LIMIT 1"));
    if (!first || !last)
        return Error{!first ? first.error() : last.error()};
    // An empty table gives no first row in either query; that is a valid answer and not an error.
    if (!*first || !*last)
        return std::optional<std::pair<qint64, qint64>>();
    return std::optional<std::pair<qint64, qint64>>(std::pair(**first, **last));
}

// Compares the span of the rowids with the number of rows. Rowids 5 to 9 span 9 - 5 + 1 = 5, so
// five rows mean no gap; with row 7 deleted the count is 4 and the result is nothing. Rowids are
// unique, so equal numbers leave no room for a gap.
Result<std::optional<std::pair<qint64, qint64>>> DataControl::gaplessRowids()
{
    auto bounds = rowidBounds();
    if (!bounds || !*bounds)
        return bounds;
    // count(*) walks the table's pages once.
    auto count = firstInteger(m_connection, QStringLiteral("SELECT count(*) FROM ") +
                                                engine::quoteName(m_recordset->m_table));
    if (!count)
        return Error{count.error()};
    if (!*count || (*bounds)->second - (*bounds)->first + 1 != **count)
        return std::optional<std::pair<qint64, qint64>>();
    return bounds;
}

Result<qint64> DataControl::fileBytes()
{
    if (m_server)
        return Error{QStringLiteral("Eine Server-Datenbank ist keine Datei.")};
    if (!m_recordset)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    auto bytes = firstInteger(
        m_connection,
        QStringLiteral(
            "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()"));
    if (!bytes)
        return Error{bytes.error()};
    return bytes->value_or(0);
}

// The number says something only in comparison with an earlier one from the same connection. After
// the database is opened anew, connectionHandle() tells that old values no longer count.
Result<qint64> DataControl::dataVersion()
{
    if (m_server) {
        auto heard = m_server->dataVersion();
        if (!heard)
            return Error{heard.error()};
        return qint64(*heard);
    }
    if (!m_recordset)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    auto version = firstInteger(m_connection, QStringLiteral("PRAGMA data_version"));
    if (!version)
        return Error{version.error()};
    return version->value_or(0);
}

// The order matters: the transaction and the statements work on m_connection and must be gone
// before it closes, as SQLite does not fully close a connection that still has statements. The
// check results go too, since data_version cannot be compared across connections.
void DataControl::close()
{
    m_server.reset();
    m_transaction.reset();
    m_insert = sql::Statement();
    m_recordset.reset();
    m_connection.close();
    m_checkedVersion.reset();
    m_checkedStamp.reset();
}

// The pointer belongs to the control and becomes invalid with close() or Refresh().
Result<Recordset*> DataControl::recordset()
{
    if (m_server && !m_recordset) {
        // The server's calls are read once into memory and scanned from there.
        auto held = std::make_shared<CallStore>();
        auto skipped = m_server->readCalls(*held);
        // m_recordset is still empty here, so the next call tries to read the server again.
        if (!skipped)
            return Error{skipped.error()};
        auto rs = std::make_unique<Recordset>();
        rs->m_fields.assign(callFields().begin(), callFields().end());
        // The fields come from callFields() itself, so no column's declared type can differ and no
        // amount needs the whole-unit flag.
        rs->m_wholeUnits.assign(rs->m_fields.size(), false);
        rs->m_table = RecordSource;
        rs->m_heldSkipped = std::move(skipped).value();
        rs->m_held = std::move(held);
        m_recordset = std::move(rs);
    }
    if (!m_recordset)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    return m_recordset.get();
}

namespace {

// Returns nothing when the file cannot be examined; checkBeforeWriting then has no stamp to
// compare and runs the full check.
std::optional<DataControl::FileStamp> fileStamp(const QString& path)
{
#ifdef _WIN32
    // No inode and no change time here: the size and the last write in milliseconds.
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return DataControl::FileStamp{0, 0, std::int64_t(info.size()),
                                  std::int64_t(info.lastModified().toMSecsSinceEpoch()), 0};
#else
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // The change time is used rather than the modification time because programs can set the
    // latter at will.
    return DataControl::FileStamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino),
                                  std::int64_t(info.st_size), std::int64_t(info.st_ctim.tv_sec),
                                  std::int64_t(info.st_ctim.tv_nsec)};
#endif
}

// Copies the text as bytes if it fits and is pure ASCII, where UTF-8 and UTF-16 have the same
// values. On false the buffer may be partly filled and must not be used. No terminator is written,
// so a text of exactly N characters still fits.
template <size_t N> bool narrowAscii(const QString& text, char (&into)[N])
{
    if (size_t(text.size()) > N)
        return false;
    const ushort* from = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (from[i] >= 0x80)
            return false;
        into[i] = char(from[i]);
    }
    return true;
}

// "YYYY-MM-DD" of a date with a four-digit year, formed without a QString for every call.
bool isoDate(const QDate& date, char (&into)[10])
{
    int y = 0;
    int m = 0;
    int d = 0;
    date.getDate(&y, &m, &d);
    // An invalid date comes back from getDate with year 0 and is turned away here as well.
    if (y < 1 || y > 9999)
        return false;
    const auto two = [](char* at, int n) {
        at[0] = char('0' + n / 10);
        at[1] = char('0' + n % 10);
    };
    // The year is written in two halves: 1998 gives 19 and 98, and month 3 becomes "03".
    two(into, y / 100);
    two(into + 2, y % 100);
    into[4] = '-';
    two(into + 5, m);
    into[7] = '-';
    two(into + 8, d);
    return true;
}

} // namespace

// Inserts one row with a statement that is prepared at the first record and kept until close().
// The record set must be in adding mode; this mode ends only after a successful insert, so a
// failed record can be stored again without starting a new row.
Status DataControl::StoreRecord(const CallRecord& call)
{
    auto rs = recordset();
    if (!rs)
        return Error{rs.error()};
    Recordset& set = **rs;
    if (!set.m_adding)
        return Error{QStringLiteral("Es wurde kein neuer Datensatz begonnen.")};
    if (ReadOnly)
        return Error{QStringLiteral("Die Datenbank ist nur zum Lesen geöffnet.")};
    // Inside a transaction BeginTrans has already checked the file under the write lock.
    if (!m_transaction)
        if (Status s = checkBeforeWriting(); !s)
            return s;

    // If a column is missing, m_insert stays invalid and the next call builds the statement again.
    if (!m_insert.isValid()) {
        QString names;
        QString params;
        for (int c = 0; c < CallColumnCount; ++c) {
            const QString& name = callFields()[size_t(c)].Name;
            const int index = set.fieldIndex(name);
            if (index < 0)
                return Error{QStringLiteral("Die Tabelle hat keine Spalte \"%1\".").arg(name)};
            // Uses the table's own spelling of the column as found by fieldIndex.
            names +=
                (c ? QStringLiteral(", ") : QString()) + engine::quoteName(set.field(index).Name);
            // Parameter c + 1 stands for call column c, whatever order the table has its columns
            // in. The bindings below rely on this, as in Nst + 1.
            params += (c ? QStringLiteral(", ?") : QStringLiteral("?")) + QString::number(c + 1);
        }
        auto insert = sql::Statement::prepare(
            m_connection,
            (QStringLiteral("INSERT INTO ") + engine::quoteName(set.m_table) +
             QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + params + u')')
                .toUtf8()
                .toStdString());
        if (!insert)
            return Error{insert.error()};
        m_insert = std::move(insert).value();
    }
    // A number that is absent becomes NULL, which keeps it apart from a stored 0.
    const auto bindNumber = [&](int parameter, const auto& value) {
        if (value)
            m_insert.bindInt(parameter, *value);
        else
            m_insert.bindNull(parameter);
    };
    // UTF-8 formed here and bound without a copy: the exchange's texts are short and ASCII.
    char ascii[3][32];
    // Each text has its own slot because the statement only points to these buffers: all three
    // must keep their content until step() has run. The pointers are stale once the function
    // returns, so no parameter may be left unbound for the next record.
    QByteArray utf8[3];
    const auto bindText = [&](int parameter, const QString& text, int slot) {
        if (text.isEmpty()) {
            m_insert.bindNull(parameter);
            return;
        }
        // Up to 32 ASCII characters take the quick path; anything longer or with an umlaut goes
        // through toUtf8.
        if (narrowAscii(text, ascii[slot])) {
            m_insert.bindTextNoCopy(parameter, std::string_view(ascii[slot], size_t(text.size())));
            return;
        }
        utf8[slot] = text.toUtf8();
        m_insert.bindTextNoCopy(
            parameter, std::string_view(utf8[slot].constData(), size_t(utf8[slot].size())));
    };
    // Ten characters without a terminator; the length is passed as sizeof iso.
    char iso[10];
    if (call.datum && isoDate(*call.datum, iso))
        m_insert.bindTextNoCopy(Datum + 1, std::string_view(iso, sizeof iso));
    else if (call.datum)
        m_insert.bindText(Datum + 1, convert::isoDate(*call.datum));
    else
        m_insert.bindNull(Datum + 1);
    bindText(Uhrzeit + 1, call.uhrzeit, 0);
    bindText(Dauer + 1, call.dauer, 1);
    bindNumber(Nst + 1, call.nst);
    bindText(Rufnummer + 1, call.rufnummer, 2);
    bindNumber(Einheiten + 1, call.einheiten);
    bindNumber(Betrag + 1, call.betrag);
    // Every value is bound anew for each record: a rewind is enough.
    if (m_insert.step() != sql::Statement::Step::Done) {
        // The message is fetched before the reset, which could replace it.
        const QString reason = m_insert.error();
        m_insert.reset();
        return Error{
            QStringLiteral("Der Datensatz kann nicht gespeichert werden (%1).").arg(reason)};
    }
    m_insert.rewind();
    set.m_adding = false;
    // Without a transaction the insert is already committed, so the file's stamp has changed by
    // now. Inside one, CommitTrans does this.
    if (!m_transaction)
        wroteChecked();
    return {};
}

// Skips the full check only if both data_version and the file stamp equal those of the last pass.
// The version shows commits of other SQLite connections, the stamp shows writes that bypass
// SQLite.
Status DataControl::checkBeforeWriting()
{
    std::optional<std::int64_t> version;
    if (auto query = sql::Statement::prepare(m_connection, "PRAGMA data_version");
        query && query->step() == sql::Statement::Step::Row)
        version = query->columnInt(0);
    // Taken before the check starts, so that a change made while it runs gives a different stamp
    // next time and leads to another check.
    const std::optional<FileStamp> stamp = fileStamp(DatabaseName);
    // Both values must be present: two empty optionals compare equal, and a failed query would
    // otherwise count as unchanged.
    if (version && version == m_checkedVersion && stamp && stamp == m_checkedStamp)
        return {};
    // Pages cached before are read again: a program other than SQLite changes the file
    // without its change counter, and the cache would hide that from the check.
    if (m_checkedStamp && stamp != m_checkedStamp)
        sqlite3_db_release_memory(m_connection.handle());
    // Any trigger: the program's own files have none, and one on another table that the
    // take-over writes to (the journal lines) could change the calls as well.
    auto triggers = sql::Statement::prepare(
        m_connection, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger'");
    if (!triggers)
        return Error{triggers.error()};
    if (triggers->step() == sql::Statement::Step::Row)
        return Error{QStringLiteral("In die Datenbank \"%1\" wird nicht geschrieben: die Tabelle "
                                    "\"%2\" hat einen Trigger \"%3\" eines anderen Programms, der "
                                    "beim Speichern Daten ändern oder löschen könnte.")
                         .arg(DatabaseName, triggers->columnText(1), triggers->columnText(0))};
    auto check = sql::Statement::prepare(m_connection, "PRAGMA quick_check");
    if (!check)
        return Error{check.error()};
    QStringList problems;
    sql::Statement::Step step;
    // An intact file gives the single row "ok". At most three other lines are kept for the
    // message, but the loop runs to the end so that a late read error is still seen.
    while ((step = check->step()) == sql::Statement::Step::Row)
        if (const QString line = check->columnText(0); line != u"ok" && problems.size() < 3)
            problems << line;
    if (step == sql::Statement::Step::Error)
        problems << check->error();
    if (!problems.isEmpty())
        return Error{QStringLiteral("Die Datenbank \"%1\" ist beschädigt (%2); es wird nichts "
                                    "hineingeschrieben. Bitte eine Sicherung verwenden.")
                         .arg(DatabaseName, problems.join(QStringLiteral("; ")))};
    // Remembered only after a full pass; a refused file is checked again at the next attempt.
    m_checkedVersion = version;
    m_checkedStamp = stamp;
    return {};
}

// Without a version no check has passed on this connection, and a stamp alone must not suggest
// one.
void DataControl::wroteChecked()
{
    // Only this connection wrote since the check, unless data_version says otherwise then.
    if (m_checkedVersion)
        m_checkedStamp = fileStamp(DatabaseName);
}

Status DataControl::BeginTrans()
{
    if (m_server) {
        if (ReadOnly)
            return Error{QStringLiteral("Die Datenbank ist nur zum Lesen geöffnet.")};
        return m_server->begin();
    }
    if (!m_connection.isOpen())
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    if (m_transaction)
        return Error{QStringLiteral("Es läuft schon eine Transaktion.")};
    auto t = sql::Transaction::begin(m_connection);
    if (!t)
        return Error{
            QStringLiteral("Die Datenbank kann nicht beschrieben werden (%1).").arg(t.error())};
    // Checked inside the write lock, so that no other program changes the file in between.
    if (m_recordset)
        if (Status s = checkBeforeWriting(); !s)
            return s;
    m_transaction.emplace(std::move(t).value());
    return {};
}

Status DataControl::CommitTrans()
{
    if (m_server) {
        if (Status s = m_server->commit(); !s)
            return Error{
                QStringLiteral("Die Daten können nicht gespeichert werden (%1).").arg(s.error())};
        return {};
    }
    if (!m_transaction)
        return Error{QStringLiteral("Es läuft keine Transaktion.")};
    // The status is kept before the transaction object goes, so that the message survives the
    // rollback. After either outcome a new BeginTrans is possible.
    Status s = m_transaction->commit();
    m_transaction.reset(); // rolls back if the commit failed
    if (!s)
        return Error{
            QStringLiteral("Die Daten können nicht gespeichert werden (%1).").arg(s.error())};
    wroteChecked();
    return {};
}

// May be called without a running file transaction; the reset then does nothing.
void DataControl::Rollback()
{
    if (m_server)
        m_server->rollback();
    m_transaction.reset();
}

} // namespace orvan::store
