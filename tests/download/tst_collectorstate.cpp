// A collector's state as the windows and monitoring read it: fresh while it runs and data
// came lately, stale after the days of the setting, stopped when its process is gone.

#include "download/core/CollectorState.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTest>

using namespace orvan;
using download::CollectorState;

class TestCollectorState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::resetUserFolders(); }

    void sourcesAreJudged_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("daysAgo"); // of the last call; -1: none yet
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<QString>("text");
        QTest::newRow("connected, a call today")
            << true << true << 0 << true
            << QStringLiteral("Anlage verbunden, letzte Verbindung heute 14:02");
        QTest::newRow("not connected, a call yesterday")
            << true << false << 1 << true
            << QStringLiteral("Anlage nicht verbunden, letzte Verbindung gestern 14:02");
        QTest::newRow("three days without data")
            << true << true << 3 << false << QStringLiteral("Seit 3 Tagen keine Verbindungsdaten");
        QTest::newRow("just started, nothing yet")
            << true << true << -1 << true
            << QStringLiteral("Anlage verbunden, noch keine Verbindung");
        QTest::newRow("stopped") << false << false << 0 << false
                                 << QStringLiteral(
                                        "Sammeln beendet, letzte Verbindung heute 14:02");
    }

    void sourcesAreJudged()
    {
        QFETCH(bool, running);
        QFETCH(bool, connected);
        QFETCH(int, daysAgo);
        QFETCH(bool, fresh);
        QFETCH(QString, text);
        const QDateTime now(QDate(2024, 3, 14), QTime(15, 0));
        CollectorState s;
        s.source = QStringLiteral("fritzbox-callmonitor");
        s.pid = QCoreApplication::applicationPid();
        s.running = running;
        s.started = now.addSecs(-60);
        if (connected)
            s.connectedSince = now.addSecs(-30);
        if (daysAgo >= 0)
            s.lastStored = s.lastReceived = QDateTime(now.date().addDays(-daysAgo), QTime(14, 2));
        // Written and read back, as the collector and status do.
        const QString path = download::collectorStatePath(QStringLiteral("probe"));
        QVERIFY_OK(download::writeCollectorState(path, s));
        auto read = download::readCollectorState(path);
        QVERIFY_OK(read);
        const download::StateVerdict v = download::judgeState(*read, now, 2);
        QCOMPARE(v.text, text);
        QCOMPARE(v.fresh, fresh);
    }

    // A state whose process is gone (kill -9) is not running, whatever it says.
    void aDeadCollectorIsStopped()
    {
        CollectorState s;
        s.running = true;
        s.pid = 999999999;
        s.lastStored = QDateTime::currentDateTime();
        const download::StateVerdict v = download::judgeState(s, QDateTime::currentDateTime(), 2);
        QVERIFY(!v.fresh);
        QVERIFY(v.text.startsWith(QStringLiteral("Sammeln beendet")));
    }
};

QTEST_GUILESS_MAIN(TestCollectorState)
#include "tst_collectorstate.moc"
