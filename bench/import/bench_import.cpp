// Figures for the import of an old Jet database: N generated calls read by the Jet reader and
// taken over into a new database, against a floor of the bare reading scan plus a C-API insert
// of the same rows in one transaction with synchronous=FULL.
// Usage: orvan-bench-import [N]   (default 10000)
#include "import/core/JetFile.h"
#include "import/core/LegacyImport.h"
#include "store/CallTable.h"
#include "tests/support/JetWriter.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace orvan;

namespace {

double scanSeconds(const QString& path, long& rows)
{
    QElapsedTimer timer;
    timer.start();
    auto file = legacy::JetFile::open(path);
    if (!file)
        return -1;
    auto table = file->table(store::kCallTable);
    if (!table)
        return -1;
    std::vector<legacy::JetValue> values;
    rows = 0;
    while (table->next(values))
        ++rows;
    return timer.nsecsElapsed() / 1e9;
}

double insertSeconds(const QString& path, long n)
{
    if (!store::createCallDatabase(path))
        return -1;
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Gesprächsdaten\" VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1,
                       &insert, nullptr);
    for (long i = 0; i < n; ++i) {
        sqlite3_bind_text(insert, 1, "1999-01-01", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, "10:00", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, "00:01:00", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, int(1 + i % 8));
        sqlite3_bind_text(insert, 5, "0891234567", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, int(i % 97));
        sqlite3_bind_int64(insert, 7, i * 1200);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const long n = argc > 1 ? std::atol(argv[1]) : 10000;
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("Alt.mdb"));
    std::vector<std::vector<test::JetCell>> rows;
    const double first = double(QDate(1899, 12, 30).daysTo(QDate(1995, 1, 1)));
    for (long i = 0; i < n; ++i)
        rows.push_back({first + double(i / 40),
                        QStringLiteral("%1:%2")
                            .arg(i / 60 % 24, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0')),
                        QStringLiteral("00:01:00"), test::JetCell{std::int64_t(1 + i % 8)},
                        QStringLiteral("0301%1").arg(i, 7, 10, QLatin1Char('0')),
                        test::JetCell{std::int64_t(i % 97)},
                        test::JetCell{std::int64_t(i * 1200)}});
    if (!test::writeJet3(old, {test::callTableSpec(rows)})) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(old));
        return 1;
    }
    long scanned = 0;
    const double scan = scanSeconds(old, scanned);
    const double insert = insertSeconds(dir.filePath(QStringLiteral("floor.mdb")), n);

    QElapsedTimer timer;
    timer.start();
    auto outcome = legacy::convertToNewDatabase(old, dir.filePath(QStringLiteral("Neu.mdb")));
    const double import = timer.nsecsElapsed() / 1e9;
    if (!outcome || outcome->stored != n || scanned != n) {
        std::fprintf(stderr, "import failed: %s\n",
                     qPrintable(outcome ? QString() : outcome.error()));
        return 1;
    }
    const double floor = scan + insert;
    std::printf("import of %ld calls from a Jet 3 file\n", n);
    std::printf("  reader scan            %8.3f s\n", scan);
    std::printf("  C-API insert (floor)   %8.3f s\n", insert);
    std::printf("  import into a new file %8.3f s  (%.1f x the floor of %.3f s; %.1f us a call)\n",
                import, import / floor, floor, import / double(n) * 1e6);
    return 0;
}
