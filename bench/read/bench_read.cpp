// Figures for `read FILE --format asterisk-csv` into a fresh database as a whole process (with
// its journal of the file's bytes, the record keys that make a second read store nothing, the
// marks of amounts charged from the tariff table, and the durable commit), beside two floors in
// the same run: minimal C++ programs that read the same file, cut the same lines by hand and
// insert through the SQLite C API in one transaction with synchronous=FULL either the call rows
// alone or every row the command stores (the calls, the digest of each record's unique id and
// the digest of each call charged from the table, in the tables' key order). The databases are
// compared table by table afterwards.
// Usage: orvan-bench-read [--cli PROGRAM] [N ...]       (default 10000 100000 1000000)
//        orvan-bench-read --floor|--floor-all FILE DATABASE  (the floors, run by the benchmark)
#include "store/CallTable.h"

#include "bench/Sizes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace orvan;

namespace {

// Line i of a Master.csv: one call in ten is unanswered (skipped by both), the others come from
// extensions 1 to 8 with their own unique id.
std::string masterLine(long i)
{
    char line[512];
    const int ext = int(1 + i % 8);
    const long day = i / 2000;
    const int month = int(1 + day / 28 % 12), dom = int(1 + day % 28);
    const int year = int(2020 + day / 336 % 5);
    const int hour = int(i / 60 % 24), minute = int(i % 60), second = int(i * 7 % 60);
    const long billsec = i * 13 % 3600;
    // The caller id holds doubled quotes and the dial argument holds a comma, so a reader that
    // merely cuts at commas would get the fields wrong. Start, answer and end carry the same time,
    // and i in the last but one field keeps the unique ids apart.
    std::snprintf(line, sizeof line,
                  "\"\",\"%d\",\"0301%07ld\",\"from-internal\",\"\"\"Nebenstelle %d\"\" <%d>\","
                  "\"SIP/%d-%08lx\",\"SIP/trunk-%08lx\",\"Dial\",\"SIP/trunk/0301%07ld,60\","
                  "\"%04d-%02d-%02d %02d:%02d:%02d\",\"%04d-%02d-%02d %02d:%02d:%02d\","
                  "\"%04d-%02d-%02d %02d:%02d:%02d\",\"%ld\",\"%ld\",\"%s\",\"DOCUMENTATION\","
                  "\"1710407520.%ld\",\"\"\n",
                  ext, i % 10000000, ext, ext, ext, i, i + 1, i % 10000000, year, month, dom, hour,
                  minute, second, year, month, dom, hour, minute, second, year, month, dom, hour,
                  minute, second, billsec + 5, billsec, i % 10 == 9 ? "NO ANSWER" : "ANSWERED", i);
    return line;
}

bool writeMaster(const QString& path, long n)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    std::string chunk;
    for (long i = 0; i < n; ++i) {
        chunk += masterLine(i);
        // Writing in pieces of about 1 MiB keeps the memory needed here independent of n.
        if (chunk.size() > (1 << 20)) {
            out.write(chunk.data(), qint64(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), qint64(chunk.size()));
    return out.error() == QFile::NoError;
}

// The fields of one line, unquoted into buffer; false for a line that is not all quoted fields.
bool splitQuoted(std::string_view line, std::string& buffer, std::vector<std::string_view>& fields)
{
    buffer.clear();
    // The end offsets are collected first, because buffer may move while it grows and views taken
    // on the way would then dangle.
    std::vector<size_t> ends;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '"')
            return false;
        ++i;
        for (;;) {
            if (i >= line.size())
                return false;
            if (line[i] == '"') {
                // A doubled quote stands for one quote inside the field: """A"" <1>" becomes "A"
                // <1>, with the outer pair removed. A single quote closes the field.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    buffer += '"';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            buffer += line[i++];
        }
        ends.push_back(buffer.size());
        // After a closing quote only a comma or the end of the line may follow. An empty line
        // passes with no fields at all, so the caller has to check the count.
        if (i < line.size()) {
            if (line[i] != ',')
                return false;
            ++i;
        }
    }
    // From here buffer no longer changes, so the views can be cut from it. They stay valid until
    // the caller passes the same buffer in again or alters it.
    fields.clear();
    size_t from = 0;
    for (size_t end : ends) {
        fields.emplace_back(buffer.data() + from, end - from);
        from = end;
    }
    return true;
}

// The leading 16 bytes of a hash as two signed integers. The order is signed, first before second,
// which is also how SQLite orders the integer key columns Inhalt1 and Inhalt2; sorting by it
// therefore yields key order.
struct Digest
{
    std::int64_t first = 0;
    std::int64_t second = 0;
    bool operator<(const Digest& o) const
    {
        return first != o.first ? first < o.first : second < o.second;
    }
};

Digest digestOf(QCryptographicHash& hash, const char* data, size_t size)
{
    // The hash object is reused for many records, so what the previous one left in it has to go
    // first.
    hash.reset();
    hash.addData(QByteArrayView(data, qsizetype(size)));
    // The view points into the hash object and is gone with its next change, hence the copy into
    // d. The bytes are taken in the machine's own order.
    const QByteArrayView result = hash.resultView();
    Digest d;
    std::memcpy(&d.first, result.data(), 8);
    std::memcpy(&d.second, result.data() + 8, 8);
    return d;
}

// The digest of a stored call's seven texts: each as its length (32 bits) and its UTF-16 code
// units; the texts here are ASCII.
Digest callDigest(QCryptographicHash& hash, const std::string_view (&texts)[7])
{
    // The length before each text keeps the borders apart: "ab","c" and "a","bc" would otherwise
    // hash alike. On a little-endian machine "17" becomes 02 00 00 00 31 00 37 00. The zero after
    // each character is the high half of its UTF-16 unit, which holds for ASCII only.
    std::string bytes;
    for (std::string_view t : texts) {
        const std::uint32_t length = std::uint32_t(t.size());
        bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        for (char c : t) {
            bytes += c;
            bytes += '\0';
        }
    }
    return digestOf(hash, bytes.data(), bytes.size());
}

// A row of Tarifberechnet, held back until all marks can be sorted. datum has room for the ten
// characters of yyyy-mm-dd and a final zero.
struct Mark
{
    Digest digest;
    char datum[11];
    int nst;
};

int floorRun(const char* file, const char* database, bool allRows)
{
    // The result becomes the exit status of a process of its own, so early returns leave the
    // cleanup to its end. A return before the commit stores nothing, as the open transaction is
    // rolled back.
    const int fd = ::open(file, O_RDONLY);
    struct stat st
    {
    };
    if (fd < 0 || fstat(fd, &st) != 0)
        return 1;
    std::string bytes(size_t(st.st_size), '\0');
    size_t got = 0;
    // One read may deliver less than asked for, so it is repeated until the size from fstat is
    // reached. An error, or a file that has become shorter, ends the run.
    while (got < bytes.size()) {
        const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r <= 0)
            return 1;
        got += size_t(r);
    }
    ::close(fd);

