// The main window's line on the exchange: what the collector's and the nightly download's
// state files say, in a warning colour when a source is not fresh; and "Com-Port > Anlage…",
// which sets the source that `collect` without arguments reads.

#include "app/Help.h"
#include "app/Main.h"
#include "common/Settings.h"
#include "download/core/CollectorState.h"
#include "download/core/SourceSettings.h"
#include "download/widgets/AnlageDialog.h"
#include "tests/support/CliRun.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using app::Main;

namespace {

struct NoHelp : app::HelpEngine
{
    void WinHelp(QWidget*, const QString&, app::HelpCommand, std::uintptr_t) override {}
};

} // namespace

class TestMainSource : public QObject
{
    Q_OBJECT

    NoHelp m_help;
    QPrinter m_printer;
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init()
    {
        test::resetUserFolders();
        QDir(download::collectorStateFolder()).removeRecursively();
    }

    void lineSaysHowTheSourceStands_data()
    {
        QTest::addColumn<QString>("state"); // which state file is written
        QTest::addColumn<int>("daysAgo");   // of the last data
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warning");
        QTest::newRow("connected, fresh")
            << "running" << 0 << QStringLiteral("Anlage verbunden, letzte Verbindung heute %1")
            << false;
        QTest::newRow("stale") << "running" << 3 << "Seit 3 Tagen keine Verbindungsdaten" << true;
        QTest::newRow("stopped") << "stopped" << 0
                                 << QStringLiteral("Sammeln beendet, letzte Verbindung heute %1")
                                 << true;
        QTest::newRow("never, nothing set up") << "none" << 0 << QString() << false;
        QTest::newRow("never, a source set up")
            << "set up" << 0 << "Anlage eingerichtet, aber das Sammeln lief noch nie" << true;
        QTest::newRow("downloaded last night")
            << "download" << 0 << QStringLiteral("Verbindungen zuletzt geholt heute %1") << false;
        QTest::newRow("download failed")
            << "download failed" << 0
            << QStringLiteral("Letzter Download fehlgeschlagen (heute %1): Die Datenbank fehlt.")
            << true;
    }

    void lineSaysHowTheSourceStands()
    {
        QFETCH(QString, state);
        QFETCH(int, daysAgo);
        QFETCH(QString, text);
        QFETCH(bool, warning);
        const QDateTime last = QDateTime::currentDateTime().addSecs(-60).addDays(-daysAgo);
        if (text.contains(u"%1"))
            text = text.arg(last.toString(QStringLiteral("HH:mm")));
        if (state == u"running" || state == u"stopped") {
            download::CollectorState s;
            s.source = s.format = QStringLiteral("fritzbox-callmonitor");
            s.pid = QCoreApplication::applicationPid();
            s.running = state == u"running";
            s.started = last;
            if (s.running)
                s.connectedSince = last;
            s.lastReceived = s.lastStored = last;
            QVERIFY_OK(download::writeCollectorState(
                download::collectorStatePath(QStringLiteral("fritzbox-callmonitor")), s));
        } else if (state == u"set up") {
            download::SourceSettings set;
            set.format = QStringLiteral("fritzbox-callmonitor");
            set.transport = download::Transport::TcpClient;
            set.address = QStringLiteral("fritz.box:1012");
            download::writeSourceSettings(set);
        } else if (state.startsWith(u"download")) {
            QVERIFY_OK(download::recordDownloadState(
                last, 3,
                state == u"download failed" ? QStringLiteral("Die Datenbank fehlt.") : QString()));
        }

        test::ScriptedPrompter prompter;
        Main main(prompter, m_help, m_printer);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCOMPARE(main.sourceLine()->text(), text);
        QCOMPARE(main.sourceLine()->isVisible(), !text.isEmpty());
        QCOMPARE(main.sourceLine()->property("warning").toBool(), warning);
        if (warning)
            QVERIFY(main.sourceLine()->styleSheet().contains(QStringLiteral("color")));
        main.close();
    }

    // The dialog refuses an incomplete server setting, saves a whole one, and collect without
    // arguments reads it.
    void sourceIsSetUnderComPort()
    {
        test::ScriptedPrompter prompter;
        Main main(prompter, m_help, m_printer);
        QAction* item = main.menuItem(QStringLiteral("mnu_Anlage"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("&Anlage…"));
        bool checked = false;
        test::whenShown<download::Anlage>([&](download::Anlage* d) {
            auto* format = d->findChild<QComboBox*>(QStringLiteral("cbo_Format"));
            format->setCurrentIndex(format->findData(QStringLiteral("fritzbox-callmonitor")));
            d->findChild<QRadioButton*>(QStringLiteral("opt_Warten"))->setChecked(true);
            d->findChild<QLineEdit*>(QStringLiteral("txt_Adresse"))
                ->setText(QStringLiteral("192.0.2.1:2300"));
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("cmd_OK"));
            ok->click(); // no allowed address yet
            checked = d->isVisible() && prompter.count(QStringLiteral("message")) == 1;
            d->findChild<QLineEdit*>(QStringLiteral("txt_Erlaubt"))
                ->setText(QStringLiteral("127.0.0.2, 127.0.0.3"));
            ok->click();
        });
        item->trigger();
        QVERIFY(checked);
        QVERIFY2(prompter.asked.value(0).text.contains(QStringLiteral("Adresse der Anlage")),
                 qPrintable(prompter.asked.value(0).text));
        const download::SourceSettings set = download::readSourceSettings();
        QCOMPARE(set.transport, download::Transport::TcpServer);
        QCOMPARE(download::collectArguments(set),
                 (QStringList{"--format", "fritzbox-callmonitor", "--listen", "192.0.2.1:2300",
                              "--allow", "127.0.0.2,127.0.0.3"}));
        QCOMPARE(main.sourceLine()->text(),
                 QStringLiteral("Anlage eingerichtet, aber das Sammeln lief noch nie"));

        // collect without a source on its command line listens where the dialog says (an
        // address of no machine here, so it ends there, after reading the setting).
        const test::CliRun run =
            test::runCli({QStringLiteral("collect"), QStringLiteral("--db"),
                          test::makeCallDatabase(m_dir.filePath(QStringLiteral("calls.mdb")))});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(QStringLiteral("Auf 192.0.2.1:2300 kann nicht gehört werden")),
                 qPrintable(run.err));
    }

    // The nightly download records how it ended where status (and the window, as above) read it.
    void theNightlyDownloadRecordsItsEnd()
    {
        const QString db = test::makeCallDatabase(m_dir.filePath(QStringLiteral("night.mdb")));
        const test::CliRun failed = test::runCli(
            {QStringLiteral("download"), QStringLiteral("--db"), db, QStringLiteral("--device"),
             m_dir.filePath(QStringLiteral("kein-adapter"))});
        QCOMPARE(failed.code, 4);
        const test::CliRun status = test::runCli({QStringLiteral("status")});
        QCOMPARE(status.code, 1);
        QVERIFY2(status.out.startsWith(
                     QStringLiteral("Download: Letzter Download fehlgeschlagen (heute ")),
                 qPrintable(status.out));
    }
};

QTEST_MAIN(TestMainSource)
#include "tst_mainsource.moc"
