// Figures for a server database on loopback, beside floors measured in the same run:
// - the call list of N calls loaded from the server (open, read, packed into the list) beside a
//   minimal libpq program that connects and reads the same rows in the same order by binary
//   COPY, touching every field;
// - a take-over of M calls from a journal beside a minimal libpq insert of the same rows in one
//   transaction (one prepared statement, one round trip a row, as a take-over must: each call
//   is stored or refused by itself).
// The server is the benchmark's own PostgreSQL (as the tests start it), listening on 127.0.0.1.
// Medians of five runs.
// Usage: orvan-bench-server [CALLS [TAKEOVER]]   (default 1000000 and 10000)
#include "download/core/Journal.h"
#include "download/core/TakeOver.h"
#include "store/Call.h"
#include "store/CallListModel.h"
#include "store/Database.h"
#include "store/Maske.h"
#include "tests/support/PgServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace orvan;

namespace {

// Prints the message and ends the process with code 1. Because it never returns, callers test a
// result and simply carry on below. Connections and results open at that moment are left to the
// end of the process.
[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// Takes the values by copy, so the caller's vector keeps its run order. With the five runs of main
// the result is element 2 after sorting: 9, 3, 5, 4, 7 becomes 3, 4, 5, 7, 9 and gives 5. The
// vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns an open connection that the caller must close with PQfinish; a failed one ends the
// program here.
PGconn* connect(const QString& uri)
{
    PGconn* conn = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        fail(QString::fromUtf8(PQerrorMessage(conn)));
    return conn;
}

// For statements that finish in one step. A COPY answers with a copy state instead and would count
// as a failure here, which is why fill and readFloorMs call PQexec themselves.
void exec(PGconn* conn, const char* sqlText)
{
    PGresult* r = PQexec(conn, sqlText);
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(QString::fromUtf8(PQresultErrorMessage(r)));
    PQclear(r);
}

// n synthetic calls into the call table by COPY, as the SQLite benchmarks fill theirs.
void fill(const QString& uri, long n)
{
    PGconn* conn = connect(uri);
    exec(conn, "BEGIN");
    PGresult* r = PQexec(conn, "COPY \"Gesprächsdaten\" (\"Datum\", \"Uhrzeit\", \"Dauer\", "
                               "\"Nst\", \"Rufnummer\", \"Einheiten\", \"Betrag\") FROM STDIN");
    if (PQresultStatus(r) != PGRES_COPY_IN)
        fail(QString::fromUtf8(PQresultErrorMessage(r)));
    PQclear(r);
    // The constant seed makes repeated runs of the same build fill the same rows, so their figures
    // can be compared.
    std::mt19937 random(42);
    std::string chunk;
    char line[128];
    for (long i = 0; i < n; ++i) {
        // Drawn once because two columns depend on it: 250 units give an amount of 250 * 1200 =
        // 300000.
        const int units = int(random() % 500);
        // One row in COPY's text format, in the order of the column list above. Days stop at 28 so
        // that they exist in every month; years run from 1995 to 2024.
        const int length = std::snprintf(
            line, sizeof line, "%04d-%02d-%02d\t%02d:%02d\t00:%02d:%02d\t%d\t0%09u\t%d\t%lld\n",
            1995 + int(random() % 30), 1 + int(random() % 12), 1 + int(random() % 28),
            int(random() % 24), int(random() % 60), int(random() % 60), int(random() % 60),
            1 + int(random() % 8), unsigned(random() % 1000000000u), units, units * 1200LL);
        chunk.append(line, size_t(length));
        // Rows go out in blocks of a little over 1 MiB instead of one by one; the second condition
        // sends the rest after the last row. With n = 0 nothing is sent and the COPY ends empty.
        if (chunk.size() > (1 << 20) || i + 1 == n) {
            PQputCopyData(conn, chunk.data(), int(chunk.size()));
            chunk.clear();
        }
    }
    // A null message ends the COPY normally. The results must then be read until PQgetResult
    // returns null, both to learn whether the server took the rows and because the connection
    // accepts no further command, such as the COMMIT, before that.
    PQputCopyEnd(conn, nullptr);
    while (PGresult* done = PQgetResult(conn)) {
        if (PQresultStatus(done) != PGRES_COMMAND_OK)
            fail(QString::fromUtf8(PQresultErrorMessage(done)));
        PQclear(done);
    }
    exec(conn, "COMMIT");
    // Gives the planner current statistics before the first timed read.
    exec(conn, "ANALYZE \"Gesprächsdaten\"");
    PQfinish(conn);
}

// The floor of the list: connect, read every call in table order by binary COPY, walk each
// field of each row (its length, its first byte), keep nothing.
double readFloorMs(const QString& uri, long expected)
{
    // Started before connecting, because the list load it is compared with also opens its database
    // inside the timing.
    QElapsedTimer timer;
    timer.start();
    PGconn* conn = connect(uri);
    PGresult* r = PQexec(conn, "COPY (SELECT \"Datum\", \"Uhrzeit\", \"Dauer\", \"Nst\", "
                               "\"Rufnummer\", \"Einheiten\", \"Betrag\" FROM \"Gesprächsdaten\" "
                               "ORDER BY \"Nr\") TO STDOUT (FORMAT binary)");
    if (PQresultStatus(r) != PGRES_COPY_OUT)
        fail(QString::fromUtf8(PQresultErrorMessage(r)));
    PQclear(r);
    long rows = 0;
    long long checksum = 0;
    bool header = true;
    for (;;) {
        char* buffer = nullptr;
        // Waits for one whole message, which libpq allocates and PQfreemem releases below. A
        // negative size means the end of the data or an error; the row count after the loop
        // catches a short read.
        const int size = PQgetCopyData(conn, &buffer, 0);
        if (size < 0)
            break;
        const unsigned char* at = reinterpret_cast<const unsigned char*>(buffer);
        // The binary format opens with an 11-byte signature, 4 bytes of flags and a 4-byte
        // extension length, 19 bytes together. The first row is expected behind them in the same
        // message.
        if (header) {
            at += 19;
            header = false;
        }
        const int fields = (at[0] << 8) | at[1];
        at += 2;
        // The end marker carries -1 in place of a field count, read here as 0xFFFF = 65535, so it
        // is not counted as a row.
        if (fields == 7) {
            ++rows;
            for (int c = 0; c < 7; ++c) {
                // Lengths are big-endian. A null field has length -1 and no bytes, so the position
                // must not move by its length.
                const int length =
                    int((unsigned(at[0]) << 24) | (at[1] << 16) | (at[2] << 8) | at[3]);
                at += 4;
                if (length > 0) {
                    checksum += at[0];
                    at += length;
                }
            }
        }
        PQfreemem(buffer);
    }
    while (PGresult* done = PQgetResult(conn))
        PQclear(done);
    PQfinish(conn);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rows != expected)
        fail(QStringLiteral("the floor read %1 rows").arg(rows));
    // A visible use of the checksum keeps the optimiser from dropping the byte reads. At worst
    // this prints an empty line.
    if (checksum == 42)
        std::puts("");
    return ms;
}

// n PBX lines of 64 bytes, as the exchange sends them.
QByteArray pbxLines(long n)
{
    QByteArray bytes;
    char line[80];
    for (long i = 0; i < n; ++i) {
        // The widths add up to 62 characters plus CR and LF. For i = 96 the units are 1 + 96 % 97
        // = 97 and the price is 97 * 12 = 1164, printed as 11,64. The number contains i padded to
        // seven digits, so calls differ even where date and time repeat.
        std::snprintf(line, sizeof line,
                      " %02ld.12.26 %02ld:%02ld 00:%02ld:%02ld  %ld %20s %5ld %4ld,%02ld\r\n",
                      1 + i % 28, i / 60 % 24, i % 60, i % 60, i * 7 % 60, 1 + i % 8,
                      qPrintable(QStringLiteral("0301%1").arg(i, 7, 10, QLatin1Char('0'))),
                      1 + i % 97, (1 + i % 97) * 12 / 100, (1 + i % 97) * 12 % 100);
        bytes.append(line, 64);
    }
    return bytes;
}

// The floor of the take-over: the same rows by one prepared INSERT each, in one transaction.
double insertFloorMs(const QString& uri, const std::vector<store::CallRecord>& rows)
{
    struct Texts
    {
        QByteArray values[7];
    };
    // The texts are made before the timer starts, so the floor measures only database work. Each
    // record must have a date; a missing nst, einheiten or betrag is sent as 0.
    std::vector<Texts> texts(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const store::CallRecord& r = rows[i];
        texts[i] = {{r.datum->toString(Qt::ISODate).toLatin1(), r.uhrzeit.toUtf8(),
                     r.dauer.toUtf8(), QByteArray::number(r.nst.value_or(0)), r.rufnummer.toUtf8(),
                     QByteArray::number(r.einheiten.value_or(0)),
                     QByteArray::number(qint64(r.betrag.value_or(0)))}};
    }
    PGconn* conn = connect(uri);
    // Starts after connecting, as the take-over is timed on a database that maske.load() has
    // already opened.
    QElapsedTimer timer;
    timer.start();
    exec(conn, "BEGIN");
    PGresult* prepared =
        PQprepare(conn, "insert",
                  "INSERT INTO \"Gesprächsdaten\" (\"Datum\", \"Uhrzeit\", \"Dauer\", \"Nst\", "
                  "\"Rufnummer\", \"Einheiten\", \"Betrag\") VALUES ($1, $2, $3, $4, $5, $6, $7)",
                  7, nullptr);
    PQclear(prepared);
    for (const Texts& t : texts) {
        const char* values[7];
        for (int c = 0; c < 7; ++c)
            values[c] = t.values[c].constData();
        // Null for lengths and formats means text parameters that end in a null byte, which
        // QByteArray provides. The pointers stay valid because texts outlives the loop.
        PGresult* r = PQexecPrepared(conn, "insert", 7, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            fail(QString::fromUtf8(PQresultErrorMessage(r)));
        PQclear(r);
    }
    exec(conn, "COMMIT");
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    PQfinish(conn);
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const long calls = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long fresh = argc > 2 ? std::atol(argv[2]) : 10000;
    auto server = test::PgServer::start(true);
    if (!server)
        fail(server.error());
    int databases = 0;
    // Makes a new database under the next name. The list uses bench1 and the five take-over runs
    // two each, bench2 to bench11, so no run meets the rows of an earlier one.
    const auto freshDatabase = [&] {
        const QString name = QStringLiteral("bench%1").arg(++databases);
        if (Status s = (*server)->createDatabase(name); !s)
            fail(s.error());
        const QString uri = (*server)->tcpUri(name);
        if (Status s = store::Database::create(uri); !s)
            fail(s.error());
        return uri;
    };
    constexpr int kRuns = 5;

    // The call list.
    const QString listed = freshDatabase();
    fill(listed, calls);
    std::vector<double> floorMs, loadMs;
    // Floor and load alternate, so a slow phase of the machine tends to fall on both.
    for (int run = 0; run < kRuns; ++run) {
        floorMs.push_back(readFloorMs(listed, calls));
        QElapsedTimer timer;
        timer.start();
        store::Maske maske(listed);
        store::CallListModel model;
        if (Status s = maske.load(); !s)
            fail(s.error());
        if (Status s = model.load(maske); !s)
            fail(s.error());
        loadMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A partly filled list would look fast; the time counts only for a complete one.
        if (model.rowCount() != calls)
            fail(QStringLiteral("the list holds %1 calls").arg(model.rowCount()));
    }
    std::printf("%10s %12s %12s %8s  (call list from the server, loopback)\n", "calls", "load ms",
                "floor ms", "ratio");
    // The ratio divides the two medians; it is not the median of the ratios of single runs.
    std::printf("%10ld %12.1f %12.1f %8.2f  (goal: at most 1.5)\n", calls, median(loadMs),
                median(floorMs), median(loadMs) / median(floorMs));

    // The take-over.
    QTemporaryDir dir;
    auto journal = download::DownloadJournal::create(dir.filePath(QStringLiteral("journal")));
    if (!journal)
        fail(journal.error());
    const QByteArray bytes = pbxLines(fresh);
    if (Status s = (*journal)->append(bytes); !s)
        fail(s.error());
    auto lines = download::readJournal((*journal)->path());
    const auto key = download::journalKey((*journal)->path());
    if (!lines || !key)
        fail(QStringLiteral("the journal cannot be read back"));
    // The floor inserts the calls parsed from the same journal that the take-over gets. Parsing
    // happens here, outside the floor's timing.
    std::vector<store::CallRecord> rows;
    for (const download::JournalCall& call : *lines)
        if (auto record = store::parseCall(call.texts))
            rows.push_back(*record);
    std::vector<double> insertFloor, takeOverMs;
    for (int run = 0; run < kRuns; ++run) {
        insertFloor.push_back(insertFloorMs(freshDatabase(), rows));
        // Opened and loaded before the timer starts, so that only takeOver is measured.
        store::Maske maske(freshDatabase());
        if (Status s = maske.load(); !s)
            fail(s.error());
        QElapsedTimer timer;
        timer.start();
        auto outcome = download::takeOver(maske, *key, *lines);
        takeOverMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!outcome || outcome->stored.size() != size_t(fresh))
            fail(outcome ? QStringLiteral("take-over: not all stored") : outcome.error());
    }
    std::printf("%10s %12s %12s %8s  (take-over into the server, loopback)\n", "calls",
                "take-over ms", "floor ms", "ratio");
    std::printf("%10ld %12.1f %12.1f %8.2f  (goal: at most 2.5)\n", fresh, median(takeOverMs),
                median(insertFloor), median(takeOverMs) / median(insertFloor));
    return 0;
}