    sqlite3* db = nullptr;
    // Without the CREATE flag the database must exist already, with its call table. One thread
    // uses the connection, so it needs no mutex.
    if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return 1;
    sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Gesprächsdaten\" VALUES (?1, ?2, ?3, ?4, ?5, 0, 0)", -1,
                       &insert, nullptr);
    if (!insert)
        return 1;
    std::string buffer;
    std::vector<std::string_view> f;
    char dauer[40];
    char nst[8];
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QCryptographicHash callHash(QCryptographicHash::Blake2b_256);
    std::vector<Digest> keys;
    std::vector<Mark> marks;
    std::string key;
    size_t at = 0;
    while (at < bytes.size()) {
        // The last line may lack its newline; at then moves past the end and the loop stops. A
        // newline inside a quoted field is not supported: it cuts the line and splitQuoted refuses
        // the first half.
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string_view line(bytes.data() + at, end - at);
        at = end + 1;
        if (!splitQuoted(line, buffer, f) || f.size() < 16)
            return 1;
        // disposition ANSWERED from a short number; start "yyyy-mm-dd HH:MM:SS"
        if (f[14] != "ANSWERED" || f[1].empty() || f[1].size() > 6 ||
            f[1].find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        // The view has no final zero, so strtol gets a copy. 400 seconds become 00:06:40.
        const long billsec = std::strtol(std::string(f[13]).c_str(), nullptr, 10);
        std::snprintf(dauer, sizeof dauer, "%02ld:%02ld:%02ld", billsec / 3600, billsec / 60 % 60,
                      billsec % 60);
        // Date and time are cut from the same field, characters 0 to 9 and 11 to 15, which drops
        // the seconds. SQLITE_STATIC makes SQLite keep the bare pointers, so buffer and dauer must
        // stay unchanged until the step is done.
        sqlite3_bind_text(insert, 1, f[9].data(), 10, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, f[9].data() + 11, 5, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, dauer, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, std::atoi(std::string(f[1]).c_str()));
        sqlite3_bind_text(insert, 5, f[2].data(), int(f[2].size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            return 1;
        // Without the reset the binds for the next line would fail as misuse.
        sqlite3_reset(insert);
        if (!allRows)
            continue;
        // The leading u is part of the hashed text. A key built differently from the command's
        // shows up as NO in the comparison at the end.
        key.assign("u");
        key.append(f[16]);
        keys.push_back(digestOf(hash, key.data(), key.size()));
        // Going through the integer drops leading zeros, so 017 is hashed as 17, the same value
        // that was bound above. Six digits and the final zero fit.
        std::snprintf(nst, sizeof nst, "%d", std::atoi(std::string(f[1]).c_str()));
        // The texts follow the order of the inserted columns, with the two constant zeros last.
        // They are views into buffer, dauer and nst and must be hashed before the next line
        // overwrites these.
        const std::string_view texts[7] = {
            f[9].substr(0, 10), f[9].substr(11, 5), dauer, nst, f[2], "0", "0"};
        Mark& m = marks.emplace_back();
        m.digest = callDigest(callHash, texts);
        std::memcpy(m.datum, f[9].data(), 10);
        m.datum[10] = '\0';
        m.nst = std::atoi(nst);
    }
    sqlite3_finalize(insert);
    if (allRows) {
        // Still inside the transaction begun above, so a single commit covers these tables and the
        // calls.
        sqlite3_exec(db,
                     "CREATE TABLE \"Satzkennungen\" (Quelle TEXT NOT NULL, Inhalt1 BIGINT NOT "
                     "NULL, Inhalt2 BIGINT NOT NULL, Anzahl BIGINT NOT NULL, PRIMARY KEY "
                     "(Quelle, Inhalt1, Inhalt2));"
                     "CREATE TABLE \"Tarifberechnet\" (Inhalt1 BIGINT NOT NULL, Inhalt2 BIGINT "
                     "NOT NULL, Datum DATETIME, Nst INTEGER NOT NULL, Anzahl BIGINT NOT NULL, "
                     "PRIMARY KEY (Inhalt1, Inhalt2))",
                     nullptr, nullptr, nullptr);
        // Hashes arrive in random order; sorted, the rows are appended at the end of the key's
        // index instead of touching pages all over it. Two equal unique ids would violate the
        // primary key and end the run with 1, but the generated lines have none.
        std::sort(keys.begin(), keys.end());
        sqlite3_stmt* k = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO \"Satzkennungen\" VALUES ('asterisk-csv', ?1, ?2, 1)",
                           -1, &k, nullptr);
        for (const Digest& d : keys) {
            sqlite3_bind_int64(k, 1, d.first);
            sqlite3_bind_int64(k, 2, d.second);
            if (sqlite3_step(k) != SQLITE_DONE)
                return 1;
            sqlite3_reset(k);
        }
        sqlite3_finalize(k);
        std::sort(marks.begin(), marks.end(),
                  [](const Mark& a, const Mark& b) { return a.digest < b.digest; });
        sqlite3_stmt* t = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO \"Tarifberechnet\" VALUES (?1, ?2, ?3, ?4, 1)", -1, &t,
                           nullptr);
        for (const Mark& m : marks) {
            sqlite3_bind_int64(t, 1, m.digest.first);
            sqlite3_bind_int64(t, 2, m.digest.second);
            sqlite3_bind_text(t, 3, m.datum, 10, SQLITE_STATIC);
            sqlite3_bind_int(t, 4, m.nst);
            if (sqlite3_step(t) != SQLITE_DONE)
                return 1;
            sqlite3_reset(t);
        }
        sqlite3_finalize(t);
    }
    // The calls become durable here, so the wait for the disk falls into the measured time.
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok ? 0 : 1;
}

