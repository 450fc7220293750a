/*
 * Serves one call database, an SQLite file or a server, as a record set for display fields and as
 * a target for new calls. Refresh opens a file's record set at once; for a server the first
 * recordset() call reads the calls into memory. A set m_file marks a file, and the other methods
 * branch on it. New calls go through StoreRecord, singly or between BeginTrans and CommitTrans.
 * Ahead of a file write, checkBeforeWriting looks for triggers and damage, and wroteChecked then
 * carries the remembered file state forward so that own writes do not cause another whole-file
 * check.
 */
#include "store/DataControl.h"

#include "store/CheckedFiles.h"

#include "store/CallStore.h"
#include "store/CallTable.h"
#include "store/Convert.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvan::store {

BoundField::BoundField(DataControl& source, QString dataField, QString designText)
    : m_source(source), m_dataField(std::move(dataField)), m_editText(std::move(designText))
{
    // The control keeps this bare address without owning the field, so a field must stay where it
    // was built for as long as boundFields() is used.
    source.bind(this);
}

Result<FieldValue> BoundField::value() const
{
    auto rs = m_source.recordset();
    if (!rs)
        return Error{rs.error()};
    Recordset* set = *rs;
    // The column is searched by name only when the record set's address differs from the one it
    // was last found in; moving through the rows of one set reuses the index.
    if (m_boundTo != set) {
        m_column = set->fieldIndex(m_dataField);
        m_boundTo = set;
    }
    if (m_column < 0)
        return Error{QStringLiteral("Die Tabelle hat keine Spalte \"%1\".").arg(m_dataField)};
    return set->value(m_column);
}

// A failure of value(), such as a closed control or an unknown column, is not reported: the text
// set last is shown, or the design text if none was set.
QString BoundField::Text() const
{
    auto v = value();
    return v ? v->toText() : m_editText;
}

// Closes first, so each error return below leaves the control closed and never with the previous
// database still open.
Status DataControl::Refresh()
{
    close();
    if (postgres::isServerLocation(DatabaseName)) {
        if (RecordSource != kCallTable)
            return Error{QStringLiteral("Die Server-Datenbank kennt nur die Tabelle \"%1\".")
                             .arg(kCallTable)};
        auto server = Database::open(DatabaseName, ReadOnly);
        if (!server)
            return Error{server.error()};
        m_database = std::move(server).value();
        // No record set is made yet and m_file stays null, which is how the other methods
        // recognise a server.
        return {};
    }
    // Connection and record set are held in locals until both have succeeded; only then are the
    // members changed.
    auto connection = sql::Connection::open(DatabaseName, ReadOnly ? sql::OpenMode::ReadOnly
                                                                   : sql::OpenMode::ReadWrite);
    if (!connection)
        return Error{connection.error()};
    auto rs = Recordset::open(*connection, DatabaseName, RecordSource, Range);
    if (!rs)
        return Error{rs.error()};
    auto file = std::make_unique<sqlite::FileDatabase>(DatabaseName, std::move(connection).value(),
                                                       ReadOnly);
    // A second, non-owning pointer to the object m_database is about to own. It has to be taken
    // before the move, which leaves the local empty.
    m_file = file.get();
    m_database = std::move(file);
    m_checkedVersion.reset();
    m_checkedStamp.reset();
    m_recordset = std::move(rs).value();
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
        // Leaves the switch for the error return below, so a failed step is not mistaken for an
        // empty result.
        break;
    }
    return Error{query->error()};
}

} // namespace

Result<std::optional<std::pair<qint64, qint64>>> DataControl::rowidBounds()
{
    // An open database without m_file is a server. It is asked about first because its record set
    // may not have been read yet, and the message below would then wrongly call it closed.
    if (m_database && !m_file)
        return Error{QStringLiteral("Eine Server-Datenbank hat keine Zeilennummern.")};
    if (!m_recordset)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    // A table name cannot be bound as a parameter, so it is quoted before it goes into the SQL
    // text.
    const QString table = engine::quoteName(m_recordset->m_table);
    // Each of these reads one end of the table's b-tree.
    auto first = firstInteger(connection(), QStringLiteral("SELECT rowid FROM ") + table +
                                                QStringLiteral(" ORDER BY rowid LIMIT 1"));
    auto last = firstInteger(connection(), QStringLiteral("SELECT rowid FROM ") + table +
                                               QStringLiteral(" ORDER BY rowid DESC LIMIT 1"));
    if (!first || !last)
        return Error{!first ? first.error() : last.error()};
    // An empty table has neither end. That is a valid answer and is returned as nothing, not as an
    // error.
    if (!*first || !*last)
        return std::optional<std::pair<qint64, qint64>>();
    return std::optional<std::pair<qint64, qint64>>(std::pair(**first, **last));
}

