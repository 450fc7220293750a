/*
 * Wraps one libpq connection to a call database: it opens and checks it, runs statements with text
 * parameters, and moves rows in bulk with COPY in both directions. Server errors pass through
 * failure(), which words the message and notes whether a concurrent transaction was the cause, so
 * that a caller can decide to retry. Storing calls sets a flag that commit() turns into a
 * notification, and dataVersion() on other connections counts these to see that something changed.
 * The state kept beside the connection, such as the prepared insert and the listening, belongs to
 * that connection and moves with it.
 */
#include "store/postgres/ServerDatabase.h"

#include "store/CallStore.h"
#include "store/Engine.h"
#include "store/Schema.h"

#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <memory>
#include <set>

namespace orvan::store::postgres {

namespace {

// The Julian day of 2000-01-01: the server gives a date as the days since then.
constexpr std::int64_t kJulian2000 = 2451545;

// Lets a unique_ptr free a result, so that every early return releases it.
struct ResultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

QString quoted(const QString& name)
{
    return engine::quoteName(name);
}

// COPY's own states do not count as fine, so the start of a COPY is compared with its state
// directly. libpq reports a null result as a fatal error, which makes it not fine either.
bool fine(const PGresult* r)
{
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// A view into the result's memory: it must not be used after the result is cleared.
std::string_view cell(const PGresult* r, int row, int column)
{
    return {PQgetvalue(r, row, column), size_t(PQgetlength(r, row, column))};
}

// The whole text must be a number that fits: "12" is accepted, while "12a", an empty text and an
// overflow are not. After "12a" the target already holds 12, so it must not be used when this
// returns false.
bool number(std::string_view text, std::int64_t& into)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
    return error == std::errc() && end == text.data() + text.size();
}

// libpq's message, its first line, without the "ERROR:" libpq puts before it.
QString serverText(const char* message)
{
    // An error often continues with a LINE and a position marker below it. Only the first line
    // goes into messages, which are set in parentheses within a sentence.
    QString text = QString::fromUtf8(message).trimmed();
    if (text.startsWith(QStringLiteral("ERROR:")))
        text = text.mid(6).trimmed();
    return text.section(u'\n', 0, 0);
}

// The channel every commit that stored calls notifies.
const QString kChangeChannel = QStringLiteral("orvan_verbindungen");

} // namespace

// Escapes the characters that have a meaning in COPY's text form: the tab between fields, the line
// ends and the backslash itself. A text of a, tab, b, backslash, c becomes a\tb\\c. It works byte
// by byte, since no byte of a multi-byte UTF-8 character equals one of these. The digests of
// copied files are taken over this output, so other escapes would make known files look new.
void appendCopyText(QByteArray& line, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

bool isServerLocation(const QString& location)
{
    return Database::isServerLocation(location);
}

// The pointer is null after a move, and then there is nothing to close.
ServerDatabase::~ServerDatabase()
{
    if (m_conn)
        PQfinish(m_conn);
}

// The source is left with a null connection, so its destructor does not close the one handed over.
// The flags for listening and the prepared insert come along because they describe the state of
// that server session.
ServerDatabase::ServerDatabase(ServerDatabase&& other) noexcept
    : m_conn(std::exchange(other.m_conn, nullptr)), m_location(std::move(other.m_location)),
      m_readOnly(other.m_readOnly), m_inTransaction(other.m_inTransaction),
      m_conflict(other.m_conflict), m_storedCalls(other.m_storedCalls),
      m_listening(other.m_listening), m_insertPrepared(other.m_insertPrepared),
      m_heard(other.m_heard)
{
}

// The present connection is closed before the other is taken over. Without the test for
// self-assignment an object would close its own connection here and keep a dangling pointer.
ServerDatabase& ServerDatabase::operator=(ServerDatabase&& other) noexcept
{
    if (this != &other) {
        if (m_conn)
            PQfinish(m_conn);
        m_conn = std::exchange(other.m_conn, nullptr);
        m_location = std::move(other.m_location);
        m_readOnly = other.m_readOnly;
        m_inTransaction = other.m_inTransaction;
        m_conflict = other.m_conflict;
        m_storedCalls = other.m_storedCalls;
        m_listening = other.m_listening;
        m_insertPrepared = other.m_insertPrepared;
        m_heard = other.m_heard;
    }
    return *this;
}

namespace {

// Refuses a location that holds a password: it would end up in the settings ("LastFile") and
// in the process list. libpq's password file holds it instead.
Status checkNoPassword(const QByteArray& conninfo)
{
    // PQconninfoParse understands both the URI and the key=value form, so a password is found in
    // either. It reports what the address itself states and fills in no defaults, so a password
    // from the environment is not objected to.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &error);
    if (!options) {
        // The message is converted before it is freed. libpq may leave it null, for instance when
        // memory runs out, and the reason is then empty.
        const QString reason = error ? serverText(error) : QString();
        PQfreemem(error);
        return Error{
            QStringLiteral("Die Adresse der Server-Datenbank ist ungültig (%1).").arg(reason)};
    }
    bool password = false;
    // The array ends with an entry whose keyword is null. An empty password counts as none.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    PQconninfoFree(options);
    if (password)
        return Error{QStringLiteral(
            "Die Adresse der Server-Datenbank enthält ein Kennwort. Das Programm speichert keine "
            "Kennwörter: tragen Sie es in die Kennwortdatei ~/.pgpass ein und lassen Sie es in "
            "der Adresse weg.")};
    return {};
}

// The sslmode the location asks for ("prefer" when it names none).
QString sslModeOf(const QByteArray& conninfo)
{
    QString mode = QStringLiteral("prefer");
    if (PQconninfoOption* options = PQconninfoParse(conninfo.constData(), nullptr)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "sslmode") == 0 && o->val && *o->val)
                mode = QString::fromUtf8(o->val);
        PQconninfoFree(options);
    }
    return mode;
}

// Why a connection failed, in words a user can act on: a server that offers no encryption the
// address asks for, or a certificate that cannot be checked, says so.
QString unreachable(const QString& location, const QByteArray& conninfo, pg_conn* conn)
{
    // The cases go from the special to the general: "does not support SSL" also contains "SSL" and
    // would be caught by the second test if that came first. The tests look for libpq's English
    // wording; a translated message ends in the general sentence.
    const QString reason = serverText(PQerrorMessage(conn));
    const QString mode = sslModeOf(conninfo);
    // With these modes libpq refuses an unencrypted connection. With the others the failure is not
    // put down to encryption.
    const bool required = mode == u"require" || mode == u"verify-ca" || mode == u"verify-full";
    if (required && reason.contains(QStringLiteral("does not support SSL")))
        return QStringLiteral("Die Server-Datenbank \"%1\" wird nicht geöffnet: die Adresse "
                              "verlangt eine verschlüsselte Verbindung (sslmode=%2), der Server "
                              "bietet aber keine an. Richten Sie SSL auf dem Server ein, oder "
                              "nehmen Sie sslmode=%2 aus der Adresse, wenn das Netz es erlaubt "
                              "(%3).")
            .arg(location, mode, reason);
    if (required &&
        (reason.contains(QStringLiteral("certificate")) || reason.contains(QStringLiteral("SSL"))))
        return QStringLiteral("Die verschlüsselte Verbindung zur Server-Datenbank \"%1\" kommt "
                              "nicht zustande (sslmode=%2): das Zertifikat des Servers kann nicht "
                              "geprüft werden oder ist nicht das erwartete (%3).")
            .arg(location, mode, reason);
    return QStringLiteral("Die Server-Datenbank \"%1\" ist nicht erreichbar (%2).")
        .arg(location, reason);
}

} // namespace

