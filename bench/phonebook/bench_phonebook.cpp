// Figures for the phone-book import of n lines: the command line's `phonebook import` as a
// whole process, and the phone-book dialog on the offscreen platform (import, then OK, which
// stores the book; then opening the dialog again on the stored book), beside a floor: the same
// file read, split into its rows, sorted by number and inserted into the same table with the
// SQLite C API, in one transaction. The lines come in no order, each number once; the floor's
// figure without sorting shows what inserting in the file's order costs.
// Usage: orvan-bench-phonebook [--cli PROGRAM] [N ...]   (default 10000 100000 1000000; the
//                                                       command line program beside this one)
#include "names/widgets/NamesDialogs.h"
#include "store/CallTable.h"
#include "store/Names.h"
#include "store/Sqlite.h"
#include "ui/Prompter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include "bench/Sizes.h"

#include <sqlite3.h>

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

// Answers the dialog's file question with the file to import; a message is a failure.
class FilePrompter : public ui::Prompter
{
public:
    QString file;
    QString ShowOpen(QWidget*, const ui::FileDialogSettings&) override { return file; }
    QString ShowSave(QWidget*, const ui::FileDialogSettings&) override { return {}; }
    ui::Answer message(QWidget*, const QString& text, const QString&, ui::Icon, ui::Buttons,
                       ui::Answer) override
    {
        std::fprintf(stderr, "dialog: %s\n", qPrintable(text));
        std::exit(1);
    }
    bool ShowPrinter(QWidget*, QPrinter&) override { return false; }
};

