/*
 * Checks the Jet reader against an independent program and against files it has to refuse. Most
 * sources are written by the test writer once in initTestCase, in versions 3 and 4, and the data
 * rows later pick them up by path. For a comparison, each typed value of the reader is turned into
 * the text that mdb-export prints and whole rows are compared in order. Dates are also tested
 * alone through jetDateTime. The refusal test writes a good file, damages it and expects open to
 * fail with a fitting message.
 */
#include "import/core/JetFile.h"
#include "tests/support/JetWriter.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace orvan;
using importing::JetValue;
using test::JetCell;

namespace {

// If the variable is unset, the path begins at the root directory. The tests that use it first
// look whether the file exists and skip if it does not.
QString nwindPath()
{
    return qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") +
           QStringLiteral("/../shared/fixtures/nwind.mdb");
}

// Both sides of the comparison use this mark for NULL, which keeps it apart from an empty text.
const QString kNull = QStringLiteral("<NULL>");

// A value as mdb-export prints it with the options below.
QString exported(const JetValue& v)
{
    switch (v.kind) {
    case JetValue::Kind::Null:
        return kNull;
    case JetValue::Kind::Integer:
        return QString::number(v.integer);
    // The value is a whole number of ten-thousandths: 14400 becomes "1.4400" and -1 becomes
    // "-0.0001".
    case JetValue::Kind::Currency: {
        // The amount is negated as an unsigned number because the lowest 64-bit integer has no
        // positive counterpart. It gives 9223372036854775808 and so prints as
        // -922337203685477.5808.
        const bool negative = v.integer < 0;
        const std::uint64_t m =
            negative ? std::uint64_t(0) - std::uint64_t(v.integer) : std::uint64_t(v.integer);
        return QStringLiteral("%1%2.%3")
            .arg(negative ? QStringLiteral("-") : QString())
            .arg(m / 10000)
            .arg(m % 10000, 4, 10, QLatin1Char('0'));
    }
    case JetValue::Kind::DateTime: {
        QDate date;
        int seconds = 0;
        // A day number outside the calendar's range, or one that is no number, gets a mark of its
        // own in place of a date.
        if (!importing::jetDateTime(v.days, date, seconds))
            return QStringLiteral("<kein Datum>");
        return date.toString(QStringLiteral("yyyy-MM-dd ")) +
               QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss"));
    }
    case JetValue::Kind::Text:
        return v.text;
    // This mark and the next let a value that could not be read appear in the comparison as a
    // difference, with its reason.
    case JetValue::Kind::Unsupported:
        return QStringLiteral("<unsupported>");
    case JetValue::Kind::Unreadable:
        return QStringLiteral("<unreadable>");
    }
    return {};
}

// mdb-export's rows of a table, cells split by unit separators, NULL marked.
QList<QStringList> mdbExport(const QString& path, const QString& table)
{
    QProcess p;
    // The options leave out the header and the quotes and set the separators, the NULL mark and
    // the date format. Control characters serve as separators so that commas, quotes or line
    // breaks inside a text cannot split a cell or a row.
    p.start(QStringLiteral("mdb-export"),
            {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"),
             QStringLiteral("\x1f"), QStringLiteral("-R"), QStringLiteral("\x1e"),
             QStringLiteral("-0"), QStringLiteral("\x02"), QStringLiteral("-T"),
             QStringLiteral("%Y-%m-%d %H:%M:%S"), path, table});
    // A failed start, a run of more than a minute or an error code gives an empty list, which the
    // caller notices by the row count.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QList<QStringList> rows;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Each row ends with the separator, so the split leaves an empty piece after the last one,
    // which is dropped. The cells below are split without that option, because an empty cell must
    // keep its place.
    for (const QString& line : out.split(QChar(0x1e), Qt::SkipEmptyParts)) {
        QStringList cells = line.split(QChar(0x1f));
        for (QString& cell : cells)
            if (cell == QStringLiteral("\x02"))
                cell = kNull;
        rows << cells;
    }
    return rows;
}

// The day number counts from 30.12.1899 and the time of day is its fraction: 21600 seconds on
// 30.12.1899 give 0.25.
double days(int y, int m, int d, int seconds = 0)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + seconds / 86400.0;
}

