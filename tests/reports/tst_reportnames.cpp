/*
 * Builds call reports from small throwaway databases, prints them to PDF and searches the text
 * read back for names, shortened numbers and column texts. Before every test row a fresh database
 * with calls, extension names and phone book entries is made; tests that need other data then
 * point the shared database path at a file of their own. The extension list and the overview go
 * through one helper that returns the PDF text, while the printed call list is built from a loaded
 * model. Both ways read the same kind of database, so the tests can compare their rules.
 */
#include "common/Settings.h"
#include "reports/core/CallListReport.h"
#include "reports/core/ReportDocument.h"
#include "reports/core/Selection.h"
#include "store/CallListModel.h"
#include "store/Maske.h"
#include "store/Names.h"
#include "store/Sqlite.h"
#include "tests/reports/Fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {

// Two calls belong to extension 3 and go to 089 numbers, one belongs to extension 8 and goes to a
// 0043 number. The expected texts lean on this: "2 Verbindungen" is the count for extension 3. All
// dates lie in October 1997, the period pdfOf selects.
const std::vector<store::CallTexts> kCalls{
    {"01.10.1997", "08:00", "00:02:30", "3", "0891234567", "2", "0,24"},
    {"02.10.1997", "09:00", "00:01:00", "3", "0897654321", "1", "0,12"},
    {"03.10.1997", "10:00", "00:03:00", "8", "00431234567", "9", "1,08"},
};

} // namespace

class TestReportNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void reportsCarryNamesAndShortenedNumbers_data();
    void reportsCarryNamesAndShortenedNumbers();
    void withoutNamesTheReportIsAsBefore();
    void printedCallListShortensOnceWhateverTheScreenShows();
    void longTextsPrintWhole_data();
    void longTextsPrintWhole();

private:
    // With std::nullopt the digits to hide come from the stored setting; a number, even 0, takes
    // precedence over it.
    QString pdfOf(reports::ReportKind kind, std::optional<int> shorten);
    // Path that pdfOf reads. init() sets it anew for each row, so a test may replace it without
    // affecting the next.
    QString m_db;
    QTemporaryDir m_dir;
};

// Qt Test runs this before each test function and again before each data row.
void TestReportNames::init()
{
    test::resetUserFolders();
    QVERIFY(m_dir.isValid());
    // The directory is shared by all rows, so the entry count goes into the name: each new
    // database raises it, and the next run of init() gets an unused file name.
    m_db = m_dir.filePath(QStringLiteral("names%1.mdb").arg(QDir(m_dir.path()).count()));
    test::makeCallDatabase(m_db, kCalls);
    auto db = store::sql::Connection::open(m_db);
    QVERIFY_OK(db);
    store::ExtensionNames names;
    names.setName(3, "Buchhaltung");
    names.setName(8, "Frau Weber");
    QVERIFY_OK(store::writeExtensionNames(*db, names));
    store::PhoneBook book;
    // Area code and full number overlap on purpose: 0891234567 matches both entries, 0897654321
    // only "089". This lets the tests see which entry wins when digits are hidden.
    QVERIFY_OK(book.set("089", "München"));
    QVERIFY_OK(book.set("0891234567", "Fa. Huber"));
    QVERIFY_OK(book.set("0043", "Österreich"));
    QVERIFY_OK(store::writePhoneBook(*db, book));
}

// The QVERIFY macros leave with a bare return and can't be used in a function that returns a
// QString. A failure therefore comes back as text in angle brackets, which makes the caller's
// search for expected words fail and shows the reason. A caller that only checked for absent words
// would pass on it, so check for a present one too.
QString TestReportNames::pdfOf(reports::ReportKind kind, std::optional<int> shorten)
{
    reports::ReportJob job;
    job.definitionPath = test::definitionFile(kind == reports::ReportKind::Overview
                                                  ? QStringLiteral("Übersicht.rpt")
                                                  : QStringLiteral("Verbindungen.rpt"));
    job.databasePath = m_db;
    // The overview is given no extensions, the extension list exactly the two that have calls in
    // kCalls.
    job.selectionFormula = reports::selectionFormula(
        kind, "01.10.1997", "31.10.1997",
        kind == reports::ReportKind::Overview ? QList<int>{} : QList<int>{3, 8});
    job.printDate = QDate(2026, 1, 2);
    job.shortenDigits = shorten;
    auto document = reports::ReportDocument::build(job);
    if (!document)
        return QStringLiteral("<build failed: %1>").arg(document.error());
    // Each call overwrites the same file; the text is read before returning, so earlier results
    // stay valid.
    const QString pdf = m_dir.filePath("report.pdf");
    if (Status s = (*document)->writePdf(pdf); !s)
        return QStringLiteral("<pdf failed: %1>").arg(s.error());
    return test::pdfText(pdf);
}

