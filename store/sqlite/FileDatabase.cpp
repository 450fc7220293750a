/*
 * Runs SQL on an SQLite connection that the object either owns or borrows through over(). SQL
 * given to run, query and queryEach becomes a prepared statement kept in a cache under its text,
 * gets its values bound, is stepped through and then reset for the next use. insertCall keeps a
 * statement of its own for single records, and insertRows prepares one for each batch. None of the
 * inserting methods opens a transaction, so a caller that wants all or nothing puts begin and
 * commit around them. m_inTransaction records that state, and commit and rollback rewind the
 * cached statements before they end it.
 */
#include "store/sqlite/FileDatabase.h"

#include "store/CallStore.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/Engine.h"
#include "store/Recordset.h"
#include "store/Schema.h"

#include <QDate>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace orvan::store::sqlite {

using Step = sql::Statement::Step;

// Turns the server's $1 into SQLite's ?1, so that the same SQL text serves both. Text inside
// quotes stays as it is: a = $1 AND b = '$2' becomes a = ?1 AND b = '$2'. A dollar sign without a
// digit after it is kept too.
std::string numberedParameters(std::string_view sqlText)
{
    std::string out;
    out.reserve(sqlText.size());
    // The quote character that is open, or 0 outside quotes. The other kind of quote inside is
    // plain text, so "it's" doesn't end early.
    char quote = 0;
    for (size_t i = 0; i < sqlText.size(); ++i) {
        const char c = sqlText[i];
        if (quote) {
            if (c == quote)
                quote = 0; // a doubled quote closes and opens again: the same
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '$' && i + 1 < sqlText.size() && sqlText[i + 1] >= '0' &&
                   sqlText[i + 1] <= '9') {
            // Only the dollar sign is replaced. The digits follow in the next rounds, so $12
            // becomes ?12 and the length stays the same.
            out += '?';
            continue;
        }
        out += c;
    }
    return out;
}

namespace {

// Copies text as single bytes if it is pure ASCII and fits. No terminator is written, so exactly N
// characters still fit and the caller must pass the length along. After false the buffer may be
// partly filled and is not to be used.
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
    // An invalid date leaves the year at 0 and is refused here too.
    if (y < 1 || y > 9999)
        return false;
    // Two digits with a leading zero. The year goes through it in halves: 987 gives 09 and 87, so
    // 0987.
    const auto two = [](char* at, int n) {
        at[0] = char('0' + n / 10);
        at[1] = char('0' + n % 10);
    };
    two(into, y / 100);
    two(into + 2, y % 100);
    into[4] = '-';
    two(into + 5, m);
    into[7] = '-';
    two(into + 8, d);
    return true;
}

// values[0] goes to parameter 1, the one written $1. With noCopy SQLite keeps only a pointer to
// each text, so values must stay alive and unchanged until the statement has been stepped.
void bindValues(sql::Statement& statement, const Values& values, bool noCopy = false)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const Value& v = values[i];
        const int index = int(i) + 1;
        switch (v.kind()) {
        case Value::Kind::Null:
            statement.bindNull(index);
            break;
        case Value::Kind::Integer:
            statement.bindInt(index, v.integer());
            break;
        case Value::Kind::Text: {
            const std::string_view text(v.text().constData(), size_t(v.text().size()));
            if (noCopy)
                statement.bindTextNoCopy(index, text);
            else
                statement.bindText(index, text);
            break;
        }
        }
    }
}