// A table of every type the call table uses and their edges: NULLs, umlauts, the limits of the
// numbers, the dates around 1930 and 2029, day 0 and the year 2100. (libmdb prints
// dates before day 0 and near the year 9999 wrongly; the date-time cases below cover them.)
test::JetTableSpec edgeTable()
{
    constexpr auto i64 = [](std::int64_t v) { return JetCell{v}; };
    // The lowest 32-bit number is written as -2147483647 - 1 because C++ has no negative literals
    // and 2147483648 does not fit an int.
    return {QStringLiteral("Grenzfälle"),
            {{QStringLiteral("Datum"), 8, 0},
             {QStringLiteral("Text"), 10, 40},
             {QStringLiteral("Kurz"), 3, 0},
             {QStringLiteral("Lang"), 4, 0},
             {QStringLiteral("Betrag"), 5, 0}},
            {{days(1930, 1, 1), QStringLiteral("Grüße aus Köln – 5 €"), i64(32767), i64(2147483647),
              i64(std::numeric_limits<std::int64_t>::max())},
             {days(2029, 12, 31, 86399), QStringLiteral("ÄÖÜäöüß"), i64(-32768),
              i64(-2147483647 - 1), i64(std::numeric_limits<std::int64_t>::min())},
             {days(1899, 12, 30, 21600), QString(), i64(0), i64(0), i64(-1)},
             {JetCell{}, JetCell{}, JetCell{}, JetCell{}, JetCell{}},
             {days(2100, 3, 1), QStringLiteral("0891234567"), i64(1), i64(-1), i64(1)}}};
}

} // namespace

class TestJetReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void valuesMatchMdbExport_data();
    void valuesMatchMdbExport();
    void dateTime_data();
    void dateTime();
    void refusedFiles_data();
    void refusedFiles();
    void missingTable();

private:
    // Holds the generated files for the whole run. It is removed with the test object, so the
    // paths below stay valid for all tests.
    QTemporaryDir m_dir;
    QString m_generated;
    QString m_jet4Compressed;
    QString m_jet4Plain;
    QString m_large;
};

// Runs once, before any data function. That order is needed, because valuesMatchMdbExport_data
// copies the paths set here into its rows.
void TestJetReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const std::vector<test::JetTableSpec> tables{
        edgeTable(), test::callTableSpec(
                         {{days(1997, 12, 24), QStringLiteral("14:05"), QStringLiteral("00:03:25"),
                           JetCell{std::int64_t(3)}, QStringLiteral("0891234567"),
                           JetCell{std::int64_t(12)}, JetCell{std::int64_t(14400)}}})};
    m_generated = m_dir.filePath(QStringLiteral("grenzfaelle.mdb"));
    QVERIFY(test::writeJet3(m_generated, tables));
    // Jet 4 keeps texts as UTF-16, compressed or not; "–" and "€" switch the compressed form
    // to two-byte characters and back.
    test::JetWriteOptions jet4;
    jet4.version = 4;
    m_jet4Compressed = m_dir.filePath(QStringLiteral("jet4.mdb"));
    QVERIFY(test::writeJet(m_jet4Compressed, tables, jet4));
    // The version stays at 4 in the same options object, so the two files differ just in how their
    // texts are stored.
    jet4.compressTexts = false;
    m_jet4Plain = m_dir.filePath(QStringLiteral("jet4-utf16.mdb"));
    QVERIFY(test::writeJet(m_jet4Plain, tables, jet4));
    // More pages than a map of one bit per page in the table's row covers: the map names
    // bitmap pages instead.
    test::JetTableSpec large{QStringLiteral("Viele"),
                             {{QStringLiteral("Nummer"), 4, 0},
                              {QStringLiteral("Text"), 10, 220},
                              {QStringLiteral("Datum"), 8, 0}},
                             {}};
    // The rows come from the function below, one call per row, so the table's own list of rows
    // stays empty.
    large.generatedRows = 20000;
    // Each text is filled up to 200 characters to make the file large. With at least 212 bytes of
    // data per row, a page of 2048 bytes holds at most 9 rows, so 20000 rows need more than 2200
    // pages. The dates start over after 4000 rows.
    large.generate = [](std::int64_t i, std::vector<JetCell>& cells) {
        cells = {JetCell{i}, QStringLiteral("Zeile %1 ").arg(i).leftJustified(200, QChar(u'ä')),
                 days(1995, 1, 1) + double(i % 4000)};
    };
    m_large = m_dir.filePath(QStringLiteral("viele.mdb"));
    test::JetLayout layout;
    QVERIFY(test::writeJet3(m_large, {large}, {}, &layout));
    // Guards the purpose of this file: if the rows became shorter, it could shrink until the
    // table's own map covered it, and the case would no longer be tested.
    QVERIFY(layout.pageCount > 2000);
}