Result<std::optional<std::pair<qint64, qint64>>> DataControl::gaplessRowids()
{
    auto bounds = rowidBounds();
    // An error and an empty table are both handed on as they are, before the costly count.
    if (!bounds || !*bounds)
        return bounds;
    // count(*) walks the table's pages once.
    auto count = firstInteger(connection(), QStringLiteral("SELECT count(*) FROM ") +
                                                engine::quoteName(m_recordset->m_table));
    if (!count)
        return Error{count.error()};
    // Rowids are distinct whole numbers, so they are gapless exactly when their span equals their
    // count. Rowids 5 to 9 span 9 - 5 + 1 = 5; with five rows the bounds are returned, but with 7
    // deleted only four rows are counted and the result is nothing. The whole table is counted,
    // whatever Range says.
    if (!*count || (*bounds)->second - (*bounds)->first + 1 != **count)
        return std::optional<std::pair<qint64, qint64>>();
    return bounds;
}

Result<qint64> DataControl::fileBytes()
{
    if (m_database && !m_file)
        return Error{QStringLiteral("Eine Server-Datenbank ist keine Datei.")};
    if (!m_recordset)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    // SQLite's own page numbers are multiplied, for example 1000 pages of 4096 bytes give 4096000.
    auto bytes = firstInteger(
        connection(),
        QStringLiteral(
            "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()"));
    if (!bytes)
        return Error{bytes.error()};
    return bytes->value_or(0);
}

Result<qint64> DataControl::dataVersion()
{
    if (!m_database)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    auto version = m_database->dataVersion();
    if (!version)
        return Error{version.error()};
    return qint64(*version);
}

void DataControl::close()
{
    // The record set's statements first: they belong to the file's connection.
    m_recordset.reset();
    // Points into the object that the next line destroys, so it is cleared along with it.
    m_file = nullptr;
    m_database.reset();
    // SQLite's data_version can only be compared within one connection; a value kept from the old
    // one could match by chance and skip a needed check.
    m_checkedVersion.reset();
    m_checkedStamp.reset();
}