// NULL becomes nullopt, which keeps it apart from an empty text. The bytes are copied because
// SQLite's own are valid only until the next step or reset.
std::optional<QByteArray> cellOf(const sql::Statement& statement, int column)
{
    if (statement.columnType(column) == SQLITE_NULL)
        return std::nullopt;
    const std::string_view utf8 = statement.columnUtf8(column);
    return QByteArray(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

Result<std::unique_ptr<FileDatabase>> FileDatabase::open(const QString& path, bool readOnly)
{
    auto connection =
        sql::Connection::open(path, readOnly ? sql::OpenMode::ReadOnly : sql::OpenMode::ReadWrite);
    if (!connection)
        return Error{connection.error()};
    // SQLite can open a file that is no database and report it only at the first read, so a
    // failure of this lookup is worded as an unreadable file.
    auto has = connection->hasTable(kCallTable);
    if (!has)
        return Error{QStringLiteral("Die Datei \"%1\" ist keine lesbare Datenbank (%2).")
                         .arg(path, has.error())};
    if (!*has)
        return Error{
            QStringLiteral("Die Datei \"%1\" enthält keine Tabelle \"%2\".").arg(path, kCallTable)};
    return std::make_unique<FileDatabase>(path, std::move(connection).value(), readOnly);
}

// m_readOnly asks m_own, as the parameter has already been moved from. With the empty connection
// that over() passes there is no handle, and the setting below is left to over().
FileDatabase::FileDatabase(QString path, sql::Connection connection, bool readOnly)
    : m_path(std::move(path)), m_own(std::move(connection)),
      m_readOnly(readOnly || m_own.isReadOnly())
{
    // A name in double quotes is a name, as on the server: SQLite would otherwise take a
    // misspelt column for a text and answer with it.
    if (m_connection->handle())
        sqlite3_db_config(m_connection->handle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
}

// Works on a connection that belongs to the caller, which must outlive the returned object: even
// the destructor may still roll back on it. The name setting made here stays on that connection
// afterwards.
std::unique_ptr<FileDatabase> FileDatabase::over(sql::Connection& connection)
{
    const char* file =
        connection.isOpen() ? sqlite3_db_filename(connection.handle(), "main") : nullptr;
    auto db = std::make_unique<FileDatabase>(QString::fromUtf8(file ? file : ""), sql::Connection(),
                                             connection.isReadOnly());
    db->m_connection = &connection;
    if (connection.handle())
        sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    return db;
}

// A transaction still open is undone, so leaving early on an error stores nothing of it.
FileDatabase::~FileDatabase()
{
    rollback();
}

// The order decides the message: first no open database, then a file that is gone or replaced,
// then one that is write-protected. A missing file would otherwise be reported as protected.
Status FileDatabase::checkWritable()
{
    if (!m_connection->isOpen())
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    if (m_connection->hasMoved() || !QFileInfo::exists(m_path))
        return Error{QStringLiteral("Die Datenbank \"%1\" gibt es nicht mehr.").arg(m_path)};
    // The owner's write bit too: the system lets a privileged user write whatever the bits say.
    const QFileInfo file(m_path);
    if (m_readOnly || m_connection->isReadOnly() || !file.isWritable() ||
        !(file.permissions() & QFile::WriteOwner))
        return Error{QStringLiteral("Die Datenbank \"%1\" ist schreibgeschützt.").arg(m_path)};
    return {};
}

Status FileDatabase::begin()
{
    if (m_inTransaction)
        return Error{QStringLiteral("Es läuft schon eine Transaktion.")};
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the inserts.
    if (Status s = m_connection->exec("BEGIN IMMEDIATE"); !s)
        return s;
    m_inTransaction = true;
    return {};
}

Status FileDatabase::commit()
{
    if (!m_inTransaction)
        return Error{QStringLiteral("Es läuft keine Transaktion.")};
    // A statement stepped to a row and not reset would keep the commit from finishing.
    for (auto& [text, statement] : m_statements)
        statement.rewind();
    Status s = m_connection->exec("COMMIT");
    // SQLite can leave the transaction open when COMMIT fails, for instance on a busy database.
    // Rolling back brings the connection and m_inTransaction together again; s still holds the
    // reason of the failed commit.
    if (!s)
        rollback();
    m_inTransaction = false;
    return s;
}

void FileDatabase::rollback()
{
    if (!m_inTransaction)
        return;
    for (auto& [text, statement] : m_statements)
        statement.rewind();
    (void)m_connection->exec("ROLLBACK");
    // Cleared whatever ROLLBACK answered: after some errors SQLite has already rolled back by
    // itself, and the command then fails with nothing left to undo.
    m_inTransaction = false;
}

// Finds or prepares the statement for this exact text. Every different text adds an entry, so
// changing values belong in parameters and not in the SQL. The statement is shared: using the same
// text again while its rows are still being read disturbs the first reading.
Result<sql::Statement*> FileDatabase::statement(std::string_view sqlText)
{
    auto found = m_statements.find(sqlText);
    if (found == m_statements.end()) {
        auto prepared = sql::Statement::prepare(*m_connection, numberedParameters(sqlText));
        if (!prepared)
            return Error{prepared.error()};
        // Stored under the text as the caller wrote it, with $1, because that is what the next
        // lookup brings. A failed prepare stores nothing and is tried again next time.
        found = m_statements.emplace(std::string(sqlText), std::move(prepared).value()).first;
    }
    return &found->second;
}

Result<std::int64_t> FileDatabase::run(std::string_view sqlText, const Values& values)
{
    auto prepared = statement(sqlText);
    if (!prepared)
        return Error{prepared.error()};
    sql::Statement& s = **prepared;
    bindValues(s, values);
    Step step;
    // Rows are passed over; stepping to the end makes the statement finish its work.
    while ((step = s.step()) == Step::Row) {
    }
    if (step == Step::Error) {
        // Taken before the reset, so that the message is that of the failed step.
        const QString reason = s.error();
        s.reset();
        return Error{reason};
    }
    s.reset();
    // SQLite counts the rows of the last INSERT, UPDATE or DELETE. After any other statement this
    // is still the earlier count.
    return std::int64_t(m_connection->changes());
}

// Copies the whole result, so the rows stay valid after the statement is reset. If a step fails,
// the rows read so far are dropped and only the error is returned.
Result<ResultRows> FileDatabase::query(std::string_view sqlText, const Values& values)
{
    auto prepared = statement(sqlText);
    if (!prepared)
        return Error{prepared.error()};
    sql::Statement& s = **prepared;
    bindValues(s, values);
    ResultRows rows;
    Step step;
    const int columns = s.columnCount();
    while ((step = s.step()) == Step::Row) {
        ResultRow& row = rows.emplace_back();
        row.cells.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c)
            row.cells.push_back(cellOf(s, c));
    }
    if (step == Step::Error) {
        const QString reason = s.error();
        s.reset();
        return Error{reason};
    }
    s.reset();
    return rows;
}

// Hands over one row at a time without copying. The cells point into SQLite's memory and are valid
// only during the call of each, which must copy what it keeps and must not run the same SQL text.
Status FileDatabase::queryEach(std::string_view sqlText, const Values& values,
                               const std::function<void(const ResultRow&)>& each)
{
    auto prepared = statement(sqlText);
    if (!prepared)
        return Error{prepared.error()};
    sql::Statement& s = **prepared;
    bindValues(s, values);
    ResultRow row;
    // One row serves the whole result, so each of its cells is set anew below, NULL included;
    // otherwise a value of the previous row would show through.
    row.cells.resize(size_t(s.columnCount()));
    Step step;
    while ((step = s.step()) == Step::Row) {
        for (size_t c = 0; c < row.cells.size(); ++c) {
            if (s.columnType(int(c)) == SQLITE_NULL) {
                row.cells[c].reset();
                continue;
            }
            const std::string_view utf8 = s.columnUtf8(int(c));
            row.cells[c] = QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size()));
        }
        // Rows already handed over are not taken back if a later step fails, so an error can
        // follow a partial result.
        each(row);
    }
    const QString reason = step == Step::Error ? s.error() : QString();
    s.reset();
    if (step == Step::Error)
        return Error{reason};
    return {};
}

