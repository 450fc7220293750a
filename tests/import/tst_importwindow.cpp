/*
 * Drives the main window without a user: a scripted prompter supplies answers and file names and
 * records in order what was asked. The path to open is written to the settings as the last file
 * before Form_Load runs; the window then opens it, converts it, or falls back to the open dialog
 * when conversion is declined. The conversion tests check the recorded prompts and what became of
 * the files, and the export test compares the bytes written with the calls in the list.
 */
#include "app/Help.h"
#include "app/Main.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "import/core/LegacyImport.h"
#include "tests/support/JetWriter.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;
using app::Main;
using test::JetCell;

namespace {

// Stands in for the help engine that the window's constructor asks for; a call for help does
// nothing.
struct NoHelp : app::HelpEngine
{
    void WinHelp(QWidget*, const QString&, app::HelpCommand, std::uintptr_t) override {}
};

// Builds one row of the call table for a day in May 1996. The date cell counts days from
// 30.12.1899, so 1 May 1996 is 35186, and the last cell holds the amount in ten-thousandths, so
// 3600 means 0,36.
std::vector<JetCell> call(int day, const QString& number)
{
    return {double(QDate(1899, 12, 30).daysTo(QDate(1996, 5, day))),
            QStringLiteral("10:00"),
            QStringLiteral("00:01:00"),
            JetCell{std::int64_t(2)},
            number,
            JetCell{std::int64_t(3)},
            JetCell{std::int64_t(3600)}};
}

QByteArray contents(const QString& path)
{
    // A file that cannot be opened gives an empty array, the same result as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestImportWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void lastFileOfTheOldFormatIsConverted();
    void declinedConversionLeadsToTheOpenDialog();
    void zeroDatesAreWarnedOf();
    void exportsTheCallsShown_data();
    void exportsTheCallsShown();

private:
    // Replaced in init, which deletes the directory of the test before. No converted or exported
    // file can therefore meet the next test or the next data row.
    std::unique_ptr<QTemporaryDir> m_dir;
    NoHelp m_help;
    QPrinter m_printer;
};

// Qt Test calls this before each test function and again for each of its data rows.
void TestImportWindow::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestImportWindow::lastFileOfTheOldFormatIsConverted()
{
    const QString old = m_dir->filePath(QStringLiteral("Büro.mdb"));
    auto table = test::callTableSpec({call(1, QStringLiteral("0891234567")),
                                      call(2, QStringLiteral("0123456789012345678901")),
                                      call(3, QStringLiteral("110"))});
    // Column 4 is the number. The wider column lets the source file hold the 22 digits of row 2,
    // which the conversion then refuses.
    table.columns[4].size = 30;
    QVERIFY(test::writeJet3(old, {table}));
    // Kept for the last check: converting must leave the old file unchanged to the byte.
    const QByteArray before = contents(old);
    // Has to come before Form_Load, which takes the file to open from this setting.
    common::Settings::write(common::kLastFileKey, old);

    test::ScriptedPrompter prompter;
    prompter.answers = {ui::Answer::Yes};
    // Taken from the same function that the window's proposal is compared with. For "Büro.mdb" the
    // result ends in "Büro-neu.mdb", as the window title shows.
    const QString target = importing::convertedPath(old);
    prompter.filePaths = {target};
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));

    // The prompts come in a fixed order: the question whether to convert, the save dialog with the
    // proposed name, then the result. The open dialog must not appear, because the conversion
    // already gives the window a database.
    QCOMPARE(prompter.count("open"), 0);
    QCOMPARE(prompter.asked[0].kind, QStringLiteral("message"));
    QVERIFY2(prompter.asked[0].text.contains(QStringLiteral("alten Formats")),
             qPrintable(prompter.asked[0].text));
    QCOMPARE(prompter.asked[1].kind, QStringLiteral("save"));
    QCOMPARE(prompter.asked[1].dialog.FileName, target);
    QVERIFY2(prompter.asked[2].text.contains(QStringLiteral("2 von 3 Verbindungen")),
             qPrintable(prompter.asked[2].text));
    QVERIFY2(prompter.asked[2].text.contains(QStringLiteral("Zeile 2: Feld Rufnummer")),
             qPrintable(prompter.asked[2].text));
    // The window goes on with the converted copy. It lists two calls, as the refused row 2 was
    // left out.
    QCOMPARE(main.DatabasePath, target);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: Büro-neu.mdb]"));
    QCOMPARE(main.callList().rowCount(), 2);
    QCOMPARE(contents(old), before);
}

void TestImportWindow::declinedConversionLeadsToTheOpenDialog()
{
    const QString old = m_dir->filePath(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec({call(1, QStringLiteral("110"))})}));
    common::Settings::write(common::kLastFileKey, old);
    test::ScriptedPrompter prompter;
    // No leads straight to the open dialog. No save dialog is shown and no converted file appears,
    // yet Form_Load still returns true.
    prompter.answers = {ui::Answer::No};
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(prompter.count("open"), 1);
    QCOMPARE(prompter.count("save"), 0);
    QVERIFY(!QFile::exists(importing::convertedPath(old)));
}