void TestJetReader::valuesMatchMdbExport_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("version");
    QTest::newRow("generated edges") << m_generated << QStringLiteral("Grenzfälle") << 5 << 3;
    QTest::newRow("generated call table")
        << m_generated << QStringLiteral("Gesprächsdaten") << 1 << 3;
    QTest::newRow("Jet 4, compressed texts")
        << m_jet4Compressed << QStringLiteral("Grenzfälle") << 5 << 4;
    QTest::newRow("Jet 4, UTF-16 texts") << m_jet4Plain << QStringLiteral("Grenzfälle") << 5 << 4;
    QTest::newRow("generated, pages named by bitmap pages")
        << m_large << QStringLiteral("Viele") << 20000 << 3;
    // The one source here that the test writer did not produce, so the reader also meets the
    // layout of another program.
    QTest::newRow("written by the old engine")
        << nwindPath() << QStringLiteral("Umsätze") << 830 << 3;
}

// The reader's typed values agree with what libmdb's own export tool prints for every cell.
void TestJetReader::valuesMatchMdbExport()
{
    QFETCH(QString, path);
    QFETCH(QString, table);
    QFETCH(int, rows);
    QFETCH(int, version);
    // The generated files exist once initTestCase has passed, so this concerns the shared fixture.
    if (!QFile::exists(path))
        QSKIP(qPrintable(QStringLiteral("%1 is missing: the shared fixtures are not beside the "
                                        "source tree")
                             .arg(path)));
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty())
        QSKIP("mdb-export is not installed (Debian package mdbtools)");

    auto file = importing::JetFile::open(path);
    QVERIFY2(file, qPrintable(file.error()));
    QCOMPARE(file->version(), version);
    auto t = file->table(table);
    QVERIFY2(t, qPrintable(t.error()));
    // The count stored with the table is checked here, apart from the number of rows that next
    // really delivers.
    QCOMPARE(t->declaredRowCount(), rows);

    const QList<QStringList> expected = mdbExport(path, table);
    // Also catches a failed export, since mdbExport then returns no rows.
    QCOMPARE(expected.size(), rows);
    std::vector<JetValue> values;
    int r = 0;
    // The same vector is handed in for every row, so its cells are turned into text before the
    // next call.
    while (t->next(values)) {
        // Stops before expected is read past its end, should the reader deliver too many rows.
        QVERIFY(r < expected.size());
        QStringList got;
        for (const JetValue& v : values)
            got << exported(v);
        QCOMPARE(got, expected[r]);
        ++r;
    }
    // Catches a reader that ends too early, which the loop alone would let pass.
    QCOMPARE(r, rows);
}

void TestJetReader::dateTime_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("seconds");
    QTest::newRow("day 0") << 0.0 << QDate(1899, 12, 30) << 0;
    QTest::newRow("noon") << 35788.5 << QDate(1997, 12, 24) << 43200;
    // Before day 0 the fraction still counts forward from midnight.
    QTest::newRow("negative with time") << -1.25 << QDate(1899, 12, 29) << 21600;
    // The fraction comes to 86399.999 seconds, which rounds to 86400. That is a full day, so the
    // date moves on and the time becomes 0.
    QTest::newRow("rounds up to midnight") << 35788.99999999 << QDate(1997, 12, 25) << 0;
    // This and the next row are the outermost days accepted; one day beyond either of them is
    // refused.
    QTest::newRow("first day") << -657434.0 << QDate(100, 1, 1) << 0;
    QTest::newRow("last day") << 2958465.0 << QDate(9999, 12, 31) << 0;
    // An invalid date marks a case that must be refused. The -1 beside it is not compared.
    QTest::newRow("before the first day") << -657435.0 << QDate() << -1;
    QTest::newRow("after the last day") << 2958466.0 << QDate() << -1;
    QTest::newRow("not a number") << std::nan("") << QDate() << -1;
}

void TestJetReader::dateTime()
{
    QFETCH(double, days);
    QFETCH(QDate, date);
    QFETCH(int, seconds);
    QDate got;
    int gotSeconds = -1;
    const bool ok = importing::jetDateTime(days, got, gotSeconds);
    QCOMPARE(ok, date.isValid());
    // The two results are looked at after a success only, as a refusal promises nothing about
    // them.
    if (ok) {
        QCOMPARE(got, date);
        QCOMPARE(gotSeconds, seconds);
    }
}