// Returns a connection whose schema has been checked, or an error. The object owns the connection
// from the moment it is made, so each early return closes it.
Result<ServerDatabase> ServerDatabase::open(const QString& location, bool readOnly)
{
    const QByteArray conninfo = location.toUtf8();
    if (Status s = checkNoPassword(conninfo); !s)
        return Error{s.error()};
    ServerDatabase db;
    db.m_location = location;
    db.m_readOnly = readOnly;
    db.m_conn = PQconnectdb(conninfo.constData());
    // libpq hands back a connection object even when connecting failed; the reason is read from it
    // before it is closed.
    if (PQstatus(db.m_conn) != CONNECTION_OK)
        return Error{unreachable(location, conninfo, db.m_conn)};
    // Texts are sent and read as UTF-8 throughout this class, so the session must use that
    // encoding whatever the database's own is.
    if (PQsetClientEncoding(db.m_conn, "UTF8") != 0)
        return Error{
            QStringLiteral("Die Server-Datenbank \"%1\" spricht kein UTF-8.").arg(location)};
    // For read-only use the server itself refuses writes by later transactions, in addition to
    // checkWritable(). The ISO date style makes dates that arrive as text read like 2024-03-05,
    // whatever the server's setting.
    const char* session = readOnly ? "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY; "
                                     "SET DateStyle = ISO"
                                   : "SET DateStyle = ISO";
    if (Status s = db.exec(QString::fromLatin1(session)); !s)
        return Error{s.error()};
    if (Status s = db.checkSchema(); !s)
        return Error{s.error()};
    return db;
}

