// Figures for `list --csv` and `list --xlsx` as whole processes: the command line's time and
// memory per listed call (peak resident memory less that of an empty database, divided by the
// calls) beside a floor, a minimal C-API program writing the same bytes sorted (for the
// workbook: the same cells, through the same spreadsheet library in its constant-memory mode).
// Usage: orvan-bench-csv [--cli PROGRAM] [N ...]   (default 10000 100000 1000000; the command
//                                                  line program beside this one)
//        orvan-bench-csv --floor DATABASE OUTPUT        (the floors themselves, run by the
//        orvan-bench-csv --floor-xlsx DATABASE OUTPUT    benchmark)
#include "store/CallTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "bench/Sizes.h"
#include "bench/SyntheticCalls.h"

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace orvan;

namespace {

// Appends a text as it is. One that would need quoting or could be taken for a formula ends the
// process with 1, and run() then ends the benchmark too.
void cell(std::string& out, std::string_view t)
{
    const bool quote = t.find_first_of(";\"\n\r") != std::string_view::npos;
    const bool formula = !t.empty() && std::strchr("=+-@\t\r", t[0]) != nullptr;
    if (quote || formula) { // never in the synthetic calls, so kept short
        std::fprintf(stderr, "floor: a cell that needs quoting\n");
        std::exit(1);
    }
    out += t;
}

void number(std::string& out, long long v)
{
    // Holds the longest value: 19 digits, a sign and the closing zero byte.
    char buffer[24];
    out.append(buffer, size_t(std::snprintf(buffer, sizeof buffer, "%lld", v)));
}

// Reads every call with one C-API call per value, formats each line once, sorts the lines by
// date and time (equal ones in table order) and writes them.
int floorRun(const char* database, const char* output)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return 1;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Datum, Uhrzeit, Dauer, Nst, Rufnummer, Einheiten, Betrag FROM "
                       "\"Gesprächsdaten\"",
                       -1, &select, nullptr);
    // Sorting moves these small records while the formatted text stays where it is. They hold
    // offsets instead of pointers because text may move as it grows; 32 bits reach 4 GiB of text.
    // The index settles equal keys, since std::sort does not keep their order.
    struct Line
    {
        long long key;
        unsigned index;
        unsigned offset;
        unsigned length;
    };
    std::vector<Line> lines;
    std::string text;
    while (sqlite3_step(select) == SQLITE_ROW) {
        // The view points into SQLite's own memory and is valid until the next step, so a value
        // must be used up within its turn of the loop. NULL becomes an empty text.
        const auto column = [&](int i) {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
            return std::string_view(t ? t : "", size_t(sqlite3_column_bytes(select, i)));
        };
        const size_t start = text.size();
        // Relies on dates as YYYY-MM-DD and times as HH:MM with anything after that cut off. From
        // 2024-03-14 the next lines make 14.03.2024.
        const std::string_view date = column(0), clock = column(1).substr(0, 5);
        text.append(date.substr(8, 2)).append(".").append(date.substr(5, 2)).append(".");
        text.append(date.substr(0, 4)).append(";");
        cell(text, clock);
        text += ';';
        cell(text, column(2));
        text += ';';
        number(text, sqlite3_column_int(select, 3));
        text += ';';
        cell(text, column(4));
        text += ';';
        number(text, sqlite3_column_int(select, 5));
        text += ';';
        const long long amount = sqlite3_column_int64(select, 6);
        // Amounts are in ten-thousandths; this rounds them to hundredths, halves upwards. 12350
        // gives 123 plus 1 for the remainder 50, so 124, written as 1,24. The two digits are added
        // singly to keep a leading zero: 5 becomes 0,05.
        const long long cents = amount / 100 + (amount % 100 >= 50 ? 1 : 0);
        number(text, cents / 100);
        text += ',';
        text += char('0' + cents % 100 / 10);
        text += char('0' + cents % 10);
        text += "\r\n";
        // The date as one number, 2024-03-14 as 20240314, so that later days compare greater.
        const long long day = std::atoll(std::string(date.substr(0, 4)).c_str()) * 10000 +
                              std::atoi(std::string(date.substr(5, 2)).c_str()) * 100 +
                              std::atoi(std::string(date.substr(8, 2)).c_str());
        const int minutes =
            ((clock[0] - '0') * 10 + clock[1] - '0') * 60 + (clock[3] - '0') * 10 + clock[4] - '0';
        // The minutes of a day reach at most 1439, so a factor of 2048 keeps them clear of the
        // day: 09:12 adds 552. One comparison then orders by date and time.
        lines.push_back({day * 2048 + minutes, unsigned(lines.size()), unsigned(start),
                         unsigned(text.size() - start)});
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    std::FILE* out = std::fopen(output, "wb");
    if (!out)
        return 1;
    // Heading, semicolons and CRLF must match the output of the list byte for byte, as main
    // compares the two files.
    std::fputs("Datum;Uhrzeit;Dauer;Nst;Rufnummer;Einheiten;Betrag\r\n", out);
    for (const Line& l : lines)
        std::fwrite(text.data() + l.offset, 1, l.length, out);
    // Buffered data may not reach the file until it is closed, so a failed close counts as a
    // failed run.
    return std::fclose(out) == 0 ? 0 : 1;
}