void TestReportNames::reportsCarryNamesAndShortenedNumbers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("settingDigits"); // the setting; --shorten not given
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("notShown");
    // Hiding 4 digits turns 0891234567 into 089123xxxx. Six digits stay visible, so the
    // three-digit entry "089" may still give its name, but the ten-digit entry may not.
    QTest::newRow("extension list, shortened by the setting")
        << int(reports::ReportKind::ExtensionList) << 4
        << QStringList{"Nebenstelle 3 Buchhaltung",
                       "Nebenstelle 8 Frau Weber",
                       "2 Verbindungen",
                       "Name",
                       "089123xxxx",
                       "089765xxxx",
                       "München",
                       "0043123xxxx",
                       "Österreich",
                       "die letzten 4 Ziffern sind durch x ersetzt",
                       "Namen aus dem Telefonbuch nur, wo ihr Eintrag nicht länger ist als der "
                       "sichtbare Teil."}
        // "Fa. Huber" names 0891234567 only: beside 089123xxxx it would tell the hidden digits.
        << QStringList{"0891234567", "0897654321", "00431234567", "Fa. Huber"};
    // With 0 the full number is visible, so its own entry is expected by name.
    QTest::newRow("extension list, whole numbers")
        << int(reports::ReportKind::ExtensionList) << 0
        << QStringList{"0891234567", "Fa. Huber", "00431234567"} << QStringList{"gekürzt", "xxx"};
    // Extension 1 has neither a name nor a call in kCalls, yet the overview is expected to list
    // it.
    QTest::newRow("overview lists the names")
        << int(reports::ReportKind::Overview) << 4
        << QStringList{"Nebenstelle 3 Buchhaltung", "Nebenstelle 8 Frau Weber", "Nebenstelle 1"}
        << QStringList{"gekürzt"}; // no numbers, no word about shortening them
}

void TestReportNames::reportsCarryNamesAndShortenedNumbers()
{
    QFETCH(int, kind);
    QFETCH(int, settingDigits);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);
    common::Settings::write(common::kShortenDigitsKey, QString::number(settingDigits));
    // Passing no value is what makes the setting written just above decide.
    const QString text = pdfOf(reports::ReportKind(kind), std::nullopt);
    for (const QString& s : shown)
        QVERIFY2(text.contains(s), qPrintable(s + u'\n' + text));
    for (const QString& s : notShown)
        QVERIFY2(!text.contains(s), qPrintable(s + u'\n' + text));
}

void TestReportNames::withoutNamesTheReportIsAsBefore()
{
    // An older database without the tables: numbers alone, no column "Name", no note.
    const QString old = test::makeCallDatabase(m_dir.filePath("old.mdb"), kCalls);
    m_db = old;
    const QString text = pdfOf(reports::ReportKind::ExtensionList, 0);
    // The line break right after the number shows that no name follows it.
    QVERIFY2(text.contains("Nebenstelle 3\n"), qPrintable(text));
    QVERIFY2(!text.contains("Name") && !text.contains("Hinweis") && !text.contains("fehlen"),
             qPrintable(text));
    // --shorten over the setting.
    common::Settings::write(common::kShortenDigitsKey, "2");
    // The setting says 2 and the argument 5. 0891234567 becomes 08912xxxxx only if 5 wins; the
    // setting would give 08912345xx.
    const QString shortened = pdfOf(reports::ReportKind::ExtensionList, 5);
    QVERIFY2(shortened.contains("08912xxxxx") && !shortened.contains("0891234567"),
             qPrintable(shortened));
}