// Fetches all table and column names of the current schema in one query and compares them with the
// program's schema. Everything absent is gathered first, so that the message names it in full.
// PostgreSQL shows a role only columns it has some right to, so a table the role may not touch
// counts as missing too.
Status ServerDatabase::checkSchema()
{
    ResultPtr r(PQexec(m_conn, "SELECT table_name, column_name FROM information_schema.columns "
                               "WHERE table_schema = current_schema()"));
    if (!fine(r.get()))
        return Error{failure(r.get())};
    // The pairs answer for columns, the plain names for tables and views; views are found because
    // information_schema.columns lists their columns as well.
    std::set<std::pair<QString, QString>> present;
    std::set<QString> tables;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const QString table = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        present.insert({table, QString::fromUtf8(PQgetvalue(r.get(), i, 1))});
        tables.insert(table);
    }
    QStringList missing;
    for (const schema::Table& t : schema::tables()) {
        if (!tables.count(t.name)) {
            missing << QStringLiteral("die Tabelle \"%1\"").arg(t.name);
            // The columns of a missing table are not reported one by one.
            continue;
        }
        for (const schema::Column& c : t.columns)
            if (!present.count({t.name, c.name}))
                missing
                    << QStringLiteral("die Spalte \"%1\" der Tabelle \"%2\"").arg(c.name, t.name);
        // The row number column is asked for separately, and only for call tables; readCalls sorts
        // by it.
        if (t.callTable && !present.count({t.name, schema::kRowNumberColumn}))
            missing << QStringLiteral("die Spalte \"%1\" der Tabelle \"%2\"")
                           .arg(schema::kRowNumberColumn, t.name);
    }
    for (int n = 1; n <= 8; ++n)
        if (!tables.count(schema::extensionViewName(n)))
            missing << QStringLiteral("die Abfrage \"%1\"").arg(schema::extensionViewName(n));
    if (missing.isEmpty())
        return {};
    // Joins the names as a German sentence does: three of them become "A, B und C", and a single
    // one stands alone.
    const QString list = missing.size() == 1
                             ? missing.front()
                             : missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")) +
                                   QStringLiteral(" und ") + missing.back();
    return Error{QStringLiteral("Der Server-Datenbank \"%1\" fehlt %2. Legen Sie die Tabellen mit "
                                "\"orvan-vuv-cli create %1\" an.")
                     .arg(m_location, list)};
}

// Builds the schema in an existing, reachable database. It does not create the database itself,
// and it refuses when the call table is already there.
Status ServerDatabase::create(const QString& location)
{
    const QByteArray conninfo = location.toUtf8();
    if (Status s = checkNoPassword(conninfo); !s)
        return s;
    ServerDatabase db;
    db.m_location = location;
    db.m_conn = PQconnectdb(conninfo.constData());
    if (PQstatus(db.m_conn) != CONNECTION_OK)
        return Error{unreachable(location, conninfo, db.m_conn)};
    PQsetClientEncoding(db.m_conn, "UTF8");
    {
        const QByteArray name = kCallTable.toUtf8();
        const char* values[] = {name.constData()};
        ResultPtr r(PQexecParams(db.m_conn,
                                 "SELECT 1 FROM information_schema.tables WHERE table_schema = "
                                 "current_schema() AND table_name = $1",
                                 1, nullptr, values, nullptr, nullptr, 0));
        if (!fine(r.get()))
            return Error{db.failure(r.get())};
        // The call table alone is looked for. If another table of the schema exists already, its
        // CREATE fails later and the transaction is rolled back.
        if (PQntuples(r.get()) > 0)
            return Error{QStringLiteral("Die Server-Datenbank \"%1\" enthält schon eine Tabelle "
                                        "\"%2\"; sie wird nicht angelegt.")
                             .arg(location, kCallTable)};
    }
    // One transaction: the database holds the whole schema or none of it. The journal's
    // exclusion constraint compares a text key and a range in one index: btree_gist.
    QStringList statements{QStringLiteral("BEGIN"),
                           QStringLiteral("CREATE EXTENSION IF NOT EXISTS btree_gist")};
    // Tables come before the views, since a view can be created only when the tables it selects
    // from exist.
    for (const schema::Table& t : schema::tables())
        statements << schema::postgresCreate(t);
    for (int n = 1; n <= 8; ++n)
        statements << QStringLiteral("CREATE VIEW %1 AS %2")
                          .arg(quoted(schema::extensionViewName(n)),
                               schema::postgresExtensionViewSql(n));
    statements << QStringLiteral("COMMIT");
    // The first failing statement ends the loop. The rollback's own result is ignored: the message
    // returned is the one of the statement that failed, and a ROLLBACK after a failed BEGIN does
    // no harm.
    for (const QString& statement : statements)
        if (Status s = db.exec(statement); !s) {
            (void)db.exec(QStringLiteral("ROLLBACK"));
            return Error{QStringLiteral("Die Server-Datenbank \"%1\" kann nicht aufgebaut werden "
                                        "(%2).")
                             .arg(location, s.error())};
        }
    return {};
}