Result<Recordset*> DataControl::recordset()
{
    if (m_database && !m_file && !m_recordset) {
        // The server's calls are read once into memory and scanned from there.
        auto held = std::make_shared<CallStore>();
        // On failure nothing is kept, so the next call tries the read again. After success the
        // calls are not read again here until close() drops the record set.
        auto skipped = m_database->readCalls(*held);
        if (!skipped)
            return Error{skipped.error()};
        auto rs = std::make_unique<Recordset>();
        rs->m_fields.assign(callFields().begin(), callFields().end());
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

Status DataControl::StoreRecord(const CallRecord& call)
{
    auto rs = recordset();
    if (!rs)
        return Error{rs.error()};
    Recordset& set = **rs;
    // The adding state belongs to the record set, so a Refresh after AddNew loses it and the new
    // row has to be begun again.
    if (!set.m_adding)
        return Error{QStringLiteral("Es wurde kein neuer Datensatz begonnen.")};
    if (ReadOnly)
        return Error{QStringLiteral("Die Datenbank ist nur zum Lesen geöffnet.")};
    // Inside a transaction BeginTrans has already made this check under the write lock; only a
    // single write has to make it here.
    if (!inTransaction() && m_file)
        if (Status s = checkBeforeWriting(); !s)
            return s;

    if (set.m_table != kCallTable)
        return Error{QStringLiteral("Verbindungen werden nur in die Tabelle \"%1\" gespeichert.")
                         .arg(kCallTable)};
    if (Status s = m_database->insertCall(call); !s)
        return s;
    // Cleared only after the insert succeeded, so after a failure the same new row can be stored
    // again without another AddNew.
    set.m_adding = false;
    // Within a transaction nothing is committed yet; CommitTrans does this step for all its rows
    // together.
    if (!inTransaction())
        wroteChecked();
    return {};
}

// Goes from cheap to costly: compare with the last check on this connection, look for triggers,
// ask whether this file state has passed before, and only then read the whole file.
Status DataControl::checkBeforeWriting()
{
    // Stays empty when the query fails. The comparison below then cannot succeed, so a failure
    // leads to more checking, not less.
    std::optional<std::int64_t> version;
    if (auto query = sql::Statement::prepare(connection(), "PRAGMA data_version");
        query && query->step() == sql::Statement::Step::Row)
        version = query->columnInt(0);
    const std::optional<FileStamp> stamp = fileStamp(DatabaseName);
    // Both values must be present and equal. The version shows commits by other SQLite
    // connections, the stamp shows bytes changed without SQLite; either alone would miss the other
    // kind.
    if (version && version == m_checkedVersion && stamp && stamp == m_checkedStamp)
        return {};
    // Pages cached before are read again: a program other than SQLite changes the file
    // without its change counter, and the cache would hide that from the check.
    if (m_checkedStamp && stamp != m_checkedStamp)
        sqlite3_db_release_memory(connection().handle());
    // Any trigger: the program's own files have none, and one on another table that the
    // take-over writes to (the journal lines) could change the calls as well.
    auto triggers = sql::Statement::prepare(
        connection(), "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger'");
    if (!triggers)
        return Error{triggers.error()};
    if (triggers->step() == sql::Statement::Step::Row)
        return Error{QStringLiteral("In die Datenbank \"%1\" wird nicht geschrieben: die Tabelle "
                                    "\"%2\" hat einen Trigger \"%3\" eines anderen Programms, der "
                                    "beim Speichern Daten ändern oder löschen könnte.")
                         .arg(DatabaseName, triggers->columnText(1), triggers->columnText(0))};
    // A file left unchanged since it passed, checked by any connection or program of ours.
    if (stamp && checkedBefore(*stamp)) {
        // Triggers were looked for before this point, so a remembered file state spares only the
        // whole-file check.
        m_checkedVersion = version;
        m_checkedStamp = stamp;
        return {};
    }
    auto check = sql::Statement::prepare(connection(), "PRAGMA quick_check");
    if (!check)
        return Error{check.error()};
    QStringList problems;
    sql::Statement::Step step;
    // quick_check answers with the single row "ok" or with a row for each problem. All rows are
    // read, but only the first three problems go into the message.
    while ((step = check->step()) == sql::Statement::Step::Row)
        if (const QString line = check->columnText(0); line != u"ok" && problems.size() < 3)
            problems << line;
    // A check that breaks off counts as a problem too; otherwise a file too damaged to be read
    // through would pass.
    if (step == sql::Statement::Step::Error)
        problems << check->error();
    if (!problems.isEmpty())
        return Error{QStringLiteral("Die Datenbank \"%1\" ist beschädigt (%2); es wird nichts "
                                    "hineingeschrieben. Bitte eine Sicherung verwenden.")
                         .arg(DatabaseName, problems.join(QStringLiteral("; ")))};
    // These are the values read before the check, not fresh ones: a commit by another connection
    // while the check ran then shows as a difference next time.
    m_checkedVersion = version;
    m_checkedStamp = stamp;
    if (stamp)
        rememberChecked(*stamp);
    return {};
}

void DataControl::wroteChecked()
{
    // Only this connection wrote since the check, unless data_version says otherwise then.
    if (!m_checkedVersion)
        return;
    // Our own write changed the file, so without a new stamp the next write would check everything
    // again. The version is deliberately left alone, so that a commit by another connection still
    // shows up at the next check.
    m_checkedStamp = fileStamp(DatabaseName);
    // Remembered for other connections only when no other connection committed since the
    // check (its own writes leave data_version as it was).
    if (auto query = sql::Statement::prepare(connection(), "PRAGMA data_version");
        m_checkedStamp && query && query->step() == sql::Statement::Step::Row &&
        query->columnInt(0) == *m_checkedVersion)
        rememberChecked(*m_checkedStamp);
}

Status DataControl::BeginTrans()
{
    if (!m_database)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    if (!m_file) {
        if (ReadOnly)
            return Error{QStringLiteral("Die Datenbank ist nur zum Lesen geöffnet.")};
        return m_database->begin();
    }
    if (m_database->inTransaction())
        return Error{QStringLiteral("Es läuft schon eine Transaktion.")};
    if (Status s = m_database->begin(); !s)
        return Error{
            QStringLiteral("Die Datenbank kann nicht beschrieben werden (%1).").arg(s.error())};
    // Checked inside the write lock, so that no other program changes the file in between.
    if (m_recordset)
        if (Status s = checkBeforeWriting(); !s) {
            // Gives the write lock back; a refused file must not leave a transaction open that the
            // caller believes never began.
            m_database->rollback();
            return s;
        }
    return {};
}

Status DataControl::CommitTrans()
{
    if (!m_database || !m_database->inTransaction())
        return Error{QStringLiteral("Es läuft keine Transaktion.")};
    // A failed commit leaves nothing of the transaction.
    if (Status s = m_database->commit(); !s)
        return Error{
            QStringLiteral("Die Daten können nicht gespeichert werden (%1).").arg(s.error())};
    // Done only after the commit, because the stamp has to describe the file with the
    // transaction's rows in it.
    if (m_file)
        wroteChecked();
    return {};
}

// Does nothing on a closed control. The remembered version and stamp stay as they are, so if the
// file's stamp differs afterwards, the next write does not take the short way.
void DataControl::Rollback()
{
    if (m_database)
        m_database->rollback();
}

} // namespace orvan::store
