// The collector runs as the service does, against stand-ins on loopback: a call monitor it
// connects to, an exchange that connects to it. Calls are stored within seconds, once each,
// also when the collector is killed while calls arrive; SIGTERM ends it cleanly.

#include "download/core/Journal.h"
#include "formats/Definition.h"
#include "formats/RecordReader.h"
#include "tests/support/CliRun.h"
#include "tests/support/StandIn.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <signal.h>
#include <sqlite3.h>

using namespace orvan;

namespace {

constexpr int kWait = 15000; // every wait here ends by then

// The three events of own call n, to the unique number 030 + n.
QByteArray callEvents(int n, int id)
{
    const QByteArray i = QByteArray::number(id);
    const QByteArray number = "030" + QByteArray::number(100000 + n);
    return "14.03.24 09:12:01;CALL;" + i + ";1;4711;" + number + ";SIP0;\n" +
           "14.03.24 09:12:09;CONNECT;" + i + ";11;" + number + ";\n" +
           "14.03.24 09:14:14;DISCONNECT;" + i + ";" + QByteArray::number(n % 600) + ";\n";
}

// An SMDR line with charges (pattern C, 120 columns) of extension 1 to the number.
QByteArray smdrLine(const QByteArray& number, const QByteArray& duration)
{
    QByteArray line(120, ' ');
    const auto put = [&](int from, const QByteArray& value) {
        line.replace(from - 1, value.size(), value);
    };
    put(1, "03/14/24");
    put(10, "09:12AM");
    put(18, "1");
    put(24, "0001");
    put(29, number);
    put(80, "0'05");
    put(85, duration);
    put(94, "00001.20EUR");
    return line + "\r\n";
}

// The call monitor: sends to the collector connected to it, the last one to connect.
class MonitorStandIn : public QObject
{
public:
    MonitorStandIn()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                m_client = s;
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    bool waitForCollector()
    {
        return QTest::qWaitFor(
            [&] { return m_client && m_client->state() == QAbstractSocket::ConnectedState; },
            kWait);
    }
    bool connected() const
    {
        return m_client && m_client->state() == QAbstractSocket::ConnectedState;
    }
    void send(const QByteArray& bytes)
    {
        m_client->write(bytes);
        m_client->flush();
    }
    void forget() { m_client = nullptr; }
    void dropClient()
    {
        m_client->abort();
        m_client = nullptr;
    }

private:
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
};

} // namespace

class TestCollect : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    QStringList numbers() const
    {
        return test::querySql(m_db, QStringLiteral("SELECT Rufnummer FROM \"Gesprächsdaten\" "
                                                   "ORDER BY Rufnummer"));
    }
    int stored() const { return int(numbers().size()); }

    std::unique_ptr<QProcess>
    collect(const QStringList& how, const QString& format = QStringLiteral("fritzbox-callmonitor"))
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QStringLiteral(ORVAN_CLI_PATH),
                 QStringList{QStringLiteral("collect"), QStringLiteral("--format"), format,
                             QStringLiteral("--db"), m_db} +
                     how);
        if (!p->waitForStarted(kWait))
            qFatal("orvan-vuv-cli collect did not start");
        return p;
    }

    // The calls the journals of the call monitor hold, by their numbers.
    QStringList journalled() const
    {
        QStringList all;
        auto def = formats::findDefinition(QStringLiteral("fritzbox-callmonitor"));
        auto journals =
            download::listJournals(download::formatJournalFolder("fritzbox-callmonitor"));
        if (!def || !journals)
            return {QStringLiteral("?")};
        for (const download::JournalInfo& j : *journals) {
            auto bytes = download::readJournalBytes(j.path);
            auto read = formats::readRecords(*def, *bytes);
            if (read)
                for (const formats::Record& r : read->records)
                    all << r.texts[store::Rufnummer];
        }
        all.sort();
        return all;
    }