// Turns a failed result into a message and records whether it was a conflict. Without a result the
// connection's last error is used, so call it before another statement replaces that error. The
// flag is set anew on each call, and a later failure of another kind clears it.
QString ServerDatabase::failure(pg_result* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString text = serverText(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn));
    // The SQLSTATE belongs to the result and is copied. It is absent for errors that libpq raises
    // itself, and an empty code matches none of the cases below.
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    // Another take-over of the same lines came first (exclusion or key), or the transaction lost
    // against another one.
    m_conflict = code == "23P01" || code == "23505" || code == "40001" || code == "40P01";
    // A missing privilege, or a write in a read-only transaction. The message names the role, as
    // that is what an administrator has to look up.
    if (code == "42501" || code == "25006") {
        const QString role = QString::fromUtf8(PQuser(m_conn));
        return QStringLiteral("Die Rolle \"%1\" darf das in der Server-Datenbank nicht (%2).")
            .arg(role, text);
    }
    // Asked last, once the server's own codes have been looked at: a connection that has broken
    // gets a message of its own instead of libpq's bare text.
    if (PQstatus(m_conn) != CONNECTION_OK)
        return QStringLiteral("Die Verbindung zur Server-Datenbank ist abgebrochen (%1).")
            .arg(text);
    return text;
}

// Accepts several statements separated by semicolons: PQexec stops at the first that fails and
// returns the last result. open() sends its session settings this way.
Status ServerDatabase::exec(const QString& sqlText)
{
    ResultPtr r(PQexec(m_conn, sqlText.toUtf8().constData()));
    if (!fine(r.get()))
        return Error{failure(r.get())};
    return {};
}

