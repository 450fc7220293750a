/*
 * Checks the export of calls to Excel workbooks and CSV files, both as calls handed over in a list
 * and as rows streamed from the packed store. Workbooks are judged from outside: Python reads them
 * back, once cell by cell through openpyxl and once as the raw parts of the zip container. A small
 * set of awkward calls serves the content tests, while real databases feed the streaming, command
 * line and cancellation tests. Besides the content, the tests hold the export to its manners with
 * files: it replaces nothing unasked and leaves nothing behind when it stops early.
 */
#include "export/core/CallExport.h"
#include "store/Maske.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <limits>

using namespace orvan;
using store::CallRecord;

namespace {

// Reads a workbook back with openpyxl: every cell's value (dates and times in ISO form), its
// type and its number format, the frozen cell, and the totals' cached values.
const char* kReader = R"(
import json, sys, datetime, openpyxl
def cell(c):
    v = c.value
    if isinstance(v, datetime.datetime): v = v.date().isoformat()
    elif isinstance(v, datetime.time): v = v.strftime('%H:%M')
    elif isinstance(v, datetime.timedelta): v = 'seconds=%d' % v.total_seconds()
    return {'v': v, 't': c.data_type, 'f': c.number_format}
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
values = openpyxl.load_workbook(sys.argv[1], data_only=True).active
print(json.dumps({
    'title': sheet.title,
    'freeze': sheet.freeze_panes,
    'rows': [[cell(c) for c in row] for row in sheet.iter_rows()],
    'cached': [cell(c)['v'] for c in values[values.max_row]],
    'widths': [sheet.column_dimensions[k].width for k in 'ABCDEFG'],
}))
)";

// An absolute path, so the interpreter does not depend on PATH.
const QString kPython = QStringLiteral("/usr/bin/python3");

// The amount counts ten-thousandths of the currency unit: 14400 stands for 1.44. An empty optional
// or an empty text is a blank cell.
CallRecord record(std::optional<QDate> date, const QString& time, const QString& duration,
                  std::optional<std::int16_t> nst, const QString& number,
                  std::optional<std::int16_t> units, std::optional<store::convert::Amount> amount)
{
    return {date, time, duration, nst, number, units, amount};
}

// The read-back test addresses these calls by their place here, so a new or moved entry shifts its
// row numbers, the ranges of the sums and the expected totals. 32767 is the largest value the
// units' 16-bit type holds.
std::vector<CallRecord> fixture()
{
    return {
        record(QDate(1997, 12, 24), "14:05", "00:03:25", 3, "0891234567", 12, 14400),
        // blanks stay blank
        record(std::nullopt, {}, {}, 1, {}, std::nullopt, std::nullopt),
        // a long call, a long number, a date before the spreadsheet's calendar
        record(QDate(1899, 12, 31), "23:59", "27:00:01", 8, "004912345678901234", 32767, 12345),
        // texts another program wrote stay texts
        record(QDate(2029, 12, 31), "9 Uhr", "lang", 2, "+49 89", 0, 0),
    };
}

// Every part of a workbook but docProps/core.xml (it holds the time it was made), by name.
QMap<QString, QByteArray> workbookParts(const QString& path)
{
    QProcess p;
    // Each part is sent as a head line with name and length, followed by that many raw bytes. The
    // length lets the loop below step over line feeds inside a part.
    p.start(kPython, {QStringLiteral("-c"),
                      QStringLiteral("import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1])\n"
                                     "for n in sorted(z.namelist()):\n"
                                     "    if n != 'docProps/core.xml':\n"
                                     "        d = z.read(n)\n"
                                     "        sys.stdout.buffer.write(b'%s %d\\n' % "
                                     "(n.encode(), len(d)) + d)\n"),
                      path});
    p.waitForFinished(60000);
    QMap<QString, QByteArray> parts;
    QByteArray out = p.readAllStandardOutput();
    // With "a.xml 5" as head, end is the offset of its line feed, the part is the five bytes after
    // it, and the next head begins at end + 6. If Python gives no output the map stays empty, so
    // callers must check that an expected part is there.
    for (qsizetype i = 0; i < out.size();) {
        const qsizetype end = out.indexOf('\n', i);
        const QList<QByteArray> head = out.mid(i, end - i).split(' ');
        const qsizetype length = head.value(1).toLongLong();
        parts.insert(QString::fromUtf8(head.value(0)), out.mid(end + 1, length));
        i = end + 1 + length;
    }
    return parts;
}

