/*
 * Checks how tariffs and the exchange's names for extensions are edited in their dialogs and
 * stored, and how a call file read in the window is charged from the tariff table. The dialog
 * tests open the main window, trigger a menu item and work the dialog in a callback registered
 * beforehand, then read the database to see what arrived. The last test needs no main window: it
 * stores a tariff, reads a file and follows it through two dialogs to the stored amounts. File
 * choices and messages pass through a scripted prompter that is renewed for each test.
 */
#include "app/Help.h"
#include "app/Main.h"
#include "common/Settings.h"
#include "download/widgets/AktuelleVerb.h"
#include "download/widgets/ReadFile.h"
#include "names/widgets/NamesDialogs.h"
#include "names/widgets/TariffDialog.h"
#include "store/ExtensionIds.h"
#include "store/Maske.h"
#include "store/Sqlite.h"
#include "store/Tariffs.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;
using app::Main;

namespace {

// The main window requires a help engine; this one ignores each request.
struct NoHelp : app::HelpEngine
{
    void WinHelp(QWidget*, const QString&, app::HelpCommand, std::uintptr_t) override {}
};

// With ORVAN_SCREENSHOTS set to a folder, the windows are saved there to be looked at.
void screenshot(QWidget* window, const char* name)
{
    if (const QString folder = qEnvironmentVariable("ORVAN_SCREENSHOTS"); !folder.isEmpty())
        window->grab().save(folder + u'/' + QLatin1String(name) + QStringLiteral(".png"));
}

// Sets a cell through the model. Being accepted here says nothing about the row as a whole, which
// the dialog judges on OK.
void setCell(QTableView* table, int row, int column, const QString& text)
{
    QAbstractItemModel* rows = table->model();
    if (!rows->setData(rows->index(row, column), text))
        qFatal("row %d, column %d cannot be typed into", row, column);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too, and both end the run, so no test works on half a
    // file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

// The dialogs of "Extras" that concern how calls are taken over: the tariffs, and the
// exchange's names of the extensions.
class TestTariffDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Settings, folder and prompter start afresh for each test, so neither stored paths nor
        // leftover answers carry over.
        test::resetUserFolders();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompter = test::ScriptedPrompter();
    }