// Sends every value as text. A position is null when nulls marks it; nulls may be shorter than
// values, and the positions beyond its end then count as not null.
Status ServerDatabase::execParams(const char* sqlText, const std::vector<QByteArray>& values,
                                  const std::vector<bool>& nulls)
{
    std::vector<const char*> pointers(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        pointers[i] = (i < nulls.size() && nulls[i]) ? nullptr : values[i].constData();
    ResultPtr r(PQexecParams(m_conn, sqlText, int(values.size()), nullptr, pointers.data(), nullptr,
                             nullptr, 0));
    if (!fine(r.get()))
        return Error{failure(r.get())};
    return {};
}

namespace {

// Big-endian integers of the binary COPY format.
std::int64_t bigEndian(const char* at, int bytes)
{
    // Collected unsigned, with each byte taken as 0 to 255; a signed char would otherwise spread
    // its sign over the higher bytes. The width must be 1 to 8.
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | std::uint8_t(at[i]);
    // Sign-extended from its width.
    const int shift = 64 - 8 * bytes;
    // The shift up puts the number's own sign bit at the top, and the shift back copies it down.
    // Two bytes FF FF give 65535, are shifted by 48 and come back as -1, which is how the trailer
    // and a null field are recognised.
    return std::int64_t(v << shift) >> shift;
}

} // namespace

// Replaces the store's content with the server's calls in row number order. A row with an
// unexpected shape, or one the store refuses, is noted and passed over. An error the server
// reports at the end empties the store again, so that no partial set is left behind.
Result<SkippedRows> ServerDatabase::readCalls(CallStore& calls)
{
    calls.clear();
    const auto unreadable = [&](const QString& why) {
        return Error{QStringLiteral("Die Verbindungen können nicht gelesen werden (%1).").arg(why)};
    };
    // Room for the rows the server's statistics expect (without counting them first).
    std::int64_t expected = 0;
    {
        ResultPtr estimate(PQexec(m_conn,
                                  "SELECT CAST(greatest(reltuples, 0) AS bigint) FROM "
                                  "pg_class WHERE oid = to_regclass('\"Gesprächsdaten\"')"));
        // The estimate only serves to reserve memory. If it cannot be had, expected stays 0 and
        // the reading goes on without it.
        if (fine(estimate.get()) && PQntuples(estimate.get()) == 1)
            (void)number(cell(estimate.get(), 0, 0), expected);
    }
    // The rows in COPY's binary form: no text to parse for the numbers and dates, and the
    // rows come as the server sends them rather than all at once.
    const std::string copy =
        QStringLiteral("COPY (SELECT CAST(\"Datum\" AS date), CAST(\"Uhrzeit\" AS text), "
                       "CAST(\"Dauer\" AS text), CAST(\"Nst\" AS bigint), CAST(\"Rufnummer\" AS "
                       "text), CAST(\"Einheiten\" AS bigint), CAST(\"Betrag\" AS bigint) FROM %1 "
                       "ORDER BY %2) TO STDOUT (FORMAT binary)")
            .arg(quoted(kCallTable), quoted(schema::kRowNumberColumn))
            .toStdString();
    // The casts in the statement fix the width of each field: 4 bytes for the date, 8 for each
    // bigint, and any length for the texts. The checks below rely on these widths, so a cast and
    // its case must be changed together.
    ResultPtr started(PQexec(m_conn, copy.c_str()));
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT)
        return unreadable(failure(started.get()));
    if (expected > 0)
        calls.reserve(size_t(expected), size_t(expected) * 24);
    SkippedRows skipped;
    std::array<FieldValue, CallColumnCount> values;
    // The header comes once, ahead of the first row, and a row may follow it in the same buffer.
    bool header = true;
    std::int64_t row = 0;
    QString broken;
    for (;;) {
        char* buffer = nullptr;
        // Waits for the next piece of data. libpq allocates the buffer, and the guard below frees
        // it on every way out of this pass.
        const int size = PQgetCopyData(m_conn, &buffer, 0);
        if (size < 0)
            break; // -1: done; -2: failed, said by the result below
        std::unique_ptr<char, decltype(&PQfreemem)> held(buffer, PQfreemem);
        const char* at = buffer;
        const char* const end = buffer + size;
        if (header) {
            // "PGCOPY\n\377\r\n\0", flags, and the length of an extension to skip.
            if (size < 19)
                return unreadable(QStringLiteral("unerwartete Antwort des Servers"));
            at += 15;
            // Steps over the length field and the extension it announces; with a length of 0 that
            // is just the 4 bytes. What remains is a row, or nothing.
            at += 4 + bigEndian(at, 4);
            header = false;
        }
        // Too short for a field count: the buffer held the header alone.
        if (end - at < 2)
            continue;
        const std::int64_t fields = bigEndian(at, 2);
        at += 2;
        if (fields == -1)
            continue; // the trailer
        // Counts from 1 and includes rows that are passed over, so the number in a message is the
        // row's position in the sorted result.
        ++row;
        bool ok = fields == CallColumnCount;
        for (int c = 0; ok && c < CallColumnCount; ++c) {
            FieldValue& v = values[size_t(c)];
            // The array is reused from row to row; without this reset a null field would keep the
            // value of the row before.
            v = FieldValue{};
            if (end - at < 4) {
                ok = false;
                break;
            }
            const std::int64_t length = bigEndian(at, 4);
            at += 4;
            // A length of -1 stands for null. No bytes follow it, and the field keeps the fresh
            // value set above.
            if (length < 0)
                continue;
            // The announced length is checked against the buffer before at moves on by it.
            if (end - at < length) {
                ok = false;
                break;
            }
            switch (c) {
            case Datum:
                ok = length == 4;
                v.kind = FieldValue::Kind::Date;
                // The server's day count is signed: 2024-03-05 arrives as 8830 and gives Julian
                // day 2460375, while 1999-12-31 arrives as -1 and gives 2451544.
                v.number = kJulian2000 + bigEndian(at, 4);
                break;
            case Nst:
            case Einheiten:
            case Betrag:
                ok = length == 8;
                v.kind = c == Betrag ? FieldValue::Kind::Currency : FieldValue::Kind::Integer;
                v.number = bigEndian(at, 8);
                break;
            default:
                v.kind = FieldValue::Kind::Text;
                // The view points into the buffer libpq allocated and is valid only until this
                // pass of the loop ends, so the append must happen before that.
                v.text = std::string_view(at, size_t(length));
            }
            at += length;
        }
        if (!ok) {
            skipped.add(row, QStringLiteral("Ein Wert hat eine unerwartete Form."));
            continue;
        }
        if (Status s = calls.append(values); !s)
            skipped.add(row, s.error());
    }
    // The rows do not tell whether the COPY ended well; that comes with this result. An error
    // halfway through the table shows here.
    ResultPtr r(PQgetResult(m_conn));
    const bool fineEnd = fine(r.get());
    const QString why = fineEnd ? QString() : failure(r.get());
    // libpq accepts the next command only after the results have been read down to null. The
    // message was taken beforehand, since it comes from the result and the connection's present
    // state.
    while (PGresult* more = PQgetResult(m_conn))
        PQclear(more);
    if (!fineEnd) {
        calls.clear();
        return unreadable(why);
    }
    return skipped;
}

Result<std::int64_t> ServerDatabase::callCount()
{
    ResultPtr r(PQexec(m_conn, "SELECT count(*) FROM \"Gesprächsdaten\""));
    std::int64_t count = 0;
    if (!fine(r.get()) || !number(cell(r.get(), 0, 0), count))
        return Error{failure(r.get())};
    return count;
}