void TestJetReader::refusedFiles_data()
{
    // The kind selects the damage and also names the file, so each row works on a file of its own.
    // The message is a fragment that the error text has to contain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("encrypted") << "encrypted"
                               << "verschlüsselt";
    QTest::newRow("password") << "password"
                              << "Kennwort";
    QTest::newRow("sqlite") << "sqlite"
                            << "keine Datenbank im Jet-Format";
    QTest::newRow("text") << "text"
                          << "keine Datenbank im Jet-Format";
    QTest::newRow("newer format") << "ace"
                                  << "neueren Format";
    QTest::newRow("cut after the header") << "short"
                                          << "zu kurz";
    QTest::newRow("catalog overwritten") << "catalog"
                                         << "beschädigt";
    // libmdb would follow the broken pointer out of its buffers and end the program.
    QTest::newRow("catalog's page map broken") << "catalog map"
                                               << "beschädigt";
}

// Files that cannot be read as they are say why, before anything is read from them.
void TestJetReader::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(kind + QStringLiteral(".mdb"));
    const auto calls = test::callTableSpec(
        {{days(1997, 12, 24), QStringLiteral("14:05"), QStringLiteral("00:03:25"),
          JetCell{std::int64_t(3)}, QStringLiteral("0891"), JetCell{std::int64_t(1)},
          JetCell{std::int64_t(100)}}});
    test::JetWriteOptions options;
    // Encryption and password are set through the writer's options. The other kinds start from a
    // plain file whose bytes are changed afterwards.
    if (kind == u"encrypted")
        options.encryptionKey = 0x5a17c3e1;
    if (kind == u"password")
        options.password = "geheim";
    QVERIFY(test::writeJet3(path, {calls}, options));
    QFile file(path);
    if (kind == u"sqlite" || kind == u"text" || kind == u"ace" || kind == u"short" ||
        kind == u"catalog" || kind == u"catalog map") {
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The SQLite header is given with its length of 16, as the terminating zero belongs to it.
        // The ACE name has 15 characters like the part it replaces, so nothing behind it moves.
        // The cut leaves 1000 bytes, less than one page. Both catalog cases change page 2, counted
        // from 0: one overwrites its first 64 bytes, the other changes a single byte.
        if (kind == u"sqlite")
            bytes = QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0');
        else if (kind == u"text")
            bytes = "Datum;Uhrzeit\n24.12.97;14:05\n";
        else if (kind == u"ace")
            bytes.replace(4, 15, "Standard ACE DB");
        else if (kind == u"short")
            bytes.truncate(1000);
        else if (kind == u"catalog")
            bytes.replace(2 * test::kJetPageSize, 64, QByteArray(64, '\x7f'));
        else
            bytes[2 * test::kJetPageSize + 35] = '\xff'; // the row of the catalog's page map
        // Emptying the file first is needed because some of the new contents are shorter, and the
        // old tail would otherwise remain behind them.
        file.resize(0);
        file.write(bytes);
        // Writes out what is still buffered before the reader opens the same path.
        file.close();
    }
    // The refusal must come from open itself, before a table is asked for.
    const auto opened = importing::JetFile::open(path);
    QVERIFY(!opened);
    QVERIFY2(opened.error().contains(message), qPrintable(opened.error()));
}

void TestJetReader::missingTable()
{
    if (!QFile::exists(nwindPath()))
        QSKIP(qPrintable(nwindPath() + QStringLiteral(" is missing")));
    auto file = importing::JetFile::open(nwindPath());
    QVERIFY2(file, qPrintable(file.error()));
    // Finding another table shows that the catalog was read, so the error below is about the
    // missing name and not about a damaged file.
    QVERIFY(file->tableNames().contains(QStringLiteral("Umsätze")));
    const auto table = file->table(QStringLiteral("Gesprächsdaten"));
    QVERIFY(!table);
    QVERIFY2(table.error().contains(QStringLiteral("keine Tabelle \"Gesprächsdaten\"")),
             qPrintable(table.error()));
}

// The reader is tested without a window, so no GUI application is created.
QTEST_GUILESS_MAIN(TestJetReader)
#include "tst_jetreader.moc"