// The text goes to SQLite as it is, without renumbering $1. m_inTransaction doesn't follow it
// either, so transactions go through begin, commit and rollback.
Status FileDatabase::exec(const QString& sqlText)
{
    return m_connection->exec(sqlText.toUtf8().constData());
}

Result<bool> FileDatabase::hasTable(const QString& name)
{
    return m_connection->hasTable(name);
}

// Creates a missing table of the schema. An existing one is accepted before the read-only test, so
// a read-only database fails only if something has to be made. Inside an open transaction the new
// table disappears again with a rollback.
Status FileDatabase::ensureTable(const QString& name)
{
    const schema::Table* table = schema::table(name);
    if (!table)
        return Error{
            QStringLiteral("Die Tabelle \"%1\" ist keine Tabelle der Datenbank.").arg(name)};
    auto has = m_connection->hasTable(name);
    if (!has)
        return Error{has.error()};
    if (*has)
        return {};
    if (m_readOnly)
        return Error{
            QStringLiteral("Die Datenbank \"%1\" ist nur zum Lesen geöffnet.").arg(m_path)};
    return exec(schema::sqliteCreate(*table));
}

// Stores count rows with one statement; two columns give VALUES (?1, ?2). If a row fails, the
// earlier ones stay until the caller rolls back.
Status FileDatabase::insertRows(const QString& table, const QStringList& columns, std::size_t count,
                                const RowFill& fill)
{
    QStringList names;
    QStringList parameters;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        names << engine::quoteName(columns[c]);
        parameters << QStringLiteral("?%1").arg(c + 1);
    }
    auto insert = sql::Statement::prepare(
        *m_connection, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(engine::quoteName(table), names.join(QStringLiteral(", ")),
                                parameters.join(QStringLiteral(", ")))
                           .toUtf8()
                           .toStdString());
    if (!insert)
        return Error{insert.error()};
    // The same row is given to fill each time and isn't cleared in between, so fill has to set
    // every column.
    Values row(size_t(columns.size()));
    for (std::size_t i = 0; i < count; ++i) {
        fill(i, row);
        // The texts stay in row until the step is done.
        bindValues(*insert, row, true);
        if (insert->step() != Step::Done)
            return Error{insert->error()};
        // SQLite refuses new values for a statement that has been stepped and not reset.
        insert->reset();
    }
    return {};
}

Result<SkippedRows> FileDatabase::readCalls(CallStore& calls)
{
    auto set = Recordset::open(*m_connection, m_path, kCallTable, std::nullopt);
    if (!set)
        return Error{set.error()};
    // The qualified name is needed: readCalls alone would find this method and not the free
    // function.
    return store::readCalls(**set, calls);
}