// Answers from the flag given to open(), without asking the server.
Status ServerDatabase::checkWritable()
{
    if (m_readOnly)
        return Error{
            QStringLiteral("Die Datenbank \"%1\" ist nur zum Lesen geöffnet.").arg(m_location)};
    return {};
}

// The flags are reset only once BEGIN has succeeded. From then on a conflict that
// lastWasConflict() reports belongs to this transaction and not to an earlier one.
Status ServerDatabase::begin()
{
    if (Status s = exec(QStringLiteral("BEGIN")); !s)
        return s;
    m_inTransaction = true;
    m_conflict = false;
    m_storedCalls = false;
    return {};
}

Status ServerDatabase::commit()
{
    m_inTransaction = false;
    // Delivered to the listening connections when the transaction commits, not before.
    if (std::exchange(m_storedCalls, false))
        if (Status s = exec(QStringLiteral("NOTIFY ") + quoted(kChangeChannel)); !s) {
            rollback();
            return s;
        }
    ResultPtr r(PQexec(m_conn, "COMMIT"));
    // A transaction that failed earlier ends in ROLLBACK at its COMMIT.
    if (!fine(r.get()))
        return Error{failure(r.get())};
    // The status is fine in this case too, so only the command tag gives it away. Without this
    // test, data that was discarded would be reported as stored.
    if (qstrcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
        return Error{QStringLiteral("Die Transaktion wurde zurückgenommen.")};
    return {};
}

// May be called without an open transaction; it then only clears the flags. The conflict flag
// stays, so a caller can still ask after the rollback why the transaction failed.
void ServerDatabase::rollback()
{
    if (m_inTransaction)
        (void)exec(QStringLiteral("ROLLBACK"));
    m_inTransaction = false;
    // The calls are gone, so a later commit must not announce them.
    m_storedCalls = false;
}

// Runs a statement with its values as text. The byte arrays own the texts while libpq reads them
// through the pointers; a null value keeps its null pointer. No parameter types are given, so the
// server infers them from the statement, or from a cast in it.
Result<std::shared_ptr<pg_result>> ServerDatabase::execValues(std::string_view sqlText,
                                                              const Values& values)
{
    std::vector<QByteArray> texts(values.size());
    std::vector<const char*> pointers(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        if (!values[i].isNull()) {
            texts[i] = values[i].utf8();
            pointers[i] = texts[i].constData();
        }
    // libpq needs a terminating zero, which a string_view does not guarantee.
    const std::string text(sqlText);
    std::shared_ptr<pg_result> r(PQexecParams(m_conn, text.c_str(), int(values.size()), nullptr,
                                              pointers.data(), nullptr, nullptr, 0),
                                 PQclear);
    if (!fine(r.get()))
        return Error{failure(r.get())};
    return r;
}

// Returns the number of rows the statement affected. An insert that passes over a conflict gives
// 0, which is how copyTable notices a row already there. Statements without a count give an empty
// text, and that becomes 0 too.
Result<std::int64_t> ServerDatabase::run(std::string_view sqlText, const Values& values)
{
    auto r = execValues(sqlText, values);
    if (!r)
        return Error{r.error()};
    std::int64_t changed = 0;
    const char* tuples = PQcmdTuples(r->get());
    if (tuples && *tuples && !number(tuples, changed))
        changed = 0;
    return changed;
}

// Copies every cell, so the rows stay usable after the server's result is freed. Null becomes an
// empty optional and is thereby told apart from an empty text.
Result<ResultRows> ServerDatabase::query(std::string_view sqlText, const Values& values)
{
    auto result = execValues(sqlText, values);
    if (!result)
        return Error{result.error()};
    PGresult* r = result->get();
    ResultRows out(size_t(PQntuples(r)));
    const int columns = PQnfields(r);
    for (int i = 0; i < int(out.size()); ++i) {
        auto& cells = out[size_t(i)].cells;
        cells.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c)
            cells.push_back(PQgetisnull(r, i, c) ? std::nullopt
                                                 : std::optional<QByteArray>(QByteArray(
                                                       PQgetvalue(r, i, c), PQgetlength(r, i, c))));
    }
    return out;
}

Result<std::vector<std::vector<std::optional<QByteArray>>>>
ServerDatabase::rows(std::string_view sqlText, const std::vector<std::optional<QByteArray>>& values)
{
    auto result = query(sqlText, Values(values.begin(), values.end()));
    if (!result)
        return Error{result.error()};
    std::vector<std::vector<std::optional<QByteArray>>> out;
    out.reserve(result->size());
    for (ResultRow& row : *result)
        out.push_back(std::move(row.cells));
    return out;
}

// Hands the rows over one at a time without copying their cells. One row object is refilled for
// all of them, and its arrays point into the result, so the callback must make a deep copy of
// whatever it wants to keep. The result itself is held whole until the last row.
Status ServerDatabase::queryEach(std::string_view sqlText, const Values& values,
                                 const std::function<void(const ResultRow&)>& each)
{
    auto result = execValues(sqlText, values);
    if (!result)
        return Error{result.error()};
    PGresult* r = result->get();
    ResultRow row;
    row.cells.resize(size_t(PQnfields(r)));
    for (int i = 0; i < PQntuples(r); ++i) {
        for (int c = 0; c < int(row.cells.size()); ++c) {
            if (PQgetisnull(r, i, c))
                row.cells[size_t(c)].reset();
            else
                row.cells[size_t(c)] =
                    QByteArray::fromRawData(PQgetvalue(r, i, c), PQgetlength(r, i, c));
        }
        each(row);
    }
    return {};
}

// The name is passed as a value and compared exactly, case included. Views are listed in
// information_schema.tables as well and are found too.
Result<bool> ServerDatabase::hasTable(const QString& name)
{
    auto rows = query("SELECT 1 FROM information_schema.tables WHERE table_schema = "
                      "current_schema() AND table_name = $1",
                      {name});
    if (!rows)
        return Error{rows.error()};
    return !rows->empty();
}

// Needs an open transaction, since PostgreSQL refuses LOCK TABLE outside one and holds the lock
// until its end. The mode keeps out other writers and other holders of the same lock, while plain
// reading goes on. The list must not be empty, or the statement would name no table.
Status ServerDatabase::lockTables(const QStringList& tables)
{
    QStringList names;
    for (const QString& t : tables)
        names << quoted(t);
    return exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                    .arg(names.join(QStringLiteral(", "))));
}