// Reads every call with one C-API call per value, keeps its typed values, sorts them by date
// and time (equal ones in table order) and writes the workbook's cells as the list does.
int floorXlsx(const char* database, const char* output)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return 1;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Datum, Uhrzeit, Dauer, Nst, Rufnummer, Einheiten, Betrag FROM "
                       "\"Gesprächsdaten\"",
                       -1, &select, nullptr);
    // Narrow types keep the record small, as its size enters the floor's memory per call. The
    // synthetic values fit: units up to 499, extensions 1 to 8.
    struct Call
    {
        long long key;
        long long amount;
        unsigned index;
        unsigned offset; // of the number, ended by a zero byte
        int seconds;
        short year, units;
        char month, day, nst;
    };
    std::vector<Call> calls;
    std::string text;
    // Reads two digits without checking them: "24" gives 24.
    const auto two = [](const char* t) { return (t[0] - '0') * 10 + t[1] - '0'; };
    while (sqlite3_step(select) == SQLITE_ROW) {
        const char* date = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        const char* clock = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        const char* duration = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
        Call c{};
        // Put together from two halves: 2024 is 20 * 100 + 24.
        c.year = short(two(date) * 100 + two(date + 2));
        c.month = char(two(date + 5));
        c.day = char(two(date + 8));
        const int minutes = two(clock) * 60 + two(clock + 3);
        // 00:02:05 becomes 125 seconds.
        c.seconds = two(duration) * 3600 + two(duration + 3) * 60 + two(duration + 6);
        c.nst = char(sqlite3_column_int(select, 3));
        // An offset stays right when text moves as it grows. The zero byte added after the number
        // lets the library take it as a C string.
        c.offset = unsigned(text.size());
        text.append(reinterpret_cast<const char*>(sqlite3_column_text(select, 4)));
        text += '\0';
        c.units = short(sqlite3_column_int(select, 5));
        c.amount = sqlite3_column_int64(select, 6);
        c.index = unsigned(calls.size());
        // The same key as in floorRun. Its lower part is used again below, where key % 2048 gives
        // back the minutes for the time cell.
        c.key = ((c.year * 100LL + c.month) * 100 + c.day) * 2048 + minutes;
        calls.push_back(c);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    lxw_workbook_options options{};
    // In this mode the library writes a row out once the next one begins, so rows must come in
    // ascending order. That is why the calls are sorted beforehand and the sums go last.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(output, &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Verbindungen");
    // The formats belong to the workbook, which frees them when it is closed.
    const auto format = [&](const char* number) {
        lxw_format* f = workbook_add_format(book);
        format_set_num_format(f, number);
        return f;
    };
    lxw_format* dateFormat = format("dd.mm.yyyy");
    lxw_format* clockFormat = format("hh:mm");
    lxw_format* durationFormat = format("[hh]:mm:ss");
    lxw_format* numberFormat = format("0");
    lxw_format* textFormat = format("@");
    lxw_format* money = workbook_add_format(book);
    // Chooses a number format built into the file format by its index instead of by a pattern.
    format_set_num_format_index(money, 7);
    const char* headings[] = {"Datum",     "Uhrzeit",   "Dauer", "Nst",
                              "Rufnummer", "Einheiten", "Betrag"};
    for (lxw_col_t c = 0; c < 7; ++c)
        worksheet_write_string(sheet, 0, c, headings[c], nullptr);
    // Rows count from 0, and row 0 holds the headings.
    lxw_row_t r = 1;
    long long units = 0, amount = 0;
    for (const Call& c : calls) {
        lxw_datetime dt{c.year, c.month, c.day, 0, 0, 0};
        worksheet_write_datetime(sheet, r, 0, &dt, dateFormat);
        // A spreadsheet keeps times as fractions of a day: 09:12 is 552 / 1440 = 0.3833. The
        // duration below is divided by the 86400 seconds of a day for the same reason.
        worksheet_write_number(sheet, r, 1, double(c.key % 2048) / 1440.0, clockFormat);
        worksheet_write_number(sheet, r, 2, c.seconds / 86400.0, durationFormat);
        worksheet_write_number(sheet, r, 3, c.nst, numberFormat);
        worksheet_write_string(sheet, r, 4, text.data() + c.offset, textFormat);
        worksheet_write_number(sheet, r, 5, c.units, numberFormat);
        // The amount goes in unrounded, 12350 as 1.235; the format decides what is shown, unlike
        // in the CSV, where the text itself is rounded.
        worksheet_write_number(sheet, r, 6, double(c.amount) / 10000.0, money);
        units += c.units;
        amount += c.amount;
        ++r;
    }
    char formula[64];
    worksheet_write_string(sheet, r, 0, "Summe", nullptr);
    // The sheet's own row numbers start at 1, so the zero-based row of the sum equals the number
    // of the last call's row. With three calls r is 4 and the formula is SUM(F2:F4).
    std::snprintf(formula, sizeof formula, "SUM(F2:F%u)", r);
    // The library does not calculate formulas; the sum kept along the way is stored as the result
    // for programs that do not recalculate.
    worksheet_write_formula_num(sheet, r, 5, formula, nullptr, double(units));
    std::snprintf(formula, sizeof formula, "SUM(G2:G%u)", r);
    worksheet_write_formula_num(sheet, r, 6, formula, nullptr, double(amount) / 10000.0);
    worksheet_freeze_panes(sheet, 1, 0);
    // Closing puts the file together and frees the book with its sheet and formats, so none of
    // them may be used afterwards.
    return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

struct Process
{
    double ms = 0;
    // From ru_maxrss, which Linux gives in kilobytes.
    long peakKb = 0;
    double cpuMs = 0; // user and system time of the process
};

// Runs program with arguments, its standard output into output; the whole process is measured.
Process run(const std::vector<std::string>& arguments, const QString& output)
{
    // Started before the fork, so the time includes creating the process and loading the program.
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd =
            ::open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 1 outlives execv, so the program writes its standard output straight into the
        // file, without a pipe that the benchmark would have to empty.
        dup2(fd, 1);
        std::vector<char*> argv;
        // These pointers into arguments stay good until execv replaces the process.
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Does not search PATH, so the first argument must be a path to the program.
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit leaves the output buffers copied from the parent
        // unwritten, which exit would print a second time; the parent sees 127 and stops.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Reports the usage of this child alone. RUSAGE_CHILDREN would add up the CPU time of earlier
    // runs and keep the largest peak among them, hiding that of a smaller run.
    wait4(pid, &status, 0, &usage);
    Process p{double(timer.nsecsElapsed()) / 1e6, usage.ru_maxrss,
              double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3};
    // A run that failed or was killed has no usable figures, so the whole benchmark ends here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with %d\n", arguments[0].c_str(), WEXITSTATUS(status));
        std::exit(1);
    }
    return p;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    // The floor modes come before the QCoreApplication, so that its setup does not count in their
    // time and memory.
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return floorRun(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--floor-xlsx") == 0)
        return floorXlsx(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    std::string cli =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/orvan-vuv-cli"))
            .toStdString();
    const std::vector<long> sizes = bench::sizesFrom(argc, argv, cli);
    // The benchmark starts itself again for the floors, so that they too are measured by run() as
    // whole processes.
    const std::string self =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    QTemporaryDir dir;
    // Makes a database of n calls and returns its path; 0 gives the empty table for the base
    // figures. A failure ends the program.
    const auto database = [&](long n) {
        const QString db = dir.filePath(QStringLiteral("bench%1.mdb").arg(n));
        if (Status s = store::createCallDatabase(db); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            std::exit(1);
        }
        bench::fillSyntheticCalls(db, n);
        return QFile::encodeName(db).toStdString();
    };
    const QString out = dir.filePath(QStringLiteral("list.csv"));
    const QString floorOut = dir.filePath(QStringLiteral("floor.csv"));
    const std::string empty = database(0), floorPath = QFile::encodeName(floorOut).toStdString();
    // The peak with no calls is what the program needs in any case. It is taken off the later
    // peaks, so that what remains can be put down to the calls.
    const long cliEmpty = run({cli, "list", "--db", empty, "--csv"}, out).peakKb;
    const long floorEmpty = run({self, "--floor", empty, floorPath}, floorOut).peakKb;
    const std::string book =
        QFile::encodeName(dir.filePath(QStringLiteral("list.xlsx"))).toStdString();
    const std::string floorBook =
        QFile::encodeName(dir.filePath(QStringLiteral("floor.xlsx"))).toStdString();
    // Takes the standard output of runs whose result goes to a file named in their arguments.
    const QString none = dir.filePath(QStringLiteral("none"));
    const long xlsxEmpty =
        run({cli, "list", "--db", empty, "--xlsx", book, "--force"}, none).peakKb;
    const long floorXlsxEmpty = run({self, "--floor-xlsx", empty, floorBook}, none).peakKb;
    std::vector<std::string> databases;

    std::printf("%10s %12s %12s %7s %12s %12s %7s %14s %14s %6s\n", "calls", "list --csv ms",
                "floor ms", "ratio", "CPU ms", "floor CPU", "ratio", "B/call list", "B/call floor",
                "same");
    for (long n : sizes) {
        const std::string db = database(n);
        // Kept so that the workbook runs below read the same databases without filling them again.
        databases.push_back(db);
        const Process list = run({cli, "list", "--db", db, "--csv"}, out);
        const Process least = run({self, "--floor", db, floorPath}, dir.filePath("none"));
        // Shows whether the floor did the same work as the list. It has to be checked within this
        // turn, as the next size overwrites both files.
        const bool same = contents(out) == contents(floorOut);
        // Memory per call is the growth in bytes over the calls: 50000 kB above the empty run at
        // 100000 calls gives 512 B.
        std::printf("%10ld %12.1f %12.1f %7.2f %12.1f %12.1f %7.2f %14.1f %14.1f %6s\n", n, list.ms,
                    least.ms, list.ms / least.ms, list.cpuMs, least.cpuMs, list.cpuMs / least.cpuMs,
                    double(list.peakKb - cliEmpty) * 1024.0 / double(n),
                    double(least.peakKb - floorEmpty) * 1024.0 / double(n), same ? "yes" : "NO");
        std::fflush(stdout);
    }
    std::printf("%10s %12s %12s %7s %12s %12s %7s %14s %14s\n", "calls", "list --xlsx ms",
                "floor ms", "ratio", "CPU ms", "floor CPU", "ratio", "B/call list", "B/call floor");
    // Runs by index, since databases[k] was filled with sizes[k] calls in the loop above.
    for (size_t k = 0; k < sizes.size(); ++k) {
        const long n = sizes[k];
        const Process list =
            run({cli, "list", "--db", databases[k], "--xlsx", book, "--force"}, none);
        const Process least = run({self, "--floor-xlsx", databases[k], floorBook}, none);
        std::printf("%10ld %12.1f %12.1f %7.2f %12.1f %12.1f %7.2f %14.1f %14.1f\n", n, list.ms,
                    least.ms, list.ms / least.ms, list.cpuMs, least.cpuMs, list.cpuMs / least.cpuMs,
                    double(list.peakKb - xlsxEmpty) * 1024.0 / double(n),
                    double(least.peakKb - floorXlsxEmpty) * 1024.0 / double(n));
        std::fflush(stdout);
    }
    return 0;
}