    // Typed, imported (a bad file is refused whole), exported, a bad row named by its number,
    // stored on OK and shown again; Abbrechen stores nothing.
    void tariffsEditImportExport()
    {
        const QString file = test::makeCallDatabase(path("calls.mdb"));
        auto main = openMain(file);
        // The columns for first interval and basic price are left out here, to be filled in by the
        // import.
        writeFile(path("gut.csv"), "Vorwahl;Preis;Takt\n0;0,12;60\n0301;0,00015;1\n");
        writeFile(path("kaputt.csv"), "Vorwahl;Preis;Takt\n0;0,12;60\n030;1.5;60\n");
        // Used up in this order by two imports and two exports; the third path is the open
        // database itself.
        m_prompter.filePaths = {path("kaputt.csv"), path("gut.csv"), file, path("aus.csv")};

        test::whenShown<names::Tarife>([&](names::Tarife* dialog) {
            QTableView* table = dialog->lst_Tarife();
            QCOMPARE(table->model()->rowCount(), 0);
            dialog->cmd_Neu_Click();
            setCell(table, 0, 0, "089");
            dialog->cmd_Importieren_Click(); // refused: the rows stay
            QCOMPARE(table->model()->rowCount(), 1);
            dialog->cmd_Importieren_Click(); // the file's rows take their place
            QCOMPARE(table->model()->rowCount(), 2);
            dialog->cmd_Exportieren_Click(); // over the database: refused
            dialog->cmd_Exportieren_Click();
            // The two imported tariffs are rows 0 and 1, so the three new rows are 2, 3 and 4, and
            // the cells below go into row 4.
            dialog->cmd_Neu_Click();
            dialog->cmd_Neu_Click(); // left empty: no tariff
            dialog->cmd_Neu_Click();
            setCell(table, 4, 0, "0171");
            setCell(table, 4, 1, "0,39");
            // An interval of 0 is refused. The message says "Zeile 5", so the two empty rows
            // before it are counted although they hold no tariff.
            setCell(table, 4, 2, "0");
            dialog->cmd_OK_Click(); // refused, the row named
            // The dialog stayed open after the refusal, so the cell can be corrected and OK
            // pressed again.
            setCell(table, 4, 2, "60");
            // Column 4 is the basic price; the first interval in column 3 stays empty.
            setCell(table, 4, 4, "0,10");
            screenshot(dialog, "tarife");
            dialog->cmd_OK_Click();
        });
        main->menuItem("mnu_Tarife")->trigger();

        const QStringList messages = m_prompter.messageTexts();
        // Refused import, refused export and refused row give one message each; the steps that
        // worked give none.
        QCOMPARE(messages.size(), 3);
        QVERIFY2(messages[0].contains("Zeile 3: „1.5“ ist kein Preis"), qPrintable(messages[0]));
        QVERIFY2(messages[1].contains(file), qPrintable(messages[1]));
        QVERIFY2(messages[2].startsWith("Zeile 5: Der Takt „0“"), qPrintable(messages[2]));
        QFile out(path("aus.csv"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The missing first interval was taken from the interval, 60 and 1, and the basic price
        // became 0,00. The price 0,00015 keeps its five decimals.
        QCOMPARE(out.readAll(), QByteArray("Vorwahl;Preis;Takt;Erster Takt;Grundpreis\r\n"
                                           "0;0,12;60;60;0,00\r\n"
                                           "0301;0,00015;1;1;0,00\r\n"));
        auto stored = store::readTariffs(file);
        QVERIFY_OK(stored);
        // Two imported and one typed; the empty rows were dropped.
        QCOMPARE(stored->size(), 3);
        // 01715555 fits both 0 and 0171. The longer prefix wins, which shows in its basic price of
        // 0,10.
        QCOMPARE(stored->match(u"01715555")->connection, *store::parsePrice("0,10"));

        test::whenShown<names::Tarife>([](names::Tarife* dialog) {
            QCOMPARE(dialog->rows()->rows().size(), size_t(3));
            // Shown again, the tariffs are ordered by prefix as 0, 0171, 0301, so the one typed
            // last is now row 1.
            QCOMPARE(dialog->rows()->rows()[1][0], QStringLiteral("0171"));
            dialog->lst_Tarife()->selectRow(1);
            dialog->cmd_Löschen_Click();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        main->menuItem("mnu_Tarife")->trigger();
        // The row was deleted in the dialog alone; leaving with Escape keeps the three stored
        // tariffs.
        QCOMPARE(store::readTariffs(file)->size(), 3);
    }

    // The exchange's names of the extensions are kept in the database, as the command line's
    // "extensions set --exchange-id" keeps them; one name for two extensions is refused.
    void extensionsGetTheExchangesNames()
    {
        const QString file = test::makeCallDatabase(path("calls.mdb"));
        auto main = openMain(file);
        test::whenShown<names::Nebenstellen>([&](names::Nebenstellen* dialog) {
            dialog->txt_Name(2)->setText("Lager");
            // The blanks are to be trimmed away; "Lager" is what gets stored.
            dialog->txt_Kennung(2)->setText(" Lager ");
            dialog->txt_Kennung(5)->setText("SIP/201");
            // Differs from extension 2's "Lager" in case alone, and counts as the same name, so OK
            // is refused.
            dialog->txt_Kennung(6)->setText("lager");
            dialog->cmd_OK_Click();
            QVERIFY(dialog->isVisible());
            // "201" beside "SIP/201" is accepted, as the two names are compared whole.
            dialog->txt_Kennung(6)->setText("201");
            screenshot(dialog, "nebenstellen-kennungen");
            dialog->cmd_OK_Click();
        });
        main->menuItem("mnu_Nebenstellen")->trigger();
        const QStringList messages = m_prompter.messageTexts();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("„lager“ steht bei den Nebenstellen 2 und 6"),
                 qPrintable(messages[0]));

        // Read through a connection of its own, so the check sees what is in the file and not what
        // the window remembers.
        auto db = store::sql::Connection::open(file, store::sql::OpenMode::ReadOnly);
        QVERIFY_OK(db);
        auto ids = store::readExtensionIds(*db);
        QVERIFY_OK(ids);
        QCOMPARE(ids->id(2), QStringLiteral("Lager"));
        QCOMPARE(ids->id(5), QStringLiteral("SIP/201"));
        QCOMPARE(ids->id(6), QStringLiteral("201"));
        // The lookup ignores case as well: "sip/201" finds extension 5.
        QCOMPARE(ids->extensionFor(u"sip/201"), 5);
        // Closed before the dialog is opened again, since that is going to write to the same file.
        db->close();

        test::whenShown<names::Nebenstellen>([](names::Nebenstellen* dialog) {
            QCOMPARE(dialog->txt_Kennung(5)->text(), QStringLiteral("SIP/201"));
            // An emptied field removes the stored name; the read below gives an empty one for
            // extension 5.
            dialog->txt_Kennung(5)->clear();
            dialog->cmd_OK_Click();
        });
        main->menuItem("mnu_Nebenstellen")->trigger();
        db = store::sql::Connection::open(file, store::sql::OpenMode::ReadOnly);
        QCOMPARE(store::readExtensionIds(*db)->id(5), QString());
    }

    // A file read in the window is charged at its take-over; calls the table has no tariff for
    // are named, so that the user can add one.
    void readFileIsChargedAndGapsAreTold()
    {
        const QString file = test::makeCallDatabase(path("calls.mdb"));
        store::Maske maske(file);
        QVERIFY_OK(maske.load());
        store::TariffTable tariffs;
        // For 030, each 60 seconds cost 0,12, the first interval is 60 seconds too, and there is
        // no basic price.
        QVERIFY_OK(tariffs.set({QStringLiteral("030"), *store::parsePrice("0,12"), 60, 60, 0}));
        // The tariffs have to be in the database before the file is read, because charging happens
        // at the take-over.
        QVERIFY_OK(store::writeTariffs(maske.Data, tariffs));
        // The first number falls under 030, while 0891234 has no tariff and is there to leave the
        // gap.
        writeFile(path("liste.csv"), "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n"
                                     "4;14.03.24 09:12;;0301234567;1;SIP: 4711;0:05\n"
                                     "4;14.03.24 09:30;;0891234;1;SIP: 4711;0:02\n");
        m_prompter.filePaths = {path("liste.csv")};
        // Two dialogs follow one another. The callback for the second is registered inside the
        // first, before the OK that leads to it.
        test::whenShown<download::FormatWahl>([](download::FormatWahl* shown) {
            test::whenShown<download::AktuelleVerb>(
                [](download::AktuelleVerb* review) { review->cmd_Übernahme()->click(); });
            shown->cmd_OK()->click();
        });
        QVERIFY(download::readFileReview(nullptr, maske, m_prompter));
        // One message covers both calls, the charged one and the one stored with 0; its lines are
        // separated by carriage returns.
        QCOMPARE(m_prompter.messageTexts(),
                 QStringList{QStringLiteral("Beträge aus der Tariftabelle: 1 Verbindung\r1 "
                                            "Verbindung ohne Tarif (mit dem Betrag 0 "
                                            "gespeichert)\r\rDie Tariftabelle steht unter "
                                            "„Extras“ > „Tarife…“.")});
        // The duration 0:05 is five minutes, so five intervals at 0,12 make 0,60, stored as 6000.
        // The call without a tariff is kept with 0, not dropped.
        QCOMPARE(test::querySql(file, QStringLiteral("SELECT Betrag FROM \"Gesprächsdaten\" "
                                                     "ORDER BY Uhrzeit")),
                 (QStringList{QStringLiteral("6000"), QStringLiteral("0")}));
    }

private:
    // Stores the path as the last file and then loads the window, which opens the database from
    // that setting; the order matters.
    std::unique_ptr<Main> openMain(const QString& file)
    {
        common::Settings::write(common::kLastFileKey, file);
        auto main = std::make_unique<Main>(m_prompter, m_help, m_printer);
        if (!main->Form_Load(false))
            qFatal("the main window did not load");
        return main;
    }
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    test::ScriptedPrompter m_prompter;
    NoHelp m_help;
    QPrinter m_printer{QPrinter::HighResolution};
};

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestTariffDialog)
#include "tst_tariffdialog.moc"