// Asks fill for each row, writes it as a COPY line and sends all lines together at the end. With a
// count of 0 an empty COPY is run.
Status ServerDatabase::insertRows(const QString& table, const QStringList& columns,
                                  std::size_t count, const RowFill& fill)
{
    QByteArray lines;
    // One row serves for all of them and is not cleared in between: a column that fill leaves
    // alone keeps the value of the row before.
    Values row(size_t(columns.size()));
    for (std::size_t i = 0; i < count; ++i) {
        fill(i, row);
        for (size_t c = 0; c < row.size(); ++c) {
            if (c)
                lines += '\t';
            if (row[c].isNull()) {
                lines += "\\N";
                continue;
            }
            if (row[c].kind() == Value::Kind::Integer) {
                lines += QByteArray::number(qint64(row[c].integer()));
                continue;
            }
            // An empty text is sent as an empty text here, unlike in copyLine and insertCall,
            // which store null for it.
            const QByteArray& text = row[c].text();
            appendCopyText(lines, std::string_view(text.constData(), size_t(text.size())));
        }
        lines += '\n';
    }
    return copyIn(table, columns, lines);
}

// Sends finished COPY lines to the named columns. The fields of each line must follow the order of
// columns and be escaped as appendCopyText does it. Run outside a transaction, the COPY is
// committed by itself.
Status ServerDatabase::copyIn(const QString& table, const QStringList& columns,
                              const QByteArray& lines)
{
    QStringList names;
    for (const QString& c : columns)
        names << quoted(c);
    const QByteArray statement = (QStringLiteral("COPY ") + quoted(table) + QStringLiteral(" (") +
                                  names.join(QStringLiteral(", ")) + QStringLiteral(") FROM STDIN"))
                                     .toUtf8();
    ResultPtr r(PQexec(m_conn, statement.constData()));
    if (PQresultStatus(r.get()) != PGRES_COPY_IN)
        return Error{failure(r.get())};
    // Pieces of 1 MiB keep each length within the int that libpq takes. They may cut a line in
    // two, because the server reads them as one stream: 2.5 MiB goes out as 1, 1 and 0.5.
    constexpr qsizetype kChunk = 1 << 20;
    for (qsizetype at = 0; at < lines.size(); at += kChunk)
        if (PQputCopyData(m_conn, lines.constData() + at,
                          int(std::min(kChunk, lines.size() - at))) != 1)
            break;
    // The null says that the data ended normally; a text in its place would make the server
    // abandon the COPY. If libpq cannot send the end, there is no result, and failure() turns to
    // the connection's message.
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        return Error{failure(nullptr)};
    // The server's verdict on the rows comes only now: a value it cannot read or a violated key
    // fails the whole COPY, not a single row.
    r.reset(PQgetResult(m_conn));
    const bool ok = fine(r.get());
    const QString why = ok ? QString() : failure(r.get());
    // Whatever follows: the COPY's last result.
    while (PGresult* more = PQgetResult(m_conn))
        PQclear(more);
    if (!ok)
        return Error{why};
    // Noted only after success, so that commit() announces calls that were really taken in. Other
    // tables send no notification.
    if (table == kCallTable)
        m_storedCalls = true;
    return {};
}