private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Orvan 308 VUV")); }

    void init()
    {
        test::resetUserFolders();
        m_db = m_dir.filePath(QStringLiteral("calls.mdb"));
        QFile::remove(m_db);
        test::makeCallDatabase(m_db);
    }

    // Interleaved calls, one arriving in pieces, are stored within seconds; SIGTERM ends the
    // collector with everything stored.
    void callsFromTheMonitorAreStoredUntilStopped()
    {
        MonitorStandIn box;
        auto p =
            collect({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(box.port())});
        QVERIFY(box.waitForCollector());
        QByteArray interleaved;
        const QList<QByteArray> a = callEvents(1, 0).split('\n');
        const QList<QByteArray> b = callEvents(2, 1).split('\n');
        for (int i = 0; i < 3; ++i)
            interleaved += a[i] + '\n' + b[i] + '\n';
        box.send(interleaved.left(70));
        QTest::qWait(200);
        box.send(interleaved.mid(70) + callEvents(3, 0) +
                 "14.03.24 09:20:00;CALL;2;1;4711;0309;SIP0;\n"
                 "14.03.24 09:20:30;DISCONNECT;2;0;\n");
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 3, kWait);
        // The state as monitoring sees it: fresh while connected, stale once stopped.
        test::CliRun status;
        QTRY_VERIFY_WITH_TIMEOUT((status = test::runCli({QStringLiteral("status")}))
                                     .out.contains(QStringLiteral("heute 3 Verbindungen")),
                                 kWait);
        QCOMPARE(status.code, 0);
        QVERIFY2(status.out.startsWith(QStringLiteral("fritzbox-callmonitor: Anlage verbunden, "
                                                      "letzte Verbindung heute ")),
                 qPrintable(status.out));
        // The journal is the collector's while it runs: a take-over by hand is refused.
        auto journals =
            download::listJournals(download::formatJournalFolder("fritzbox-callmonitor"));
        QVERIFY_OK(journals);
        QCOMPARE(journals->size(), size_t(1));
        const QStringList byHand{QStringLiteral("journal"), QStringLiteral("import"),
                                 journals->front().path, QStringLiteral("--db"), m_db};
        const test::CliRun refused = test::runCli(byHand);
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("wird gerade gesammelt")),
                 qPrintable(refused.err));

        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(kWait));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(p->readAllStandardError());
        QVERIFY2(p->exitCode() == 0, qPrintable(err));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("Verbunden mit 127.0.0.1:")), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("Beendet.")));
        status = test::runCli({QStringLiteral("status")});
        QCOMPARE(status.code, 1);
        QVERIFY2(status.out.contains(QStringLiteral("Sammeln beendet, letzte Verbindung heute")),
                 qPrintable(status.out));
        QCOMPARE(numbers(), (QStringList{QStringLiteral("030100001"), QStringLiteral("030100002"),
                                         QStringLiteral("030100003")}));
        // The journal holds the bytes as received. Stopped, the collector resumes it at its next
        // start without looking up what is stored, so it stays the collector's until finished.
        QVERIFY(journals->front().id.startsWith(QStringLiteral("sammeln-")));
        const test::CliRun stillOpen = test::runCli(byHand);
        QCOMPARE(stillOpen.code, 1);
        QVERIFY2(stillOpen.err.contains(QStringLiteral("noch offen")), qPrintable(stillOpen.err));
        QCOMPARE(stored(), 3);
    }

    // kill -9 while calls arrive, again and again: each start takes over what the journal
    // holds; no call is stored twice, and every call the journals hold is stored.
    void killedWhileCallsArriveLosesNothingStoresNothingTwice()
    {
        MonitorStandIn box;
        const QStringList how{QStringLiteral("--connect"),
                              QStringLiteral("127.0.0.1:%1").arg(box.port())};
        int next = 0;
        for (int run = 0; run < 10; ++run) {
            auto p = collect(how);
            QVERIFY(box.waitForCollector());
            // About 100 calls a second, in bursts, the ids of the box's few lines reused.
            for (int burst = 0; burst < 2 + run % 3; ++burst) {
                QByteArray bytes;
                for (int i = 0; i < 10; ++i, ++next)
                    bytes += callEvents(next, next % 4);
                if (box.connected())
                    box.send(bytes);
                QTest::qWait(100);
            }
            ::kill(pid_t(p->processId()), SIGKILL);
            QVERIFY(p->waitForFinished(kWait));
            box.forget();
        }
        auto p = collect(how);
        QVERIFY(box.waitForCollector());
        QByteArray last;
        for (int i = 0; i < 10; ++i, ++next)
            last += callEvents(next, i % 4);
        box.send(last);
        const QString lastNumber = QStringLiteral("030%1").arg(100000 + next - 1);
        QTRY_VERIFY_WITH_TIMEOUT(numbers().contains(lastNumber), kWait);
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(kWait));
        QCOMPARE(p->exitCode(), 0);

        const QStringList got = numbers();
        QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), got.size());
        QCOMPARE(got, journalled());
        QVERIFY2(got.size() >= 10, qPrintable(QString::number(got.size())));
    }

    // SMDR over TCP: the exchange breaks the connection off mid-line and sends on after the
    // collector connected again; the broken line is reported, never stored as a call.
    void smdrPusherDroppedMidLine()
    {
        MonitorStandIn exchange;
        auto p = collect(
            {QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(exchange.port())},
            QStringLiteral("panasonic-smdr"));
        QVERIFY(exchange.waitForCollector());
        const QByteArray broken = smdrLine("0301111", "00:01'00");
        exchange.send(smdrLine("0302222", "00:02'05") + broken.left(90));
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 1, kWait);
        exchange.dropClient();
        QVERIFY(exchange.waitForCollector());
        exchange.send(smdrLine("0303333", "00:00'30"));
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 2, kWait);
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(kWait));
        QCOMPARE(p->exitCode(), 0);
        QCOMPARE(numbers(), (QStringList{QStringLiteral("0302222"), QStringLiteral("0303333")}));
        QVERIFY(QString::fromUtf8(p->readAllStandardError())
                    .contains(QStringLiteral("Nicht gespeichert")));
    }

    // The server mode lets only the allowed exchange in; a stranger's bytes are never kept.
    void listeningCollectorRefusesStrangers()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        auto p = collect({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                          QStringLiteral("--allow"), QStringLiteral("127.0.0.2")});
        QTcpSocket stranger;
        QVERIFY(QTest::qWaitFor(
            [&] {
                stranger.abort();
                stranger.connectToHost(QHostAddress::LocalHost, port);
                return stranger.waitForConnected(200);
            },
            kWait));
        stranger.write(callEvents(7, 0));
        stranger.flush();
        QTcpSocket exchange;
        exchange.bind(QHostAddress(QStringLiteral("127.0.0.2")));
        exchange.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(exchange.waitForConnected(kWait));
        exchange.write(callEvents(8, 0));
        exchange.flush();
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 1, kWait);
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(kWait));
        QCOMPARE(p->exitCode(), 0);
        QCOMPARE(numbers(), QStringList{QStringLiteral("030100008")});
        QVERIFY(
            QString::fromUtf8(p->readAllStandardError()).contains(QStringLiteral("Abgewiesen")));
        QCOMPARE(journalled(), QStringList{QStringLiteral("030100008")});
    }

    // A database locked longer than a take-over waits (another program's long transaction)
    // holds no call back for good: the take-over is tried again once it is free.
    void aLockedDatabaseIsWaitedFor()
    {
        MonitorStandIn box;
        auto p =
            collect({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(box.port())});
        QVERIFY(box.waitForCollector());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_db).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        box.send(callEvents(5, 0));
        QString err;
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += QString::fromUtf8(p->readAllStandardError());
                return err.contains(QStringLiteral("Die Übernahme gelingt nicht"));
            },
            kWait));
        QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 1, kWait);
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(kWait));
        QCOMPARE(p->exitCode(), 0);
    }

    // An exchange that prints each call on its serial line as it ends (the stand-in exchange
    // on a pseudo-terminal).
    void serialLineIsCollected()
    {
        QTemporaryFile raw;
        QVERIFY(raw.open());
        raw.write(callEvents(20, 0) + callEvents(21, 1));
        raw.close();
        test::StandIn exchange({"--raw", raw.fileName(), "--linger-ms", "8000"});
        QVERIFY(!exchange.device().isEmpty());
        auto p = collect({QStringLiteral("--device"), exchange.device()});
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 2, kWait);
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(kWait));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        QCOMPARE(numbers(),
                 (QStringList{QStringLiteral("030100020"), QStringLiteral("030100021")}));
    }

    // The adapter is pulled out and plugged in again (its stable name then points at a new
    // device, as /dev/serial/by-id does): the collector opens it again and goes on.
    void serialAdapterPulledAndPluggedIn()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("usb-adapter"));
        const auto plugIn = [&](const QString& device) {
            const QString next = link + QStringLiteral(".neu");
            return QFile::link(device, next) && ::rename(QFile::encodeName(next).constData(),
                                                         QFile::encodeName(link).constData()) == 0;
        };
        QTemporaryFile first;
        QVERIFY(first.open());
        first.write(callEvents(30, 0) + "14.03.24 09:20:00;CALL;1;1;4711;0301");
        first.close();
        auto unplugged = std::make_unique<test::StandIn>(
            QStringList{"--raw", first.fileName(), "--linger-ms", "1000"});
        QVERIFY(plugIn(unplugged->device()));
        auto p = collect({QStringLiteral("--device"), link});
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(unplugged->process().state() == QProcess::NotRunning, kWait);

        QTemporaryFile second;
        QVERIFY(second.open());
        second.write(callEvents(31, 1));
        second.close();
        test::StandIn again({"--raw", second.fileName(), "--linger-ms", "8000"});
        QVERIFY(plugIn(again.device()));
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 2, kWait);
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(kWait));
        const QString err = QString::fromUtf8(p->readAllStandardError());
        QVERIFY2(p->exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("abgezogen")), qPrintable(err));
        QVERIFY(QString::fromUtf8(p->readAllStandardOutput())
                    .contains(QStringLiteral("Wieder verbunden mit")));
        QCOMPARE(numbers(),
                 (QStringList{QStringLiteral("030100030"), QStringLiteral("030100031")}));
        // The line the unplugging cut is ended in the journal, never joined to the next one.
        auto journals =
            download::listJournals(download::formatJournalFolder("fritzbox-callmonitor"));
        QVERIFY_OK(journals);
        QVERIFY(download::readJournalBytes(journals->front().path)
                    ->contains("CALL;1;1;4711;0301\x18\n"));
    }

    void wrongCallsAreRefused()
    {
        QProcess p;
        for (const QStringList& args :
             {QStringList{QStringLiteral("--connect"), QStringLiteral("fritz.box")},
              QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:1012")},
              QStringList{QStringLiteral("--connect"), QStringLiteral("a:1"),
                          QStringLiteral("--listen"), QStringLiteral("127.0.0.1:1012")}}) {
            p.start(QStringLiteral(ORVAN_CLI_PATH),
                    QStringList{QStringLiteral("collect"), QStringLiteral("--format"),
                                QStringLiteral("fritzbox-callmonitor")} +
                        args);
            QVERIFY(p.waitForFinished(kWait));
            QCOMPARE(p.exitCode(), 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestCollect)
#include "tst_collect.moc"
