// The period dialogs and the report commands on the offscreen platform: defaults from the
// call list, the messages, what is handed to the report, and the preview window it opens.
#include "common/Settings.h"
#include "reports/widgets/PeriodDialogs.h"
#include "reports/widgets/PreviewWindow.h"
#include "reports/widgets/ProgressRun.h"
#include "reports/widgets/Report.h"
#include "reports/widgets/ReportLaunch.h"
#include "store/CallListModel.h"
#include "store/Maske.h"
#include "tests/reports/Fixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WhenShown.h"
#include "ui/Printer.h"
#include "ui/Twips.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orvan;
using namespace orvan::reports;

namespace {

// The selection for 01.10.1997 to 01.11.1997 with both bounds included. Of the calls in
// periodCalls it takes five.
const QString kOverview1997 = QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,10,01) and "
                                             "{Gesprächsdaten.Datum} <= Date (1997,11,01))");

// Without a slash at the end; the tests append "/" and the name of the definition.
QString definitionsFolder()
{
    return qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") + QStringLiteral("/resources/reports");
}

// A call list loaded from a database with calls on these dates.
std::unique_ptr<store::CallListModel> callList(const QString& path, const QStringList& dates)
{
    std::vector<store::CallTexts> rows;
    // Extensions count up from 1 while the call numbers count down: 0309, 0308, 0307. Sorting by
    // number therefore reverses the list, which the test of the default period relies on.
    for (int i = 0; i < dates.size(); ++i)
        rows.push_back({dates[i], "10:00", "00:01:00", QString::number(1 + i % 8),
                        QStringLiteral("030%1").arg(9 - i), "1", "0,12"});
    test::makeCallDatabase(path, rows);
    store::Maske maske(path);
    // The test macros return without a value, which a function with a result cannot do, so a
    // failed load ends the program here.
    if (Status s = maske.load(); !s)
        qFatal("%s", qPrintable(s.error()));
    auto model = std::make_unique<store::CallListModel>();
    if (Status s = model->load(maske); !s)
        qFatal("%s", qPrintable(s.error()));
    return model;
}

// Gives either dialog through the common base, so one test body can run for both.
std::unique_ptr<PeriodDialog> makeDialog(bool bericht, const store::CallListModel& calls,
                                         ui::Prompter& prompter, PeriodLaunch launch)
{
    if (bericht)
        return std::make_unique<Bericht>(calls, prompter, std::move(launch));
    return std::make_unique<Übersicht>(calls, prompter, std::move(launch));
}

} // namespace

// Tests the dialogs first on their own and then through the menu commands. The call lists are
// loaded once and shared, while each test has its own prompter, which records the messages and
// supplies the answers. Modal dialogs are driven by a callback set up with whenShown before the
// command that opens them.
class TestReportDialogs : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_db;
    // Shared by the reports of this class. previewPagesExportsAndPrints switches it to PDF output
    // and does not switch it back, so a later test that prints would write to that file name.
    QPrinter m_printer{QPrinter::HighResolution};
    // The list of periodCalls, with dates from 30.09.1997 to 02.11.1997. Dialogs opened on it
    // start with that period.
    std::unique_ptr<store::CallListModel> m_calls;
    // Loaded from a database that has the table but no rows, for the case without data.
    std::unique_ptr<store::CallListModel> m_empty;