// n lines of distinct eleven-digit numbers in a scattered order, with names of 15 to 25
// characters, some with umlauts.
void writeCsv(const QString& path, long n)
{
    std::string text = "Rufnummer;Name\r\n";
    char line[96];
    for (long i = 0; i < n; ++i) {
        const long long number = 1000000000LL + (i * 387420489LL) % 1000000000LL;
        text.append(line, size_t(std::snprintf(line, sizeof line, "0%lld;%s %ld\r\n", number,
                                               i % 3 == 0 ? "Müller & Söhne" : "Kunde Bauer", i)));
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QString freshDatabase(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile::remove(path);
    if (Status s = store::createCallDatabase(path); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        std::exit(1);
    }
    return path;
}

// The floor: the file read whole, split at ';' and line ends, each row inserted, in the order
// of the numbers when sorted.
double floorImport(const QString& csv, const QString& database, bool sorted)
{
    QElapsedTimer timer;
    timer.start();
    std::FILE* in = std::fopen(QFile::encodeName(csv).constData(), "rb");
    std::string text;
    char block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;)
        text.append(block, got);
    std::fclose(in);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS \"Telefonbuch\" (Rufnummer TEXT PRIMARY KEY, Name "
                 "TEXT NOT NULL) WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    size_t at = text.find('\n') + 1; // past the header
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const size_t semicolon = text.find(';', at);
        const size_t nameEnd = text[end - 1] == '\r' ? end - 1 : end;
        rows.emplace_back(std::string_view(text.data() + at, semicolon - at),
                          std::string_view(text.data() + semicolon + 1, nameEnd - semicolon - 1));
        at = end + 1;
    }
    if (sorted)
        std::sort(rows.begin(), rows.end());
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Telefonbuch\" (Rufnummer, Name) VALUES (?1, ?2)", -1,
                       &insert, nullptr);
    for (const auto& [number, name] : rows) {
        sqlite3_bind_text(insert, 1, number.data(), int(number.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, name.data(), int(name.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "floor: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return double(timer.nsecsElapsed()) / 1e6;
}

double cliImport(const std::string& cli, const QString& csv, const QString& database)
{
    std::fflush(stdout); // or the child's freopen writes what is buffered a second time
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        const std::string file = QFile::encodeName(csv).toStdString();
        const std::string db = QFile::encodeName(database).toStdString();
        execl(cli.c_str(), cli.c_str(), "phonebook", "import", file.c_str(), "--db", db.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with %d\n", cli.c_str(), WEXITSTATUS(status));
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

struct WindowTimes
{
    double import = 0;
    double ok = 0;
    double open = 0;
};

// The dialog as the menu opens it: on what the database holds, saving into it.
std::unique_ptr<names::Telefonbuch> openDialog(store::sql::Connection& db, FilePrompter& prompter,
                                               const QString& database)
{
    auto book = store::readPhoneBook(db);
    if (!book) {
        std::fprintf(stderr, "%s\n", qPrintable(book.error()));
        std::exit(1);
    }
    auto dialog = std::make_unique<names::Telefonbuch>(
        *book, prompter, [&db](const store::PhoneBook& b) { return store::writePhoneBook(db, b); },
        database);
    dialog->show();
    QApplication::processEvents();
    return dialog;
}

WindowTimes windowImport(const QString& csv, const QString& database, long n)
{
    FilePrompter prompter;
    prompter.file = csv;
    auto db = store::sql::Connection::open(database);
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        std::exit(1);
    }
    WindowTimes times;
    QElapsedTimer timer;
    {
        auto dialog = openDialog(*db, prompter, database);
        timer.start();
        dialog->cmd_Importieren_Click();
        QApplication::processEvents();
        times.import = double(timer.nsecsElapsed()) / 1e6;
        if (dialog->lst_Telefonbuch()->model()->rowCount() != n) {
            std::fprintf(stderr, "the dialog shows %d rows, not %ld\n",
                         dialog->lst_Telefonbuch()->model()->rowCount(), n);
            std::exit(1);
        }
        timer.start();
        dialog->cmd_OK_Click();
        times.ok = double(timer.nsecsElapsed()) / 1e6;
    }
    timer.start();
    auto again = openDialog(*db, prompter, database);
    times.open = double(timer.nsecsElapsed()) / 1e6;
    return times;
}

// The stored book, to compare the runs with each other.
QByteArray contents(const QString& database)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT Rufnummer, Name FROM \"Telefonbuch\" ORDER BY Rufnummer", -1,
                       &select, nullptr);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    long rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int c = 0; c < 2; ++c) {
            hash.addData(
                QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(select, c)),
                               sqlite3_column_bytes(select, c)));
            hash.addData("\n");
        }
        ++rows;
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return QByteArray::number(qlonglong(rows)) + hash.result().toHex();
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::string cli =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/orvan-vuv-cli"))
            .toStdString();
    const std::vector<long> sizes = bench::sizesFrom(argc, argv, cli);
    QTemporaryDir dir;
    std::printf("%9s %9s %10s %9s %9s %9s %7s %7s %12s %5s\n", "lines", "cli ms", "import ms",
                "OK ms", "open ms", "floor ms", "cli/fl", "win/fl", "unsorted ms", "same");
    for (long n : sizes) {
        const QString csv = dir.filePath(QStringLiteral("book%1.csv").arg(n));
        writeCsv(csv, n);
        const QString unsortedDb = freshDatabase(dir, QStringLiteral("unsorted.mdb"));
        const double unsorted = floorImport(csv, unsortedDb, false);
        const QString floorDb = freshDatabase(dir, QStringLiteral("floor.mdb"));
        const double floor = floorImport(csv, floorDb, true);
        const QString cliDb = freshDatabase(dir, QStringLiteral("cli.mdb"));
        const double command = cliImport(cli, csv, cliDb);
        const QString windowDb = freshDatabase(dir, QStringLiteral("window.mdb"));
        const WindowTimes window = windowImport(csv, windowDb, n);
        const QByteArray expected = contents(floorDb);
        const bool same = contents(cliDb) == expected && contents(windowDb) == expected &&
                          contents(unsortedDb) == expected;
        std::printf("%9ld %9.1f %10.1f %9.1f %9.1f %9.1f %7.2f %7.2f %12.1f %5s\n", n, command,
                    window.import, window.ok, window.open, floor, command / floor,
                    (window.import + window.ok) / floor, unsorted, same ? "yes" : "NO");
        std::fflush(stdout);
    }
    return 0;
}