struct Process
{
    double ms = 0;
    long peakKb = 0;
};

// Runs program with arguments in its own data folder below home; the whole process is measured.
Process run(const std::vector<std::string>& arguments, const std::string& home)
{
    // Started before the fork, so creating, loading and ending the process count as well.
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        // Only standard output is discarded; error messages of the program still reach the
        // terminal.
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // No search in PATH takes place, so the first argument must be a path. execv returns only
        // on failure, and _exit then leaves without the exit handlers inherited from the parent.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, while getrusage would give the largest peak among
    // all children so far. Linux counts ru_maxrss in kB.
    wait4(pid, &status, 0, &usage);
    Process p{double(timer.nsecsElapsed()) / 1e6, usage.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with %d\n", arguments[0].c_str(), WEXITSTATUS(status));
        std::exit(1);
    }
    return p;
}

// The rows of the call table in rowid order, then those of the bookkeeping tables in key
// order, as one text.
std::string rows(const QString& path, bool allRows)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        return out;
    // Ordering the calls by rowid makes the order of insertion part of the comparison.
    const char* queries[] = {
        "SELECT * FROM \"Gesprächsdaten\" ORDER BY rowid",
        "SELECT * FROM \"Satzkennungen\" ORDER BY Quelle, Inhalt1, Inhalt2",
        "SELECT * FROM \"Tarifberechnet\" ORDER BY Inhalt1, Inhalt2",
    };
    for (const char* query : queries) {
        sqlite3_stmt* s = nullptr;
        // The marker makes a table missing on one side visible as a difference. The statement is
        // null then, so the row loop is skipped and finalize does nothing.
        if (sqlite3_prepare_v2(db, query, -1, &s, nullptr) != SQLITE_OK)
            out += "<no table>\n";
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            const int n = sqlite3_column_count(s);
            for (int c = 0; c < n; ++c) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                // Keeps NULL apart from an empty text.
                out += t ? t : "<null>";
                out += c + 1 < n ? '|' : '\n';
            }
        }
        sqlite3_finalize(s);
        if (!allRows)
            break;
    }
    sqlite3_close(db);
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    // Handled before the application object exists, so the floors do not pay for setting it up.
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return floorRun(argv[2], argv[3], false);
    if (argc == 4 && std::strcmp(argv[1], "--floor-all") == 0)
        return floorRun(argv[2], argv[3], true);
    QCoreApplication app(argc, argv);
    std::string cli =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/orvan-vuv-cli"))
            .toStdString();
    const std::vector<long> sizes = bench::sizesFrom(argc, argv, cli);
    // The floors run as processes of this same program, so their times include a process start
    // just as the command's time does.
    const std::string self =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    QTemporaryDir dir;
    // Every contender starts from a newly created database; a leftover file of the same name is
    // removed first.
    const auto fresh = [&](const QString& name) {
        const QString db = dir.filePath(name);
        QFile::remove(db);
        if (Status s = store::createCallDatabase(db); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            std::exit(1);
        }
        return db;
    };
    std::printf("%10s %8s %10s %10s %10s %7s %7s %9s %9s %6s\n", "lines", "MB", "read ms",
                "calls ms", "all ms", "/calls", "/all", "peak MB", "floor MB", "same");
    for (long n : sizes) {
        const QString file = dir.filePath(QStringLiteral("Master%1.csv").arg(n));
        if (!writeMaster(file, n)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        const QString ours = fresh(QStringLiteral("read%1.mdb").arg(n));
        const QString calls = fresh(QStringLiteral("calls%1.mdb").arg(n));
        const QString all = fresh(QStringLiteral("all%1.mdb").arg(n));
        // A folder for each size keeps what the command stores below its home apart from that of
        // other sizes, and out of the user's own.
        const std::string home =
            QFile::encodeName(dir.filePath(QStringLiteral("home%1").arg(n))).toStdString();
        const std::string filePath = QFile::encodeName(file).toStdString();
        const auto path = [](const QString& p) { return QFile::encodeName(p).toStdString(); };
        const Process read =
            run({cli, "read", filePath, "--format", "asterisk-csv", "--db", path(ours)}, home);
        const Process least = run({self, "--floor", filePath, path(calls)}, home);
        const Process leastAll = run({self, "--floor-all", filePath, path(all)}, home);
        // The first comparison covers the calls alone, the second all three tables, since the
        // smaller floor writes no bookkeeping tables.
        const bool same =
            rows(ours, false) == rows(calls, false) && rows(ours, true) == rows(all, true);
        // The ratios divide the command's time by that of each floor, so 2.00 means twice as long.
        // The floor's memory is that of the run storing every row.
        std::printf("%10ld %8.1f %10.1f %10.1f %10.1f %7.2f %7.2f %9.1f %9.1f %6s\n", n,
                    double(QFile(file).size()) / 1e6, read.ms, least.ms, leastAll.ms,
                    read.ms / least.ms, read.ms / leastAll.ms, double(read.peakKb) / 1024.0,
                    double(leastAll.peakKb) / 1024.0, same ? "yes" : "NO");
        std::fflush(stdout);
        // Removed before the next size, so the large files do not pile up on the disk.
        for (const QString& f : {file, ours, calls, all})
            QFile::remove(f);
    }
    return 0;
}