Result<std::int64_t> FileDatabase::callCount()
{
    auto rows = query("SELECT count(*) FROM \"Gesprächsdaten\"");
    if (!rows)
        return Error{rows.error()};
    // A missing row and a cell that is no number both end as the error below.
    const auto n = rows->empty() ? std::nullopt : rows->front().number(0);
    if (!n)
        return Error{QStringLiteral("Die Zahl der Verbindungen ist nicht lesbar.")};
    return *n;
}

Status FileDatabase::insertCall(const CallRecord& call)
{
    // Prepared at the first record and kept, so the column lookup is paid only once.
    if (!m_insertCall.isValid()) {
        // The columns as the file names them: a file written by other software may spell them
        // otherwise.
        auto fields = engine::tableFields(*m_connection, kCallTable);
        if (!fields)
            return Error{fields.error()};
        QString names;
        QString params;
        for (int c = 0; c < CallColumnCount; ++c) {
            const QString& name = callFields()[size_t(c)].Name;
            const auto field =
                std::find_if(fields->begin(), fields->end(), [&](const engine::FieldDef& f) {
                    // SQLite ignores case only for ASCII letters. Names with umlauts are therefore
                    // matched here and then written as the table spells them.
                    return f.Name.compare(name, Qt::CaseInsensitive) == 0;
                });
            if (field == fields->end())
                return Error{QStringLiteral("Die Tabelle hat keine Spalte \"%1\".").arg(name)};
            names += (c ? QStringLiteral(", ") : QString()) + engine::quoteName(field->Name);
            // Parameter numbers follow the column order, c + 1, which is why the bindings below
            // use Datum + 1 and the like.
            params += (c ? QStringLiteral(", ?") : QStringLiteral("?")) + QString::number(c + 1);
        }
        auto insert = sql::Statement::prepare(
            *m_connection,
            (QStringLiteral("INSERT INTO ") + engine::quoteName(kCallTable) + QStringLiteral(" (") +
             names + QStringLiteral(") VALUES (") + params + u')')
                .toUtf8()
                .toStdString());
        if (!insert)
            return Error{insert.error()};
        m_insertCall = std::move(insert).value();
    }
    sql::Statement& insert = m_insertCall;
    const auto bindNumber = [&](int parameter, const auto& value) {
        if (value)
            insert.bindInt(parameter, *value);
        else
            insert.bindNull(parameter);
    };
    // UTF-8 formed here and bound without a copy: the exchange's texts are short and ASCII.
    char ascii[3][32];
    // A slot for each text, declared outside the lambda because the bound pointers must hold until
    // the step. Up to 32 ASCII characters go into ascii; longer or other texts go into utf8.
    QByteArray utf8[3];
    const auto bindText = [&](int parameter, const QString& text, int slot) {
        // An empty text is stored as NULL.
        if (text.isEmpty()) {
            insert.bindNull(parameter);
            return;
        }
        if (narrowAscii(text, ascii[slot])) {
            insert.bindTextNoCopy(parameter, std::string_view(ascii[slot], size_t(text.size())));
            return;
        }
        utf8[slot] = text.toUtf8();
        insert.bindTextNoCopy(parameter,
                              std::string_view(utf8[slot].constData(), size_t(utf8[slot].size())));
    };
    char iso[10];
    // Exactly ten characters without a terminator, hence the explicit length. Dates that isoDate
    // refuses go through convert and are bound with a copy, as that text is only a temporary.
    if (call.datum && isoDate(*call.datum, iso))
        insert.bindTextNoCopy(Datum + 1, std::string_view(iso, sizeof iso));
    else if (call.datum)
        insert.bindText(Datum + 1, convert::isoDate(*call.datum));
    else
        insert.bindNull(Datum + 1);
    bindText(Uhrzeit + 1, call.uhrzeit, 0);
    bindText(Dauer + 1, call.dauer, 1);
    bindNumber(Nst + 1, call.nst);
    bindText(Rufnummer + 1, call.rufnummer, 2);
    bindNumber(Einheiten + 1, call.einheiten);
    bindNumber(Betrag + 1, call.betrag);
    // Every value is bound anew for each record: a rewind is enough.
    if (insert.step() != Step::Done) {
        const QString reason = insert.error();
        insert.reset();
        return Error{
            QStringLiteral("Der Datensatz kann nicht gespeichert werden (%1).").arg(reason)};
    }
    // commit rewinds only the cached statements, so this one must not be left stepped. Its text
    // pointers are stale once the method returns; the next call replaces them all before it steps.
    insert.rewind();
    return {};
}

Result<std::int64_t> FileDatabase::dataVersion()
{
    auto version = m_connection->dataVersion();
    if (!version)
        return Error{QStringLiteral("Der Stand der Datenbank ist nicht lesbar (%1).")
                         .arg(m_connection->lastError())};
    return *version;
}

} // namespace orvan::store::sqlite