void TestReportNames::printedCallListShortensOnceWhateverTheScreenShows()
{
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    store::CallListModel model;
    QVERIFY_OK(model.load(maske));
    auto names = store::readNames(m_db);
    QVERIFY_OK(names);
    // The model is given 0 and then 3 digits to hide on screen, while the print job asks for 3
    // both times. Both rounds must give 0891234xxx, so the printout has to start from the whole
    // number and not from what the screen shows.
    for (int onScreen : {0, 3}) {
        model.setNaming(names->extensions, names->phoneBook, onScreen);
        reports::LayoutSettings settings;
        settings.printDate = QDate(2026, 1, 2);
        settings.extensionNames = model.extensionNames();
        settings.phoneBook = model.phoneBook();
        settings.shortenDigits = 3;
        auto document = reports::buildCallListReport(test::definitionFile("Verbindungsliste.rpt"),
                                                     model, settings, m_db);
        QVERIFY_OK(document);
        const QString pdf = m_dir.filePath("list.pdf");
        QVERIFY_OK((*document)->writePdf(pdf));
        const QString text = test::pdfText(pdf);
        QVERIFY2(text.contains("0891234xxx") && text.contains("München") &&
                     !text.contains("Fa. Huber") && !text.contains("089123xxxx") &&
                     !text.contains("0891234567"),
                 qPrintable(text));
    }
}

void TestReportNames::longTextsPrintWhole_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("whole");
    QTest::addColumn<bool>("namesCut");
    // The flag tells whether an ellipsis is expected in the printed text.
    QTest::newRow("names of usual length")
        << "08912345678" << QStringList{"08912345678", "Fa. Huber Sanitär", "Kanzlei Großmann"}
        << false;
    // More than a page holds: only the names give way.
    QTest::newRow("longest numbers")
        << "08912345678901234567" << QStringList{"08912345678901234567", "0301234567"} << true;
}

void TestReportNames::longTextsPrintWhole()
{
    // 37 calls of one extension to numbers with names: the subtotal prints whole and the
    // columns take the widths their texts need, in the extension list and the printed call list.
    QFETCH(QString, number);
    QFETCH(QStringList, whole);
    QFETCH(bool, namesCut);
    std::vector<store::CallTexts> calls;
    // The day runs from 01 to 28 and starts over, which keeps every date valid and inside October.
    // Odd rounds use the row's number and even ones 0301234567, giving 18 and 19 calls, 37 in all.
    for (int i = 0; i < 37; ++i)
        calls.push_back({QStringLiteral("%1.10.1997").arg(1 + i % 28, 2, 10, QChar(u'0')), "08:00",
                         "00:02:30", "3", i % 2 ? number : "0301234567", "2", "0,24"});
    m_db = m_dir.filePath("long.mdb");
    // The previous data row left its database under this fixed name; without removal its calls
    // could mix with the new ones.
    QFile::remove(m_db);
    test::makeCallDatabase(m_db, calls);
    {
        // The block ends the connection's life before the reports open the same file.
        auto db = store::sql::Connection::open(m_db);
        QVERIFY_OK(db);
        store::PhoneBook book;
        QVERIFY_OK(book.set("089", "Fa. Huber Sanitär"));
        QVERIFY_OK(book.set("030", "Kanzlei Großmann"));
        QVERIFY_OK(store::writePhoneBook(*db, book));
    }
    common::Settings::write(common::kShortenDigitsKey, "0");
    // Hiding is off here, so a missing digit can only come from the layout.
    const QString report = pdfOf(reports::ReportKind::ExtensionList, 0);

    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    store::CallListModel model;
    QVERIFY_OK(model.load(maske));
    auto names = store::readNames(m_db);
    QVERIFY_OK(names);
    reports::LayoutSettings settings;
    settings.printDate = QDate(2026, 1, 2);
    settings.phoneBook = names->phoneBook;
    auto document = reports::buildCallListReport(test::definitionFile("Verbindungsliste.rpt"),
                                                 model, settings, m_db);
    QVERIFY_OK(document);
    const QString pdf = m_dir.filePath("longlist.pdf");
    QVERIFY_OK((*document)->writePdf(pdf));
    const QString list = test::pdfText(pdf);

    for (const QString& text : {report, list}) {
        for (const QString& s : whole + QStringList{"00:02:30", "0,24"})
            QVERIFY2(text.contains(s), qPrintable(s + u'\n' + text));
        // Checked in both directions: one ellipsis anywhere fails the row of usual length, and
        // none at all fails the row with the 20-digit number.
        QCOMPARE(text.contains(u'…'), namesCut);
    }
    QVERIFY2(report.contains("37 Verbindungen") && report.contains("Summe Nebenstelle 3"),
             qPrintable(report));
}

// Runs without a GUI application object, so the PDF output has to work under a plain
// QCoreApplication.
QTEST_GUILESS_MAIN(TestReportNames)
#include "tst_reportnames.moc"