private Q_SLOTS:
    void initTestCase()
    {
        test::resetUserFolders();
        m_db = m_dir.filePath(QStringLiteral("Data.mdb"));
        test::makeCallDatabase(m_db, test::periodCalls());
        store::Maske maske(m_db);
        QVERIFY_OK(maske.load());
        m_calls = std::make_unique<store::CallListModel>();
        QVERIFY_OK(m_calls->load(maske));
        m_empty = callList(m_dir.filePath(QStringLiteral("empty.mdb")), {});
    }

    // Checks the state after construction alone; Form_Load is not called, so sizes, texts and
    // flags must not depend on it. Positions are given in twips, 1440 to the inch.
    void dialogsHaveTheirControlsInPlace()
    {
        test::ScriptedPrompter prompter;
        Übersicht u(*m_calls, prompter, {});
        Bericht b(*m_calls, prompter, {});
        QCOMPARE(u.windowTitle(), QStringLiteral("Verbindungsübersicht"));
        QCOMPARE(b.windowTitle(), QStringLiteral("Liste der Verbindungen"));
        QCOMPARE(u.size(), ui::twipsSize(3075, 1395));
        QCOMPARE(b.size(), ui::twipsSize(3075, 2535));
        // The overview dialog has no close button in its frame, the list dialog has one.
        QVERIFY(!(u.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(b.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(b.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(u.Frame1()->title(), QStringLiteral("Geben Sie den Zeitraum an:"));
        QCOMPARE(u.txt_von()->geometry(), ui::twipsRect(540, 240, 915, 315));
        QCOMPARE(u.txt_bis()->geometry(), ui::twipsRect(1920, 240, 915, 315));
        QCOMPARE(u.Label(1)->text(), QStringLiteral("Vom:"));
        QVERIFY(u.Label(2)->alignment() & Qt::AlignRight);
        QCOMPARE(u.cmd_OK()->geometry(), ui::twipsRect(180, 900, 1215, 375));
        QCOMPARE(b.cmd_Abbruch()->geometry(), ui::twipsRect(1680, 2040, 1215, 375));
        QCOMPARE(b.chk_NeueSeite()->geometry(), ui::twipsRect(180, 1710, 2835, 240));
        QVERIFY(u.cmd_OK()->isDefault());
        QCOMPARE(u.cmd_Abbruch()->text(), QStringLiteral("&Abbruch"));
        QCOMPARE(b.Frame2()->title(), QStringLiteral("Geben Sie die Nebenstellen an:"));
        // Down each column, then across: 1 and 2 in the first column, 7 and 8 in the last.
        for (int i = 1; i <= 8; ++i) {
            // The boxes do not sit directly in the dialog, so their position is mapped to it
            // before comparing.
            const QRect inDialog(b.NSt(i)->mapTo(&b, QPoint(0, 0)), b.NSt(i)->size());
            // Integer division gives the column and the remainder the row. Box 2 is at 360, 1320,
            // box 3 at 1020, 1080, and box 8 at 360 + 3 * 660 = 2340, 1320.
            QCOMPARE(inDialog,
                     ui::twipsRect(360 + (i - 1) / 2 * 660, 1080 + (i - 1) % 2 * 240, 495, 195));
            QCOMPARE(b.NSt(i)->text(), QString::number(i));
            QVERIFY(!b.NSt(i)->isChecked());
        }
    }

    // Each case runs for both dialogs. A sort column of -1 leaves the list in the order it was
    // loaded.
    void defaultPeriodComesFromTheCallDates_data()
    {
        QTest::addColumn<bool>("bericht");
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<QString>("von");
        QTest::addColumn<QString>("bis");
        for (bool bericht : {false, true}) {
            const char* name = bericht ? "Bericht" : "Übersicht";
            QTest::addRow("%s, one call", name)
                << bericht << QStringList{"24.12.1997"} << -1 << "24.12.1997"
                << "24.12.1997";
            // Compared as texts, 03.01.1998 would come before 28.12.1997. The expected period
            // shows that the dates are compared as dates.
            QTest::addRow("%s, across the year in list order", name)
                << bericht << QStringList{"03.01.1998", "28.12.1997", "30.12.1997"} << -1
                << "28.12.1997"
                << "03.01.1998";
            // Sorting by number turns the rows round, so 03.01.1998 comes first and 28.12.1997
            // last. The period must still run from the earliest to the latest date, not from the
            // first row to the last.
            QTest::addRow("%s, sorted by number", name)
                << bericht << QStringList{"28.12.1997", "15.06.2003", "03.01.1998"}
                << int(store::Rufnummer) << "28.12.1997"
                << "15.06.2003";
        }
    }
    void defaultPeriodComesFromTheCallDates()
    {
        QFETCH(bool, bericht);
        QFETCH(QStringList, dates);
        QFETCH(int, sortColumn);
        QFETCH(QString, von);
        QFETCH(QString, bis);
        QTemporaryDir dir;
        auto calls = callList(dir.filePath(QStringLiteral("d.mdb")), dates);
        if (sortColumn >= 0)
            calls->sort(sortColumn, Qt::AscendingOrder);
        test::ScriptedPrompter prompter;
        auto dialog = makeDialog(bericht, *calls, prompter, {});
        // Called by hand because the dialog is not shown here; it fills in the two date fields.
        dialog->Form_Load();
        QCOMPARE(dialog->txt_von()->text(), von);
        QCOMPARE(dialog->txt_bis()->text(), bis);
        // With dates in the list there is nothing to warn about.
        QCOMPARE(prompter.asked.size(), 0);
    }

    // An empty list and a list with one undated call lead to the same warning; the wording depends
    // on the dialog.
    void noDatesWarnBeforeTheDialogShows_data()
    {
        QTest::addColumn<bool>("bericht");
        QTest::addColumn<bool>("emptyDate");
        QTest::addColumn<QString>("text");
        QTest::newRow("Übersicht, empty list")
            << false << false << "Es sind keine Daten für eine Übersicht vorhanden";
        QTest::newRow("Bericht, empty list")
            << true << false << "Es sind keine Daten für einen Bericht vorhanden";
        QTest::newRow("Übersicht, a call without date")
            << false << true << "Es sind keine Daten für eine Übersicht vorhanden";
    }
    void noDatesWarnBeforeTheDialogShows()
    {
        QFETCH(bool, bericht);
        QFETCH(bool, emptyDate);
        QFETCH(QString, text);
        QTemporaryDir dir;
        std::unique_ptr<store::CallListModel> undated;
        if (emptyDate) {
            const QString path = dir.filePath(QStringLiteral("u.mdb"));
            test::makeCallDatabase(path, test::periodCalls());
            // Extension 5 has one call, so one of seven loses its date. The other six would still
            // give a period, yet the dialog is expected to warn.
            test::execSql(
                path, QStringLiteral("UPDATE \"Gesprächsdaten\" SET Datum = NULL WHERE Nst = 5"));
            store::Maske maske(path);
            QVERIFY_OK(maske.load());
            undated = std::make_unique<store::CallListModel>();
            QVERIFY_OK(undated->load(maske));
        }
        test::ScriptedPrompter prompter;
        auto dialog = makeDialog(bericht, emptyDate ? *undated : *m_empty, prompter, {});
        // Starts as true so that the test also fails if the handler does not run.
        bool shownBeforeWarning = true;
        // Looks at the dialog at the moment the message is asked for; afterwards the order could
        // no longer be told.
        prompter.onAsk = [&](const test::ScriptedPrompter::Asked&) {
            shownBeforeWarning = dialog->isVisible();
        };
        dialog->Form_Load();
        QCOMPARE(prompter.asked.size(), 1);
        QCOMPARE(prompter.asked[0].text, text);
        QCOMPARE(prompter.asked[0].title, QStringLiteral("Warnung"));
        QCOMPARE(prompter.asked[0].icon, ui::Icon::Information);
        QCOMPARE(prompter.asked[0].buttons, ui::Buttons::Ok);
        QVERIFY(!shownBeforeWarning);
        // The period offered after the warning is 01.10.1997 to 01.11.1997, although the undated
        // list reaches from 30.09.1997 to 02.11.1997. It is a preset, not taken from the calls.
        QCOMPARE(dialog->txt_von()->text(), QStringLiteral("01.10.1997"));
        QCOMPARE(dialog->txt_bis()->text(), QStringLiteral("01.11.1997"));
    }

    // Pairs of typed dates with the period handed to the launch. Both expected fields are empty
    // where the input must be refused.
    void datesAreReadInGermanForms_data()
    {
        QTest::addColumn<QString>("von");
        QTest::addColumn<QString>("bis");
        QTest::addColumn<QString>("start"); // empty: the date message
        QTest::addColumn<QString>("end");
        const QString year = QString::number(QDate::currentDate().year());
        QTest::newRow("T.M takes the current year") << "1.2"
                                                    << "28.2"
                                                    << "01.02." + year << "28.02." + year;
        // Shows the limit for two-digit years: 29 is read as 2029, 30 as 1930.
        QTest::newRow("T.M.J with two digits") << "3.1.29"
                                               << "24.12.30"
                                               << "03.01.2029"
                                               << "24.12.1930";
        // Each date is checked for itself; their order is not compared, and the pair is handed
        // over as typed.
        QTest::newRow("start after end is accepted") << "01.11.1997"
                                                     << "01.10.1997"
                                                     << "01.11.1997"
                                                     << "01.10.1997";
        QTest::newRow("letters only") << "Montag"
                                      << "01.11.1997"
                                      << ""
                                      << "";
        QTest::newRow("empty end") << "01.10.1997"
                                   << ""
                                   << ""
                                   << "";
        // The form is right but the day does not exist, so the text has to pass as a calendar date
        // too.
        QTest::newRow("no such day") << "30.02.1998"
                                     << "01.03.1998"
                                     << ""
                                     << "";
        // Years have two or four digits in the accepted rows; a single digit is refused.
        QTest::newRow("one-digit year") << "1.2.3"
                                        << "1.3.1998"
                                        << ""
                                        << "";
    }
    void datesAreReadInGermanForms()
    {
        QFETCH(QString, von);
        QFETCH(QString, bis);
        QFETCH(QString, start);
        QFETCH(QString, end);
        test::ScriptedPrompter prompter;
        QList<PeriodChoice> launched;
        // Records what the dialog hands over and reports success, on which the dialog accepts
        // itself.
        Übersicht dialog(*m_calls, prompter, [&](const PeriodChoice& c) {
            launched << c;
            return Status();
        });
        dialog.Form_Load();
        dialog.txt_von()->setText(von);
        dialog.txt_bis()->setText(bis);
        dialog.cmd_OK_Click();
        // A refused input must give one message, launch nothing and leave both fields as typed, so
        // that the user can correct them.
        if (start.isEmpty()) {
            QCOMPARE(launched.size(), 0);
            QCOMPARE(
                prompter.messageTexts(),
                QStringList{
                    "Das eingegebene Datumsformat ist ungültig!\r\rErlaubte Formate: T.M, T.M.J"});
            QCOMPARE(prompter.asked[0].title, QStringLiteral("Fehler"));
            QCOMPARE(prompter.asked[0].icon, ui::Icon::Critical);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(dialog.txt_von()->text(), von);
            QCOMPARE(dialog.txt_bis()->text(), bis);
        } else {
            QCOMPARE(launched.size(), 1);
            QCOMPARE(launched[0].start, start);
            QCOMPARE(launched[0].end, end);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
    }

    // The boxes checked, the start date typed and the messages expected; no message means the
    // report is launched.
    void berichtHandsOverTheCheckedExtensions_data()
    {
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("von");
        QTest::addColumn<QStringList>("messages");
        // Both inputs are wrong here. The single message shows that the extensions are checked
        // first and that the dates are not looked at after that.
        QTest::newRow("none, bad date: only the extension message")
            << QList<int>{} << "xx"
            << QStringList{"Bitte geben Sie mindestens EINE Nebenstelle an!"};
        // Checked in the order 8, 1, 3, but expected as 1, 3, 8.
        QTest::newRow("one, three and eight")
            << QList<int>{8, 1, 3} << "01.10.1997" << QStringList{};
        QTest::newRow("all eight")
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << "01.10.1997" << QStringList{};
    }
    void berichtHandsOverTheCheckedExtensions()
    {
        QFETCH(QList<int>, checked);
        QFETCH(QString, von);
        QFETCH(QStringList, messages);
        test::ScriptedPrompter prompter;
        QList<PeriodChoice> launched;
        Bericht dialog(*m_calls, prompter, [&](const PeriodChoice& c) {
            launched << c;
            return Status();
        });
        dialog.Form_Load();
        dialog.txt_von()->setText(von);
        for (int n : checked)
            dialog.NSt(n)->setChecked(true);
        dialog.cmd_OK_Click();
        QCOMPARE(prompter.messageTexts(), messages);
        // After a message there must be no launch, so the checks on the handed-over choice are
        // left out.
        if (!messages.isEmpty()) {
            QCOMPARE(prompter.asked[0].title, QStringLiteral("Fehler"));
            QCOMPARE(prompter.asked[0].icon, ui::Icon::Critical);
            QCOMPARE(launched.size(), 0);
            return;
        }
        // The dialog hands the extensions over in ascending order, whatever the order of the
        // clicks.
        std::sort(checked.begin(), checked.end());
        QCOMPARE(launched.size(), 1);
        QCOMPARE(launched[0].extensions, checked);
        QCOMPARE(launched[0].start, QStringLiteral("01.10.1997"));
    }

    // With names in the database the boxes say whom they stand for, whole, and the dialog
    // grows to hold them; without, they are the bare numbers.
    void berichtShowsTheExtensionNames()
    {
        test::ScriptedPrompter prompter;
        // A list without calls is enough, since the names come from setNaming and Form_Load is not
        // called.
        store::CallListModel calls;
        store::ExtensionNames names;
        // The ampersand is there on purpose: in the text of a check box a single one marks the
        // shortcut letter.
        names.setName(3, QStringLiteral("Geschäftsführung & Empfang"));
        calls.setNaming(names, {}, 0);
        Bericht named(calls, prompter, {});
        Bericht bare(*m_calls, prompter, {});
        // The sizes are compared once the window is on the screen, when the layout has taken
        // effect.
        named.show();
        bare.show();
        QVERIFY(QTest::qWaitForWindowExposed(&named));
        QCOMPARE(bare.NSt(3)->text(), QStringLiteral("3"));
        // The ampersand is doubled so that it shows as a character; the accessible name further
        // down is not read for shortcuts and keeps a single one.
        QCOMPARE(named.NSt(3)->text(), QStringLiteral("3 Geschäftsführung && Empfang"));
        QCOMPARE(named.NSt(4)->text(), QStringLiteral("4"));
        QCOMPARE(named.NSt(3)->accessibleName(),
                 QStringLiteral("Nebenstelle 3 Geschäftsführung & Empfang"));
        for (int n = 1; n <= 8; ++n) {
            QCheckBox* box = named.NSt(n);
            // The box must be at least as wide as its text needs, and the frame must still enclose
            // it, so the frame has to grow along with the names.
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
            QVERIFY(named.Frame2()->contentsRect().contains(box->geometry()));
        }
        QVERIFY(named.rect().contains(named.cmd_OK()->geometry()));
        // The button has to move down with the frame, or the two would overlap.
        QVERIFY(named.cmd_OK()->y() > named.Frame2()->geometry().bottom());
    }

    // The choice of a page per extension goes with the launch and is remembered once the
    // report runs; a cancelled dialog changes nothing.
    void berichtRemembersAPagePerExtension()
    {
        // Starts from a known value, as the setting outlives a single dialog.
        common::Settings::write(kPagePerExtensionKey, QStringLiteral("0"));
        test::ScriptedPrompter prompter;
        QList<PeriodChoice> launched;
        const auto launch = [&](const PeriodChoice& c) {
            launched << c;
            return Status();
        };
        {
            // First round: the box is checked but the dialog cancelled, so the stored value must
            // still be 0.
            Bericht dialog(*m_calls, prompter, launch);
            dialog.Form_Load();
            QVERIFY(!dialog.chk_NeueSeite()->isChecked());
            dialog.chk_NeueSeite()->setChecked(true);
            dialog.cmd_Abbruch_Click();
        }
        QCOMPARE(common::Settings::read(kPagePerExtensionKey), QStringLiteral("0"));
        {
            // Second round: the same choice confirmed with OK. It must reach the launch and be
            // stored.
            Bericht dialog(*m_calls, prompter, launch);
            dialog.Form_Load();
            dialog.NSt(2)->setChecked(true);
            dialog.chk_NeueSeite()->setChecked(true);
            dialog.cmd_OK_Click();
        }
        // One launch from two dialogs: the cancelled one did not start a report.
        QCOMPARE(launched.size(), 1);
        QVERIFY(launched[0].pagePerExtension);
        // Form_Load is not called on this third dialog, so the stored choice must already be read
        // in the constructor.
        Bericht again(*m_calls, prompter, launch);
        QVERIFY(again.chk_NeueSeite()->isChecked());
    }

    // Long work runs beside the event loop: a wait cursor at once, past half a second the
    // page count with a cancel button; a cancel reaches the work, which then ends.
    void longWorkShowsProgressAndCancels()
    {
        QWidget owner;
        owner.show();
        // Counts a 20 ms timer on the event loop. If the work blocked the loop, the count would
        // stand still.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        bool waitCursor = false;
        // Fires the first time the event loop turns, which is inside runWithProgress, and so sees
        // whether the wait cursor is set right at the start.
        QTimer::singleShot(0, [&] {
            waitCursor = QApplication::overrideCursor() &&
                         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        QString label;
        // Set up before the run because runWithProgress does not return until the work has ended.
        test::whenShown<QProgressDialog>([&](QProgressDialog* dialog) {
            // The dialog may be visible before the first page count reaches its label, so this
            // waits for the text.
            QTRY_VERIFY(dialog->labelText().startsWith(QStringLiteral("Seite ")));
            label = dialog->labelText();
            auto* button = dialog->findChild<QPushButton*>();
            QVERIFY(button && button->text() == QStringLiteral("Abbrechen"));
            button->click();
        });
        // Atomic because the work sets it outside the thread of the event loop.
        std::atomic<bool> wasCancelled{false};
        QElapsedTimer clock;
        clock.start();
        const Status s =
            runWithProgress(&owner, QStringLiteral("Test"), [&](const PageProgress& p) {
                // 1000 steps of 10 ms make at least ten seconds, so the work is still running when
                // the dialog appears and the button is clicked.
                for (int page = 1; page <= 1000; ++page) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    // The progress call returns false after a cancel. The work is not stopped from
                    // outside: it has to ask regularly and end itself with the cancelled error.
                    if (!p(page, 1000)) {
                        wasCancelled = true;
                        return Status(Error{outputCancelled()});
                    }
                }
                return Status();
            });
        QVERIFY(waitCursor);
        QVERIFY(wasCancelled);
        QCOMPARE(s.error(), outputCancelled());
        // The cancel button comes with the dialog, which waits half a second, so an earlier end
        // would mean the dialog came too soon.
        QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(label.endsWith(QStringLiteral(" von 1000")), qPrintable(label));
        // Half a second has room for about 25 ticks; asking for 10 leaves slack for a busy
        // machine.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks))); // the event loop went on
        // The cursor must be given back after a cancel as well.
        QVERIFY(!QApplication::overrideCursor());
        // Quick work shows no dialog at all.
        bool shown = false;
        QTimer watch;
        // Looks every 5 ms during the run and remembers a sighting, so even a dialog shown for a
        // moment is likely to be noticed.
        connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                shown = shown || (qobject_cast<QProgressDialog*>(w) && w->isVisible());
        });
        watch.start(5);
        // 100 ms of work stays well below the half second after which the dialog appears.
        QVERIFY(runWithProgress(&owner, QStringLiteral("Test"), [](const PageProgress&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return Status();
                }).ok());
        QVERIFY(!shown);
    }

    void formulasAndEngineDates()
    {
        // The formula language takes year, month, day, separated by commas and with the leading
        // zeros kept.
        QCOMPARE(engineDate(QStringLiteral("01.10.1997")), QStringLiteral("1997,10,01"));
        QCOMPARE(selectionFormula(ReportKind::Overview, "01.10.1997", "01.11.1997"), kOverview1997);
        // The extensions are joined with "or" inside one pair of brackets. Without them "and"
        // would bind more tightly, and the period would apply to the first extension only.
        QCOMPARE(selectionFormula(ReportKind::ExtensionList, "01.10.1997", "01.11.1997", {1, 3, 8}),
                 kOverview1997 + " and ({Gesprächsdaten.Nst} = 1 or {Gesprächsdaten.Nst} = 3 or "
                                 "{Gesprächsdaten.Nst} = 8)");
        QCOMPARE(selectionFormula(ReportKind::ExtensionList, "01.10.1997", "01.11.1997", {5}),
                 kOverview1997 + " and ({Gesprächsdaten.Nst} = 5)");
    }

    // The whole way from the menu command through the dialog to the preview: the dialog's input,
    // the settings on the report object and the window that opens.
    void overviewRunsFromTheMenuCommand()
    {
        test::ScriptedPrompter prompter;
        // A path that does not exist: if it were read when the context is made, the report would
        // look for its data there.
        QString databasePath = QStringLiteral("/nowhere/old.mdb");
        ReportContext context{nullptr, prompter, [&] { return databasePath; }, *m_calls,
                              definitionsFolder()};
        databasePath = m_db; // read when the report starts, not when the context is made
        Report report(prompter, m_printer);
        bool wasModal = false;
        // mnu_Übersicht blocks while its modal dialog is open, so the input has to be prepared
        // before the call.
        test::whenShown<QDialog>([&](QDialog* dialog) {
            wasModal = dialog->objectName() == u"Übersicht" && dialog->isModal();
            // Typed in short form; the formula checked below must contain 1997,10,01.
            dialog->findChild<QLineEdit*>(QStringLiteral("txt_von"))
                ->setText(QStringLiteral("1.10.97"));
            dialog->findChild<QLineEdit*>(QStringLiteral("txt_bis"))
                ->setText(QStringLiteral("01.11.1997"));
            // Return presses the default button, which is OK.
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        mnu_Übersicht(report, context);
        QVERIFY(wasModal);
        QCOMPARE(prompter.asked.size(), 0);
        QCOMPARE(report.Destination(), 0);
        QCOMPARE(report.ReportFileName(), definitionsFolder() + QStringLiteral("/Übersicht.rpt"));
        QCOMPARE(report.DataFiles(0), m_db);
        QCOMPARE(report.SelectionFormula(), kOverview1997);
        QCOMPARE(report.WindowTitle(), QStringLiteral("Übersicht - alle Nebenstellen"));
        const QSize screen = ui::screenSizeTwips();
        // The overview divides the screen width in twips by 16, the extension list by 15, so the
        // two windows differ in size.
        QCOMPARE(report.WindowWidth(), float(screen.width()) / 16.0f);
        QCOMPARE(report.WindowHeight(), float(screen.height()) / 16.0f);

        QCOMPARE(report.previews().size(), size_t(1));
        PreviewWindow* preview = report.previews().front();
        QVERIFY(preview->isVisible());
        QVERIFY(preview->isWindow());
        QCOMPARE(preview->windowTitle(), QStringLiteral("Übersicht - alle Nebenstellen"));
        QCOMPARE(preview->size(),
                 QSize(qRound(screen.width() / 16.0), qRound(screen.height() / 16.0)));
        // The five calls inside the period, so the selection has reached the engine.
        QCOMPARE(preview->document().grandTotals().count, 5);
        // The window system activates windows with a delay, so this waits instead of testing once.
        QTRY_COMPARE(QApplication::activeWindow(), preview);
    }

    // Runs both commands on the same report object. File name, formula, title and size must come
    // from the second one, with nothing left over from the first.
    void extensionListAfterOverviewReplacesEverySetting()
    {
        test::ScriptedPrompter prompter;
        ReportContext context{nullptr, prompter, [&] { return m_db; }, *m_calls,
                              definitionsFolder()};
        Report report(prompter, m_printer);
        test::whenShown<QDialog>([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
        mnu_Übersicht(report, context);
        test::whenShown<QDialog>([](QDialog* dialog) {
            // The dates are left alone, so the period is the default one.
            for (int n : {1, 3, 8})
                dialog->findChild<QCheckBox*>(QStringLiteral("NSt%1").arg(n))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("cmd_OK"))->click();
        });
        mnu_NSt(report, context);
        QCOMPARE(report.ReportFileName(),
                 definitionsFolder() + QStringLiteral("/Verbindungen.rpt"));
        // The defaults are the call list's first and last dates.
        QCOMPARE(report.SelectionFormula(),
                 QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,09,30) and "
                                "{Gesprächsdaten.Datum} <= Date (1997,11,02))"
                                " and ({Gesprächsdaten.Nst} = 1 or {Gesprächsdaten.Nst} = 3 or "
                                "{Gesprächsdaten.Nst} = 8)"));
        QCOMPARE(report.WindowTitle(), QStringLiteral("Nebenstellen - Verbindungsdaten"));
        const QSize screen = ui::screenSizeTwips();
        QCOMPARE(report.WindowWidth(), float(screen.width()) / 15.0f);
        // The titles differ, so the second preview opens beside the first; with the same title it
        // would take its place.
        QCOMPARE(report.previews().size(), size_t(2));
        // In the period 30.09. to 02.11. extensions 1 and 3 have two calls each and extension 8
        // has one, five together. Without the choice of extensions it would be seven.
        QCOMPARE(report.previews().back()->document().grandTotals().count, 5);
        QTRY_COMPARE(QApplication::activeWindow(), report.previews().back());
    }

    // Three rounds on one report object: a cancel with no preview open, a run that opens one, and
    // a cancel that has to bring that one back to the front.
    void cancelRunsNoReportButRaisesAnEarlierPreview()
    {
        test::ScriptedPrompter prompter;
        ReportContext context{nullptr, prompter, [&] { return m_db; }, *m_calls,
                              definitionsFolder()};
        Report report(prompter, m_printer);
        test::whenShown<QDialog>([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        mnu_NSt(report, context);
        QVERIFY(report.previews().empty());
        // The cancel comes before the settings are made, so the report object is still untouched.
        QVERIFY(report.SelectionFormula().isEmpty());

        test::whenShown<QDialog>([](QDialog* dialog) {
            dialog->findChild<QCheckBox*>(QStringLiteral("NSt3"))->setChecked(true);
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        mnu_NSt(report, context);
        QCOMPARE(report.previews().size(), size_t(1));
        PreviewWindow* preview = report.previews().front();
        // Takes the activation away from the preview; otherwise it would be in front already and
        // the raising could not be seen.
        QWidget other;
        other.setWindowTitle(QStringLiteral("anderes Fenster"));
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        test::whenShown<QDialog>([](QDialog* dialog) {
            dialog->findChild<QPushButton*>(QStringLiteral("cmd_Abbruch"))->click();
        });
        mnu_NSt(report, context);
        QCOMPARE(report.previews().size(), size_t(1));
        // The same window as before, so it was raised and not built anew.
        QCOMPARE(report.previews().front(), preview);
        QTRY_COMPARE(QApplication::activeWindow(), preview);
        // Returns false for a title that no window has.
        QVERIFY(!bringWindowToFront(QStringLiteral("gibt es nicht")));
    }

    void engineFailureKeepsTheDialogOpen()
    {
        test::ScriptedPrompter prompter;
        // A folder without definitions makes the run fail after the input itself has been
        // accepted.
        ReportContext context{nullptr, prompter, [&] { return m_db; }, *m_calls,
                              QStringLiteral("/nowhere")};
        Report report(prompter, m_printer);
        bool stillOpen = false;
        QString typed;
        test::whenShown<QDialog>([&](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("txt_bis"))
                ->setText(QStringLiteral("5.10.1997"));
            QTest::keyClick(dialog, Qt::Key_Return);
            // The key press is handled before keyClick returns, including the message, which the
            // prompter answers without a window. So this sees the dialog after the failed launch.
            stillOpen = dialog->isVisible();
            typed = dialog->findChild<QLineEdit*>(QStringLiteral("txt_bis"))->text();
            // Ends the modal dialog, which is still open after the failure; otherwise
            // mnu_Übersicht would not return.
            dialog->reject();
        });
        mnu_Übersicht(report, context);
        QVERIFY(stillOpen);
        QCOMPARE(typed, QStringLiteral("5.10.1997"));
        QCOMPARE(prompter.asked.size(), 1);
        QCOMPARE(prompter.asked[0].title, QStringLiteral("Fehler"));
        QCOMPARE(prompter.asked[0].icon, ui::Icon::Critical);
        // The message opens with a general sentence and then gives the reason, which must name the
        // definition that was looked for.
        QVERIFY2(prompter.asked[0].text.startsWith(
                     QStringLiteral("Der Bericht kann nicht erstellt werden.\r\r")),
                 qPrintable(prompter.asked[0].text));
        QVERIFY2(prompter.asked[0].text.contains(QStringLiteral("/nowhere/Übersicht.rpt")),
                 qPrintable(prompter.asked[0].text));
        QVERIFY(report.previews().empty());
    }

    // Takes one preview through paging, zoom, PDF export, printing and replacement. The steps
    // build on each other: the file exported first is the one the overwrite question is about, and
    // the window opened first is the one replaced at the end.
    void previewPagesExportsAndPrints()
    {
        std::vector<store::CallTexts> calls;
        // 200 equal calls of one minute at 0,10 fill several pages and give totals that are easy
        // to check: 200 minutes are 03:20:00, and 200 * 0,10 is 20,00.
        for (int i = 0; i < 200; ++i)
            calls.push_back({"01.10.1997", "10:00", "00:01:00", "4", "0301", "1", "0,10"});
        QTemporaryDir dir;
        const QString db = test::makeCallDatabase(dir.filePath(QStringLiteral("p.mdb")), calls);
        test::ScriptedPrompter prompter;
        Report report(prompter, m_printer);
        report.setReportFileName(definitionsFolder() + QStringLiteral("/Verbindungen.rpt"));
        QVERIFY_OK(report.setDataFiles(0, db));
        // Index 0 is accepted and index 1 refused, as is destination 1; both report an error
        // instead of ignoring the value.
        QVERIFY(!report.setDataFiles(1, db).ok());
        QVERIFY(!report.setDestination(1).ok());
        report.setWindowTitle(QStringLiteral("Vorschau"));
        report.setWindowWidth(640);
        report.setWindowHeight(480);
        QVERIFY_OK(report.run());
        // The pointer turns null when the window is deleted, which is how its replacement is
        // noticed further down.
        QPointer<PreviewWindow> preview = report.previews().front();
        QCOMPARE(preview->size(), QSize(640, 480));
        const int pages = preview->document().pageCount();
        QVERIFY(pages >= 3);
        QTest::keyClick(preview, Qt::Key_PageDown);
        // Pages count from 0 here, so the second page is 1 and the last is pages - 1.
        QCOMPARE(preview->currentPage(), 1);
        QTest::keyClick(preview, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(preview->currentPage(), pages - 1);
        // On the last page paging down stays where it is.
        QTest::keyClick(preview, Qt::Key_PageDown);
        QCOMPARE(preview->currentPage(), pages - 1);
        preview->setZoom(2.0);
        QCOMPARE(preview->zoom(), 2.0);

        const QString pdf = dir.filePath(QStringLiteral("vorschau.pdf"));
        // Queues the path with which the prompter answers the save dialog; each export below needs
        // one of its own.
        prompter.filePaths << pdf;
        preview->findChild<QAction*>(QStringLiteral("pdf"))->trigger();
        QCOMPARE(prompter.asked.back().kind, QStringLiteral("save"));
        QCOMPARE(prompter.asked.back().dialog.DefaultExt, QStringLiteral("pdf"));
        // The text is laid out in columns; simplified turns each run of spaces into one, so the
        // totals line can be compared as a whole.
        QVERIFY(test::pdfText(pdf).simplified().contains(
            QStringLiteral("Gesamtsumme 03:20:00 200 Verbindungen 200 20,00")));
        // A short notice names the file.
        auto* notice = preview->findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Gespeichert als „%1“.").arg(pdf));

        // An existing file is replaced only after a Yes; the open database never.
        const qint64 written = QFileInfo(pdf).size();
        prompter.filePaths << pdf;
        prompter.answers << ui::Answer::No;
        preview->findChild<QAction*>(QStringLiteral("pdf"))->trigger();
        QCOMPARE(prompter.asked.back().buttons, ui::Buttons::YesNo);
        // No is the default answer, so a hasty Return keeps the existing file.
        QCOMPARE(prompter.asked.back().defaultAnswer, ui::Answer::No);
        QCOMPARE(QFileInfo(pdf).size(), written);
        // The content before the attempt, to be compared byte by byte afterwards.
        const QByteArray database = [&] {
            QFile f(db);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        prompter.filePaths << db;
        preview->findChild<QAction*>(QStringLiteral("pdf"))->trigger();
        // For the report's own database the export ends with an error message and not with the
        // question, so there is no Yes that could overwrite it.
        QCOMPARE(prompter.asked.back().icon, ui::Icon::Critical);
        QVERIFY2(prompter.asked.back().text.contains(QStringLiteral("Datenbank")),
                 qPrintable(prompter.asked.back().text));
        QFile unchanged(db);
        QVERIFY(unchanged.open(QIODevice::ReadOnly));
        QCOMPARE(unchanged.readAll(), database);

        // Printing goes to the program's printer, here turned into a PDF file.
        QPrinter& printer = m_printer;
        const QString printed = dir.filePath(QStringLiteral("gedruckt.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        preview->findChild<QAction*>(QStringLiteral("print"))->trigger();
        // The printer dialog was asked for but not accepted, so no output file may exist yet.
        QCOMPARE(prompter.asked.back().kind, QStringLiteral("printer"));
        QVERIFY(!QFile::exists(printed));
        prompter.printerAccepted = true;
        // Called directly this time, with the printer dialog now accepted.
        preview->printReport();
        // Both places take the same number, so this is the line of the last page, and finding it
        // shows that the printout is complete.
        QVERIFY(test::pdfText(printed).contains(QStringLiteral("Seite %1 von %1").arg(pages)));

        // Same title again: the earlier preview is replaced; the control closes the rest.
        QVERIFY_OK(report.run());
        QVERIFY(preview.isNull());
        QPointer<PreviewWindow> second = report.previews().front();
        QPointer<PreviewWindow> third;
        {
            // The scope destroys this second report object, which must close its preview with it.
            Report other(prompter, m_printer);
            other.setReportFileName(definitionsFolder() + QStringLiteral("/Übersicht.rpt"));
            QVERIFY_OK(other.setDataFiles(0, db));
            QVERIFY_OK(other.run());
            third = other.previews().front();
            QVERIFY(third->isVisible());
        }
        QVERIFY(third.isNull());
        // The preview of the first report must survive the end of the other one.
        QVERIFY(second);
    }

    void previewSaysWhatTheReportLeftOut()
    {
        QTemporaryDir dir;
        const QString db =
            test::makeCallDatabase(dir.filePath(QStringLiteral("n.mdb")), test::periodCalls());
        // A text where a number is expected makes the row unreadable. This number belongs to the
        // third call in periodCalls, which is the row the notice has to name.
        test::execSql(db, QStringLiteral("UPDATE \"Gesprächsdaten\" SET Nst = 'drei' WHERE "
                                         "Rufnummer = '0303333'"));
        test::ScriptedPrompter prompter;
        Report report(prompter, m_printer);
        report.setReportFileName(definitionsFolder() + QStringLiteral("/Übersicht.rpt"));
        QVERIFY(report.setDataFiles(0, db).ok());
        // Without a selection the two calls outside the period would be counted as well.
        report.setSelectionFormula(kOverview1997);
        QVERIFY(report.run().ok());
        auto* notes = report.previews().back()->findChild<QLabel*>(QStringLiteral("notes"));
        QVERIFY(notes);
        QCOMPARE(notes->text(), QStringLiteral("Hinweis: 1 Zeile der Tabelle konnte nicht gelesen "
                                               "werden und fehlt in diesem Bericht. Nicht lesbar: "
                                               "Zeile 3."));
        // Five calls lie in the period and one of them cannot be read; the other four are still
        // reported and counted.
        QCOMPARE(report.previews().back()->document().grandTotals().count, 4);
    }
};

QTEST_MAIN(TestReportDialogs)
#include "tst_reportdialogs.moc"
