/*
 * Prepares the folders and databases a test needs and reads back what the program stored.
 * makeCallDatabase and loadCalls go through the program's own store layer, while execSql and
 * querySql open the same file with SQLite directly, so a test can check one against the other. The
 * database-making and SQL helpers end the whole process through qFatal on an error.
 * resetUserFolders and loadCalls use the QVERIFY macros instead, which mark the running test as
 * failed and return from the helper.
 */
#include "tests/support/TestSupport.h"

#include "store/CallStore.h"
#include "store/Maske.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

namespace orvan::test {

void resetUserFolders()
{
    const QString home = qEnvironmentVariable("ORVAN_TEST_HOME");
    // Must come before the removal: QDir with an empty path means the current directory, which
    // would then be deleted.
    QVERIFY2(!home.isEmpty(), "ORVAN_TEST_HOME is not set: run the test through CTest");
    QDir(home).removeRecursively();
    for (const char* sub : {"config", "data", "run", "cache"})
        QVERIFY(QDir().mkpath(home + u'/' + QLatin1String(sub)));
    // The XDG rules want the runtime directory open to its owner alone (0700), whatever the umask
    // gave it.
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString makeCallDatabase(const QString& path, const std::vector<store::CallTexts>& rows)
{
    const Status created = store::createCallDatabase(path);
    if (!created)
        qFatal("cannot create %s: %s", qPrintable(path), qPrintable(created.error()));
    if (rows.empty())
        return path;
    store::Maske maske(path);
    if (Status s = maske.load(); !s)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(s.error()));
    for (const auto& row : rows)
        if (Status s = maske.AppendCallRecord(row); !s)
            qFatal("cannot append to %s: %s", qPrintable(path), qPrintable(s.error()));
    return path;
}

void execSql(const QString& path, const QString& sqlText)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    char* error = nullptr;
    // Runs every statement in the text up to the first error; rows from a SELECT are dropped, as
    // there is no callback.
    if (sqlite3_exec(db, sqlText.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("SQL failed on %s: %s", qPrintable(path), error);
    sqlite3_close(db);
}

QStringList querySql(const QString& path, const QString& sqlText)
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    // Another process (a collector under test) may be writing: wait for it.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sqlText.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        qFatal("bad query: %s", sqlite3_errmsg(db));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList cells;
        // The NULL check keeps a missing value apart from an empty text: 5, NULL and '' give
        // "5|NULL|".
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            cells << (sqlite3_column_type(stmt, c) == SQLITE_NULL
                          ? QStringLiteral("NULL")
                          : QString::fromUtf8(
                                reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))));
        rows << cells.join(u'|');
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void loadCalls(const QString& path, store::CallStore& calls)
{
    store::Maske maske(path);
    maske.Data.ReadOnly = true;
    QVERIFY_OK(maske.load());
    QVERIFY_OK(store::readCalls(maske.Data, calls));
}

} // namespace orvan::test