// Swaps a table's whole content in a transaction of its own, so other connections see either the
// old rows or the new ones. It must not be called inside an open transaction, because its commit
// would end that one. Empty lines leave the table empty.
Status ServerDatabase::replaceRows(const QString& table, const QStringList& columns,
                                   const QByteArray& lines)
{
    if (Status s = begin(); !s)
        return s;
    Status s = exec(QStringLiteral("DELETE FROM ") + quoted(table));
    // Copies only if the DELETE succeeded; after an error the server would reject the COPY, and
    // its message would hide the first one.
    if (s)
        s = copyIn(table, columns, lines);
    if (!s) {
        rollback();
        return s;
    }
    return commit();
}

// Returns a counter that grows when other connections commit calls. The number means nothing by
// itself: callers compare it with an earlier one. Listening begins with the first call, so commits
// made before it are not counted.
Result<std::int64_t> ServerDatabase::dataVersion()
{
    if (!m_listening) {
        if (Status s = exec(QStringLiteral("LISTEN ") + quoted(kChangeChannel)); !s)
            return Error{s.error()};
        m_listening = true;
    }
    // Takes in what has already arrived and does not wait for more, so the method can be called
    // repeatedly at short intervals.
    if (PQconsumeInput(m_conn) != 1)
        return Error{QStringLiteral("Die Verbindung zur Server-Datenbank ist abgebrochen (%1).")
                         .arg(serverText(PQerrorMessage(m_conn)))};
    // The server delivers a connection its own notifications too. They are told apart by the
    // backend's process ID: after two commits elsewhere and one here the counter has grown by 2.
    const int own = PQbackendPID(m_conn);
    while (PGnotify* heard = PQnotifies(m_conn)) {
        if (heard->be_pid != own)
            ++m_heard;
        // libpq allocates each notification and leaves freeing it to the caller.
        PQfreemem(heard);
    }
    return m_heard;
}

Status ServerDatabase::insertCall(const CallRecord& call)
{
    // Prepared once a connection: each call is then one round trip with its values alone.
    static constexpr const char* kInsert = "orvan_insert_call";
    if (!m_insertPrepared) {
        ResultPtr r(PQprepare(m_conn, kInsert,
                              "INSERT INTO \"Gesprächsdaten\" (\"Datum\", \"Uhrzeit\", \"Dauer\", "
                              "\"Nst\", \"Rufnummer\", \"Einheiten\", \"Betrag\") VALUES ($1, $2, "
                              "$3, $4, $5, $6, $7)",
                              CallColumnCount, nullptr));
        if (!fine(r.get()))
            return Error{QStringLiteral("Der Datensatz kann nicht gespeichert werden (%1).")
                             .arg(failure(r.get()))};
        // Set only after success, so a failed preparation is tried again with the next call. The
        // statement lasts as long as the connection, which is why the flag moves with it.
        m_insertPrepared = true;
    }
    std::array<QByteArray, CallColumnCount> values;
    // All pointers start as null, and a field that is not filled in below is stored as null.
    std::array<const char*, CallColumnCount> pointers{};
    // An empty text is stored as null, the same as copyLine does, so a call looks alike whichever
    // way it was stored.
    const auto text = [&](int c, const QString& t) {
        if (!t.isEmpty()) {
            values[size_t(c)] = t.toUtf8();
            pointers[size_t(c)] = values[size_t(c)].constData();
        }
    };
    // Tests whether there is a value, not whether it is zero: a 0 is stored as 0.
    const auto integer = [&](int c, const auto& n) {
        if (n) {
            values[size_t(c)] = QByteArray::number(qint64(*n));
            pointers[size_t(c)] = values[size_t(c)].constData();
        }
    };
    if (call.datum) {
        values[Datum] = call.datum->toString(Qt::ISODate).toLatin1();
        pointers[Datum] = values[Datum].constData();
    }
    text(Uhrzeit, call.uhrzeit);
    text(Dauer, call.dauer);
    integer(Nst, call.nst);
    text(Rufnummer, call.rufnummer);
    integer(Einheiten, call.einheiten);
    integer(Betrag, call.betrag);
    ResultPtr r(
        PQexecPrepared(m_conn, kInsert, CallColumnCount, pointers.data(), nullptr, nullptr, 0));
    if (!fine(r.get()))
        return Error{QStringLiteral("Der Datensatz kann nicht gespeichert werden (%1).")
                         .arg(failure(r.get()))};
    // The notification itself is left to commit(), which sends it along with the transaction.
    m_storedCalls = true;
    return {};
}

} // namespace orvan::store::postgres