// Hidden entries are listed as well, so a temporary file whose name begins with a dot is noticed
// too.
QStringList folderEntries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestCallExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void xlsxReadBack();
    void csvText();
    void targets();
    void commandLine();
    void streamedFromStore();
    void unfinishedLeavesNothing_data();
    void unfinishedLeavesNothing();
};

// A spreadsheet program reads every cell with its type: dates, times, numbers, currency, and
// the dialled number as text with its leading zero.
void TestCallExport::xlsxReadBack()
{
    // A missing interpreter or module skips the test instead of failing it; the timeout, a crash
    // and a non-zero exit code are all treated alike.
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        QSKIP("python3-openpyxl is not installed: nothing here reads .xlsx files back");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Verbindungen.xlsx"));
    QVERIFY(exporting::writeCalls(path, fixture(), false));
    QProcess reader;
    reader.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
    QVERIFY(reader.waitForFinished(60000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    const QJsonObject book = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    QCOMPARE(book[u"title"].toString(), QStringLiteral("Verbindungen"));
    QCOMPARE(book[u"freeze"].toString(), QStringLiteral("A2"));
    const QJsonArray rows = book[u"rows"].toArray();
    // Heading, four calls and totals. Index 0 is the heading, so call n of the fixture is rows[n],
    // and rows[n] is row n + 1 of the sheet.
    QCOMPARE(rows.size(), 1 + 4 + 1);

    const auto cell = [&](int r, int c) { return rows[r].toArray()[c].toObject(); };
    // Joins value, openpyxl's type letter and number format, so one comparison covers all three.
    // The letters are d for dates, times and durations, n for numbers, s for text and f for
    // formulas.
    const auto text = [&](int r, int c) {
        const QJsonObject o = cell(r, c);
        return QStringLiteral("%1|%2|%3")
            .arg(o[u"v"].toVariant().toString(), o[u"t"].toString(), o[u"f"].toString());
    };
    QStringList heading;
    for (int c = 0; c < 7; ++c)
        heading << cell(0, c)[u"v"].toString();
    QCOMPARE(heading,
             QStringList({"Datum", "Uhrzeit", "Dauer", "Nst", "Rufnummer", "Einheiten", "Betrag"}));

    QCOMPARE(text(1, 0), QStringLiteral("1997-12-24|d|dd.mm.yyyy"));
    QCOMPARE(text(1, 1), QStringLiteral("14:05|d|hh:mm"));
    // 3 minutes 25 seconds are 205 seconds. The brackets in [hh] let the hours run past 23, which
    // the 27-hour call needs.
    QCOMPARE(text(1, 2), QStringLiteral("seconds=205|d|[hh]:mm:ss"));
    QCOMPARE(text(1, 3), QStringLiteral("3|n|0"));
    QCOMPARE(text(1, 4), QStringLiteral("0891234567|s|@"));
    QCOMPARE(text(1, 5), QStringLiteral("12|n|0"));
    QCOMPARE(cell(1, 6)[u"v"].toDouble(), 1.44);
    // The euro written out: a spreadsheet of another locale shows no other currency.
    QCOMPARE(cell(1, 6)[u"f"].toString(), QStringLiteral("#,##0.00\\ \"€\";-#,##0.00\\ \"€\""));

    // Column 3 is left out because the extension is the one field the second call has.
    for (int c : {0, 1, 2, 4, 5, 6})
        QVERIFY2(cell(2, c)[u"v"].isNull(), qPrintable(text(2, c)));
    // A day the spreadsheet's calendar cannot express is written as text in the same
    // day.month.year form the other dates are shown in.
    QCOMPARE(text(3, 0), QStringLiteral("31.12.1899|s|@"));
    QCOMPARE(text(3, 2), QStringLiteral("seconds=97201|d|[hh]:mm:ss"));
    // As a number this would lose its leading zeros, and its 16 remaining digits are more than the
    // 15 a spreadsheet keeps.
    QCOMPARE(text(3, 4), QStringLiteral("004912345678901234|s|@"));
    QCOMPARE(text(4, 1), QStringLiteral("9 Uhr|s|@"));
    QCOMPARE(text(4, 2), QStringLiteral("lang|s|@"));

    // Totals: formulas, with values for programs that do not calculate.
    QCOMPARE(text(5, 0), QStringLiteral("Summe|s|General"));
    QCOMPARE(cell(5, 4)[u"v"].toString(), QStringLiteral("4 Verbindungen"));
    // The sums span sheet rows 2 to 5, the four calls. The text "lang" in the duration column lies
    // inside the range, but SUM passes over text.
    QCOMPARE(text(5, 2), QStringLiteral("=SUM(C2:C5)|f|[hh]:mm:ss"));
    QCOMPARE(cell(5, 5)[u"v"].toString(), QStringLiteral("=SUM(F2:F5)"));
    QCOMPARE(cell(5, 6)[u"v"].toString(), QStringLiteral("=SUM(G2:G5)"));
    const QJsonArray cached = book[u"cached"].toArray();
    // 205 + 97201 = 97406 seconds, the second figure being 27:00:01. The blank and the textual
    // duration add nothing.
    QCOMPARE(cached[2].toString(), QStringLiteral("seconds=%1").arg(205 + 97201));
    QCOMPARE(cached[5].toInt(), 12 + 32767);
    // The workbook keeps all four decimals, 2.6745 in total, where the CSV below rounds 1.2345 to
    // 1,23.
    QCOMPARE(cached[6].toDouble(), 1.44 + 1.2345);

    // The dialled number's column fits the longest number.
    QVERIFY(book[u"widths"].toArray()[4].toDouble() >= 18);
}

void TestCallExport::csvText()
{
    const QByteArray csv = exporting::csv(fixture());
    // A blank call still gets its six separators. The leading apostrophe before +49 89 keeps a
    // spreadsheet from reading the text as a formula. The date of 1899 needs no special form here,
    // as every CSV field is text.
    QCOMPARE(csv, QByteArray("Datum;Uhrzeit;Dauer;Nst;Rufnummer;Einheiten;Betrag\r\n"
                             "24.12.1997;14:05;00:03:25;3;0891234567;12;1,44\r\n"
                             ";;;1;;;\r\n"
                             "31.12.1899;23:59;27:00:01;8;004912345678901234;32767;1,23\r\n"
                             "31.12.2029;9 Uhr;lang;2;'+49 89;0;0,00\r\n"));
}

// The ending chooses the format; a database or an existing file is never overwritten unasked.
void TestCallExport::targets()
{
    QTemporaryDir dir;
    QCOMPARE(exporting::formatFor(QStringLiteral("a.XLSX")), exporting::Format::Xlsx);
    QCOMPARE(exporting::formatFor(QStringLiteral("a.csv")), exporting::Format::Csv);
    const QString db = test::makeCallDatabase(dir.filePath(QStringLiteral("Daten.mdb")));
    // Refused although overwriting is allowed. The query afterwards shows that the file is still a
    // readable database with its empty table.
    QVERIFY(!exporting::writeCalls(db, fixture(), true));
    QCOMPARE(test::querySql(db, QStringLiteral("SELECT count(*) FROM \"Gesprächsdaten\"")),
             QStringList{"0"});
    const QString csv = dir.filePath(QStringLiteral("Liste.csv"));
    QVERIFY(exporting::writeCalls(csv, fixture(), false));
    // The same path three times: written when new, refused when it exists, replaced once the last
    // argument allows it. An empty list is no error and leaves just the heading, which also proves
    // that the earlier rows are gone.
    QVERIFY(!exporting::writeCalls(csv, {}, false));
    QVERIFY(exporting::writeCalls(csv, {}, true));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // With a byte order mark, so that a double click opens it as UTF-8.
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                     "Datum;Uhrzeit;Dauer;Nst;Rufnummer;Einheiten;Betrag\r\n"));
}

