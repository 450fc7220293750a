/*
 * Appends numbered, hash-chained entries to the table Protokoll, reads them back, checks the chain
 * and formats it as German text. An append runs alike on an SQLite file and a PostgreSQL server:
 * join or begin a transaction, read the last number and hash, let makeEntry build the next entry,
 * insert it. Those steps must share one transaction, since the new hash covers the old one. The
 * Database and DataControl overloads pick the engine. verifyChangeLog recomputes the chain from
 * the list readChangeLog returns, which must be in order of number.
 */
#include "store/ChangeLog.h"

#include "common/Plural.h"
#include "store/DataControl.h"
#include "store/Schema.h"
#include "store/Sqlite.h"
#include "store/postgres/ServerDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>

#include <sqlite3.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>

namespace orvan::store {

namespace {

using Step = sql::Statement::Step;

// Any value of the server's advisory locks, the same on every PC: appends to the log queue on it.
constexpr const char* kLockSql = "SELECT pg_advisory_xact_lock(3080025)";

// UTF-8 both for the hash and for the server's parameters, so the hashed bytes depend neither on
// the engine nor on the PC's locale.
QByteArray field(const QString& text)
{
    return text.toUtf8();
}

Error unreadable(const QString& reason)
{
    return Error{QStringLiteral("Das Protokoll der Datenbank ist nicht lesbar: %1").arg(reason)};
}

Error unwritten(const QString& reason)
{
    return Error{
        QStringLiteral("Der Eintrag ins Protokoll kann nicht geschrieben werden: %1").arg(reason)};
}

// The entry to append after the last one (number and hash; none for an empty log).
ChangeEntry makeEntry(const Change& change, std::int64_t lastNumber, const QString& lastHash)
{
    ChangeEntry entry;
    // An empty log comes in as 0 and an empty hash, so its first entry gets number 1 and is
    // chained to an empty string.
    entry.number = lastNumber + 1;
    const QDateTime when = change.when.isValid() ? change.when : QDateTime::currentDateTimeUtc();
    // Fixed here as text to the whole second. This very string is stored and hashed, so a check
    // needs no parsing or reformatting of times.
    entry.when = when.toUTC().toString(Qt::ISODate);
    entry.user = systemUser();
    entry.program = programName();
    entry.what = change.what;
    entry.detail = change.detail;
    entry.calls = change.calls.count;
    entry.seconds = change.calls.seconds;
    entry.units = change.calls.units;
    entry.amount = change.calls.amount;
    // Must come last: expectedHash reads the fields set above, and one changed after this line
    // would make the entry fail its own check.
    entry.hash = entry.expectedHash(lastHash);
    return entry;
}

// The order is shared by the binds 1 to 11 in appendChange and the reads 0 to 10 in readChangeLog;
// a column moved here must move there too. Unquoted names do for SQLite, which ignores their case.
// The server's statements spell them out in quotes, because PostgreSQL folds unquoted names to
// lower case.
const char* const kColumns = "Nr, Zeitpunkt, Benutzer, Programm, Vorgang, Angaben, Verbindungen, "
                             "Dauer, Einheiten, Betrag, Hashwert";

} // namespace

QString ChangeEntry::expectedHash(const QString& previous) const
{
    // Fields joined by a unit separator, which no field holds unescaped: the texts are
    // length-prefixed, so that moving text from one field into the next changes the hash.
    QByteArray data = previous.toLatin1();
    // The length counts UTF-8 bytes, not characters: "abc" goes in as 3:abc, "ü" as 2:ü, and an
    // empty text still leaves 0: behind the separator.
    const auto add = [&](const QByteArray& value) {
        data += '\x1f';
        data += QByteArray::number(value.size());
        data += ':';
        data += value;
    };
    // The order and the decimal form of the numbers are part of the stored format: any change here
    // makes the entries already logged fail verifyChangeLog. The hash field itself stays out.
    add(QByteArray::number(qint64(number)));
    add(field(when));
    add(field(user));
    add(field(program));
    add(field(what));
    add(field(detail));
    add(QByteArray::number(qint64(calls)));
    add(QByteArray::number(qint64(seconds)));
    add(QByteArray::number(qint64(units)));
    add(QByteArray::number(qint64(amount)));
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// An account without an entry in the user database is recorded by its numeric id. getpwuid hands
// back storage that a later call may overwrite, so the name is copied at once.
QString systemUser()
{
    // The account the process runs as, not what the environment claims.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(geteuid());
}

// The file name of the running program, followed by a blank and the version if one is set. Without
// a known path the application name stands in.
QString programName()
{
    const QString path = QCoreApplication::applicationFilePath();
    QString name =
        path.isEmpty() ? QCoreApplication::applicationName() : QFileInfo(path).fileName();
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        name += u' ' + version;
    return name;
}

Status appendChange(sql::Connection& db, const Change& change)
{
    if (!db.isOpen())
        return unwritten(QStringLiteral("Es ist keine Datenbank geöffnet."));
    std::optional<sql::Transaction> own;
    // Autocommit is on exactly when no transaction is open. Then this call begins its own;
    // otherwise it joins the caller's and leaves commit and rollback to the caller.
    if (sqlite3_get_autocommit(db.handle())) {
        auto t = sql::Transaction::begin(db);
        if (!t)
            return unwritten(t.error());
        // Held in the outer optional so that it lives until the commit at the end, and so that an
        // empty optional marks a joined transaction.
        own.emplace(std::move(t).value());
    }
    // The statement text is built once per process but executed at each append. SQLite takes table
    // creation into the transaction, so a rollback undoes a freshly made table together with the
    // entry.
    static const std::string create =
        schema::sqliteCreate(*schema::table(kChangeLogTable)).toStdString();
    if (Status s = db.exec(create.c_str()); !s)
        return unwritten(s.error());
    std::int64_t lastNumber = 0;
    QString lastHash;
    {
        // The highest number is the end of the chain. The block ends this query's life before the
        // insert and the commit.
        auto last = sql::Statement::prepare(
            db, "SELECT Nr, Hashwert FROM \"Protokoll\" ORDER BY Nr DESC LIMIT 1");
        if (!last)
            return unwritten(last.error());
        const Step step = last->step();
        if (step == Step::Error)
            return unwritten(last->error());
        if (step == Step::Row) {
            lastNumber = last->columnInt(0);
            lastHash = last->columnText(1);
        }
    }
    const ChangeEntry entry = makeEntry(change, lastNumber, lastHash);
    auto insert =
        sql::Statement::prepare(db, std::string("INSERT INTO \"Protokoll\" (") + kColumns +
                                        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!insert)
        return unwritten(insert.error());
    insert->bindInt(1, entry.number);
    insert->bindText(2, entry.when);
    insert->bindText(3, entry.user);
    insert->bindText(4, entry.program);
    insert->bindText(5, entry.what);
    insert->bindText(6, entry.detail);
    insert->bindInt(7, entry.calls);
    insert->bindInt(8, entry.seconds);
    insert->bindInt(9, entry.units);
    insert->bindInt(10, entry.amount);
    insert->bindText(11, entry.hash);
    if (insert->step() != Step::Done)
        return unwritten(insert->error());
    // The finished INSERT is let go before the commit, so that it no longer hangs on the
    // connection when the transaction ends.
    insert = sql::Statement();
    if (own)
        if (Status s = own->commit(); !s)
            return unwritten(s.error());
    return {};
}

Status appendChange(postgres::ServerDatabase& server, const Change& change)
{
    // As with the file: begin and commit here just when the caller has no transaction open.
    const bool own = !server.inTransaction();
    if (own)
        if (Status s = server.begin(); !s)
            return unwritten(s.error());
    // Rolls back just a transaction begun here. In a joined one PostgreSQL refuses further
    // statements after a failed one, so the caller has to roll back on this error.
    const auto fail = [&](const QString& reason) -> Status {
        if (own)
            server.rollback();
        return unwritten(reason);
    };
    // The lock must come before the last entry is read. Otherwise two PCs could both read number
    // 41 and both write 42 with the same predecessor. It is held until the transaction ends, which
    // is why a transaction must be open by now.
    if (auto locked = server.query(kLockSql); !locked)
        return fail(locked.error());
    auto last =
        server.query("SELECT \"Nr\", \"Hashwert\" FROM \"Protokoll\" ORDER BY \"Nr\" DESC LIMIT 1");
    if (!last)
        return fail(last.error());
    std::int64_t lastNumber = 0;
    QString lastHash;
    if (!last->empty()) {
        const auto& row = last->front();
        lastNumber = row.number(0).value_or(0);
        lastHash = row.text(1);
    }
    const ChangeEntry entry = makeEntry(change, lastNumber, lastHash);
    // Every value travels as text in the order of the column list; number and hash come from the
    // same makeEntry as for a file, so both engines carry the same chain.
    auto inserted = server.run(
        "INSERT INTO \"Protokoll\" (\"Nr\", \"Zeitpunkt\", \"Benutzer\", \"Programm\", "
        "\"Vorgang\", \"Angaben\", \"Verbindungen\", \"Dauer\", \"Einheiten\", \"Betrag\", "
        "\"Hashwert\") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
        {QByteArray::number(qint64(entry.number)), field(entry.when), field(entry.user),
         field(entry.program), field(entry.what), field(entry.detail),
         QByteArray::number(qint64(entry.calls)), QByteArray::number(qint64(entry.seconds)),
         QByteArray::number(qint64(entry.units)), QByteArray::number(qint64(entry.amount)),
         field(entry.hash)});
    if (!inserted)
        return fail(inserted.error());
    if (own)
        if (Status s = server.commit(); !s)
            return unwritten(s.error());
    return {};
}

// The kind of database is found at run time; an object that is neither kind gives an error instead
// of a change left unlogged without notice.
Status appendChange(Database& db, const Change& change)
{
    if (auto* server = dynamic_cast<postgres::ServerDatabase*>(&db))
        return appendChange(*server, change);
    if (auto* file = dynamic_cast<sqlite::FileDatabase*>(&db))
        return appendChange(file->connection(), change);
    return unwritten(QStringLiteral("Die Datenbank ist keine der beiden Arten."));
}

// A data control without a server works on a file, so a null server leads to the SQLite
// connection.
Status appendChange(DataControl& data, const Change& change)
{
    if (postgres::ServerDatabase* server = data.server())
        return appendChange(*server, change);
    return appendChange(data.connection(), change);
}

// A transaction already open, on the data control or directly on its server, is joined and left
// open for the caller to commit. Otherwise the entry gets its own, rolled back if the append
// fails.
Status logChange(DataControl& data, const Change& change)
{
    if (data.inTransaction() || (data.server() && data.server()->inTransaction()))
        return appendChange(data, change);
    if (Status s = data.BeginTrans(); !s)
        return unwritten(s.error());
    if (Status s = appendChange(data, change); !s) {
        data.Rollback();
        return s;
    }
    return data.CommitTrans();
}

Result<std::vector<ChangeEntry>> readChangeLog(const sql::Connection& db)
{
    auto has = db.hasTable(kChangeLogTable);
    if (!has)
        return unreadable(has.error());
    std::vector<ChangeEntry> entries;
    // A file in which nothing was ever logged has no table yet; that is an empty log, not an
    // error.
    if (!*has)
        return entries;
    auto query = sql::Statement::prepare(db, std::string("SELECT ") + kColumns +
                                                 " FROM \"Protokoll\" ORDER BY Nr");
    if (!query)
        return unreadable(query.error());
    for (;;) {
        const Step step = query->step();
        if (step == Step::Done)
            break;
        // An error midway drops the entries read so far: the caller gets the whole list or an
        // error, not a shortened log.
        if (step == Step::Error)
            return unreadable(query->error());
        ChangeEntry e;
        e.number = query->columnInt(0);
        e.when = query->columnText(1);
        e.user = query->columnText(2);
        e.program = query->columnText(3);
        e.what = query->columnText(4);
        e.detail = query->columnText(5);
        e.calls = query->columnInt(6);
        e.seconds = query->columnInt(7);
        e.units = query->columnInt(8);
        e.amount = query->columnInt(9);
        e.hash = query->columnText(10);
        entries.push_back(std::move(e));
    }
    return entries;
}

Result<std::vector<ChangeEntry>> readChangeLog(postgres::ServerDatabase& server)
{
    auto rows = server.query("SELECT \"Nr\", \"Zeitpunkt\", \"Benutzer\", \"Programm\", "
                             "\"Vorgang\", \"Angaben\", \"Verbindungen\", \"Dauer\", "
                             "\"Einheiten\", \"Betrag\", \"Hashwert\" FROM \"Protokoll\" "
                             "ORDER BY \"Nr\"");
    if (!rows)
        return unreadable(rows.error());
    std::vector<ChangeEntry> entries;
    entries.reserve(rows->size());
    for (const auto& row : *rows) {
        const auto text = [&](int i) { return row.text(i); };
        // A NULL number reads as 0, which then takes part in the hash as 0.
        const auto number = [&](int i) { return row.number(i).value_or(0); };
        ChangeEntry e;
        e.number = number(0);
        e.when = text(1);
        e.user = text(2);
        e.program = text(3);
        e.what = text(4);
        e.detail = text(5);
        e.calls = number(6);
        e.seconds = number(7);
        e.units = number(8);
        e.amount = number(9);
        e.hash = text(10);
        entries.push_back(std::move(e));
    }
    return entries;
}

Result<std::vector<ChangeEntry>> readChangeLog(DataControl& data)
{
    if (postgres::ServerDatabase* server = data.server())
        return readChangeLog(*server);
    return readChangeLog(data.connection());
}

// Goes through the list once and stops at the first entry that does not fit, since what follows
// builds on it. An empty list counts as intact.
ChangeLogCheck verifyChangeLog(const std::vector<ChangeEntry>& entries)
{
    ChangeLogCheck check;
    check.entries = std::int64_t(entries.size());
    QString previous;
    std::int64_t expected = 1;
    for (const ChangeEntry& e : entries) {
        // With the numbers 1, 2, 4 the third entry meets expected 3, and entry 3 is reported
        // missing. With 1, 2, 2 it is lower than expected, and entry 2 is reported as doubled;
        // brokenAt is 3 in both cases.
        if (e.number != expected) {
            check.intact = false;
            check.brokenAt = expected;
            check.reason = e.number > expected
                               ? QStringLiteral("Eintrag %1 fehlt.").arg(expected)
                               : QStringLiteral("Eintrag %1 steht doppelt.").arg(e.number);
            return check;
        }
        // previous is empty for the first entry, just as makeEntry had it.
        if (e.hash != e.expectedHash(previous)) {
            check.intact = false;
            check.brokenAt = e.number;
            check.reason =
                QStringLiteral("Eintrag %1 passt nicht zu seinem Inhalt oder zum Eintrag davor: "
                               "er oder sein Vorgänger wurde nachträglich geändert.")
                    .arg(e.number);
            return check;
        }
        previous = e.hash;
        ++expected;
    }
    return check;
}

// The stored Z marks the time as UTC, so it is converted for display. A text that does not parse
// is shown as it stands.
QString changeEntryTime(const ChangeEntry& entry)
{
    const QDateTime when = QDateTime::fromString(entry.when, Qt::ISODate);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                          : entry.when;
}

// Units are neither tested nor printed, so an entry with nothing but units gives an empty text.
QString changeEntryFigures(const ChangeEntry& entry)
{
    if (entry.calls == 0 && entry.seconds == 0 && entry.amount == 0)
        return {};
    return QStringLiteral("%1, %2, %3")
        .arg(common::verbindungen(entry.calls), formatTotalDuration(entry.seconds),
             convert::formatAmount(entry.amount));
}

QString changeEntryLine(const ChangeEntry& entry)
{
    // The four texts go in with a single call, which does not search inserted text again: a %3
    // within a program name stays as it is. Detail and figures are appended for the same reason.
    QString line = QStringLiteral("%1  %2  %3  %4  %5")
                       .arg(entry.number)
                       .arg(changeEntryTime(entry), entry.user, entry.program, entry.what);
    if (!entry.detail.isEmpty())
        line += QStringLiteral(": ") + entry.detail;
    if (const QString figures = changeEntryFigures(entry); !figures.isEmpty())
        line += QStringLiteral(" (") + figures + u')';
    return line;
}

QString ChangeLogCheck::text() const
{
    if (intact)
        return QStringLiteral("Protokoll geprüft: unverändert (%1)")
            .arg(common::counted(entries, QStringLiteral("Eintrag"), QStringLiteral("Einträge")));
    // The reason goes in last, so nothing in it is taken for a placeholder. Example: "verändert ab
    // Eintrag 3. Eintrag 3 fehlt."
    return QStringLiteral("Protokoll geprüft: verändert ab Eintrag %1. %2")
        .arg(brokenAt)
        .arg(reason);
}

} // namespace orvan::store