// Calls whose dates are all the engine's zero date are taken over with a warning.
void TestImportWindow::zeroDatesAreWarnedOf()
{
    const QString old = m_dir->filePath(QStringLiteral("Alt.mdb"));
    auto rows = std::vector<std::vector<JetCell>>{call(1, QStringLiteral("110")),
                                                  call(2, QStringLiteral("112"))};
    // Day number 0 is 30.12.1899. Both rows get it, since the warning is about files in which no
    // call has another date.
    for (auto& row : rows)
        row[0] = 0.0;
    QVERIFY(test::writeJet3(old, {test::callTableSpec(rows)}));
    common::Settings::write(common::kLastFileKey, old);
    test::ScriptedPrompter prompter;
    prompter.answers = {ui::Answer::Yes};
    prompter.filePaths = {importing::convertedPath(old)};
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // The warning is part of the result message and not a fourth prompt.
    QCOMPARE(prompter.asked.size(), 3);
    QVERIFY2(prompter.asked[2].text.contains(QStringLiteral("2 von 2 Verbindungen")),
             qPrintable(prompter.asked[2].text));
    QVERIFY2(prompter.asked[2].text.contains(QStringLiteral("das Datum 30.12.1899")),
             qPrintable(prompter.asked[2].text));
    // The icon is a warning although 2 of 2 calls were taken over, so it is the dates that cause
    // it.
    QCOMPARE(prompter.asked[2].icon, ui::Icon::Warning);
    QCOMPARE(main.callList().rowCount(), 2);
}

void TestImportWindow::exportsTheCallsShown_data()
{
    QTest::addColumn<QString>("name");
    // The file name is the one thing that differs between the rows; its ending selects the format.
    QTest::newRow("Excel") << "Liste.xlsx";
    QTest::newRow("CSV") << "Liste.csv";
}

// "Exportieren…" writes the calls the list shows, in the type the file name asks for.
void TestImportWindow::exportsTheCallsShown()
{
    QFETCH(QString, name);
    // The years are given with two digits here and come out with four in the export.
    const QString db =
        test::makeCallDatabase(m_dir->filePath(QStringLiteral("Daten.mdb")),
                               {{"24.12.97", "14:05", "00:03:25", "3", "0891234567", "12", "1,44"},
                                {"23.12.97", "10:00", "00:01:00", "4", "110", "1", "0,12"}});
    common::Settings::write(common::kLastFileKey, db);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    const QString out = m_dir->filePath(name);
    // Set after loading, so that the path is there for the save dialog of the export.
    prompter.filePaths = {out};
    main.mnu_Export_Click();
    QCOMPARE(prompter.count("save"), 1);
    // The prompter has recorded since before Form_Load, so this also shows that a database in the
    // current format opens without a question.
    QCOMPARE(prompter.count("message"), 0);
    const QByteArray bytes = contents(out);
    if (name.endsWith(QStringLiteral(".xlsx"))) {
        // An xlsx file is a ZIP archive, and those begin with the letters PK.
        QVERIFY(bytes.startsWith("PK"));
    } else {
        // The text starts with the UTF-8 byte order mark. Its literal is closed before "Datum"
        // because a hex escape takes in every hex digit that follows, and D and a are such digits.
        // The list starts with the newest call first.
        QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF"
                                   "Datum;Uhrzeit;Dauer;Nst;Rufnummer;Einheiten;Betrag\r\n"
                                   "24.12.1997;14:05;00:03:25;3;0891234567;12;1,44\r\n"
                                   "23.12.1997;10:00;00:01:00;4;110;1;0,12\r\n"));
        // In the order the list shows.
        main.callList().sort(store::Datum, Qt::AscendingOrder);
        prompter.filePaths = {out};
        prompter.answers = {ui::Answer::Yes}; // replace the first export
        main.mnu_Export_Click();
        // The same two calls in reverse: the export follows the sorting of the list, and the
        // second file replaces the first one completely.
        QCOMPARE(contents(out), QByteArray("\xEF\xBB\xBF"
                                           "Datum;Uhrzeit;Dauer;Nst;Rufnummer;Einheiten;Betrag\r\n"
                                           "23.12.1997;10:00;00:01:00;4;110;1;0,12\r\n"
                                           "24.12.1997;14:05;00:03:25;3;0891234567;12;1,44\r\n"));
    }
    // The open database is never the target.
    prompter.filePaths = {db};
    main.mnu_Export_Click();
    // Both calls can still be queried, so the export did not write over the database file.
    QCOMPARE(test::querySql(db, QStringLiteral("SELECT count(*) FROM \"Gesprächsdaten\"")),
             QStringList{"2"});
}

// Creates a QApplication before the test object, which the QPrinter member and the window both
// need.
QTEST_MAIN(TestImportWindow)
#include "tst_importwindow.moc"