// list --xlsx writes the listed calls and replaces a file only with --force.
void TestCallExport::commandLine()
{
    test::resetUserFolders();
    QTemporaryDir dir;
    const QString db =
        test::makeCallDatabase(dir.filePath(QStringLiteral("Daten.mdb")),
                               {{"24.12.97", "14:05", "00:03:25", "3", "0891234567", "12", "1,44"},
                                {"25.12.97", "10:00", "00:01:00", "4", "110", "1", "0,12"}});
    const QString book = dir.filePath(QStringLiteral("Liste.xlsx"));
    // Both output streams are joined, so the checks do not depend on whether a message goes to
    // standard output or to standard error.
    const auto run = [&](const QStringList& extra) {
        QProcess p;
        p.start(QStringLiteral(ORVAN_CLI_PATH),
                QStringList{QStringLiteral("list"), QStringLiteral("--db"), db,
                            QStringLiteral("--ext"), QStringLiteral("3"), QStringLiteral("--xlsx"),
                            book} +
                    extra);
        p.waitForFinished(60000);
        return std::pair(p.exitCode(),
                         QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    auto [code, out] = run({});
    QCOMPARE(code, 0);
    // Extension 3 matches one of the two calls, hence the singular.
    QVERIFY2(out.contains(QStringLiteral("1 Verbindung in")), qPrintable(out));
    QFile f(book);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(2) == "PK"); // a zip container, as every .xlsx
    f.close();
    std::tie(code, out) = run({});
    // An existing file gives exit code 2 and a message naming the option that would replace it.
    QCOMPARE(code, 2);
    QVERIFY2(out.contains(QStringLiteral("--force")), qPrintable(out));
    std::tie(code, out) = run({QStringLiteral("--force")});
    QCOMPARE(code, 0);
}

// Rows read from the packed store in a given order make the same workbook, part for part, as
// the same calls handed over one by one: odd texts, blanks, a clock with a character of two
// UTF-16 units (the column widths count those), names and a shortened number.
void TestCallExport::streamedFromStore()
{
    QTemporaryDir dir;
    const QString db = test::makeCallDatabase(dir.filePath(QStringLiteral("Daten.mdb")));
    test::execSql(db, "INSERT INTO \"Gesprächsdaten\" VALUES "
                      "('1997-12-28', '08:15', '00:00:30', 1, '0891234', 12, 14400), "
                      "(NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                      "('1899-01-02', 'ä9:00:00', 'lang', 2, 'Büro; \"Chef\"', 0, -35000), "
                      "('2029-12-31', '😀1:2:3', '-1', 3, '=1+2', -5, -49), "
                      "('2000-02-29', '23:59', '1:02:03', 8, '110', 32767, 99999999)");
    store::CallStore calls;
    test::loadCalls(db, calls);
    QCOMPARE(calls.size(), size_t(5));
    // Place n in the output takes store row order[n], so the workbook starts with row 4 and ends
    // with row 1, the blank one. An export that ignored the order would differ from the records
    // built below.
    const std::vector<std::uint32_t> order{4, 2, 0, 3, 1};
    exporting::Naming naming;
    // Extension 2 and the prefix 089 each occur in the inserted rows, so names really do reach the
    // output.
    naming.extensions.setName(2, QStringLiteral("Küche"));
    QVERIFY_OK(naming.phoneBook.set(QStringLiteral("089"), QStringLiteral("München")));
    naming.shortenDigits = 2;
    std::vector<CallRecord> records;
    for (std::uint32_t i : order)
        records.push_back(exporting::callRecord(calls, calls.row(i)));

    // The callback is given a place in the output and returns the row's index in the store; it
    // refers to order and calls, which must outlive the export.
    const QString streamed = dir.filePath(QStringLiteral("Gestreamt.xlsx"));
    QVERIFY_OK(exporting::writeCalls(
        streamed, exporting::CallRows{calls, order.size(), [&](std::size_t n) { return order[n]; }},
        false, {}, naming));
    const QString whole = dir.filePath(QStringLiteral("Ganz.xlsx"));
    QVERIFY_OK(exporting::writeCalls(whole, records, false, {}, naming));
    const auto parts = workbookParts(streamed);
    // Checked first because two empty maps would compare equal if Python could not read either
    // file. The name in the sheet proves that the naming was applied and not ignored by both ways
    // alike.
    QVERIFY(parts.contains(QStringLiteral("xl/worksheets/sheet1.xml")));
    QVERIFY(parts[QStringLiteral("xl/worksheets/sheet1.xml")].contains("Küche"));
    QCOMPARE(parts, workbookParts(whole));
    // Shared as the umask says, as every output file the user saves.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(streamed).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), int(0666 & ~mask));
}

void TestCallExport::unfinishedLeavesNothing_data()
{
    QTest::addColumn<QString>("name");
    // The value is compared with a counter starting at 0, so 0 stops at the first progress call
    // and 1 at the second. An export of a single row must therefore report at least twice for the
    // later stop to happen.
    QTest::addColumn<int>("cancelAt"); // the progress call that says stop; -1 none
    QTest::addColumn<bool>("tooLong"); // a text longer than a spreadsheet cell takes
    QTest::newRow("workbook cancelled at once") << "Liste.xlsx" << 0 << false;
    QTest::newRow("workbook cancelled when all rows are in") << "Liste.xlsx" << 1 << false;
    QTest::newRow("workbook refused by the library") << "Liste.xlsx" << -1 << true;
    QTest::newRow("CSV cancelled at once") << "Liste.csv" << 0 << false;
    QTest::newRow("CSV cancelled at the end") << "Liste.csv" << 1 << false;
}

// A cancelled or failing export leaves the folder as it was: no new file, no temporary file,
// and a file it was to replace untouched.
void TestCallExport::unfinishedLeavesNothing()
{
    QFETCH(QString, name);
    QFETCH(int, cancelAt);
    QFETCH(bool, tooLong);
    // The database has a folder of its own, so the listing of the export folder below shows
    // nothing but what the export left there.
    QTemporaryDir dbDir;
    const QString db = test::makeCallDatabase(dbDir.filePath(QStringLiteral("Daten.mdb")));
    test::execSql(db, "INSERT INTO \"Gesprächsdaten\" VALUES "
                      "('1997-12-28', '08:15', '00:00:30', 1, '0891234', 12, 14400)");
    store::CallStore calls;
    test::loadCalls(db, calls);
    QCOMPARE(calls.size(), size_t(1));
    exporting::Naming naming;
    if (tooLong)
        naming.extensions.setName(1, QString(40000, u'a'));
    const exporting::CallRows rows{calls, 1, [](std::size_t) { return 0u; }};

    // Each case runs once into an empty folder and once over an existing file.
    for (bool existing : {false, true}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (existing) {
            // The block closes the file before the export starts, so its bytes are on disk by
            // then.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("alt");
        }
        // Counts the progress calls. It hides the store of the same name, which rows was already
        // built from.
        int calls = 0;
        // Overwriting is allowed, so the existing file cannot be the reason for the failure; the
        // message checked below tells the two remaining reasons apart.
        const Status s =
            exporting::writeCalls(path, rows, true, {}, naming,
                                  [&](std::size_t, std::size_t) { return calls++ != cancelAt; });
        QVERIFY(!s);
        QVERIFY2(
            s.error().contains(tooLong ? QStringLiteral("Excel") : QStringLiteral("abgebrochen")),
            qPrintable(s.error()));
        QCOMPARE(folderEntries(dir.path()), existing ? QStringList{name} : QStringList{});
        if (existing) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("alt"));
        }
    }
}

QTEST_GUILESS_MAIN(TestCallExport)
#include "tst_callexport.moc"
