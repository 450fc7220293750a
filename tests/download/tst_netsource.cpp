// The network sources on loopback, with stand-in peers that behave like the real ones: a call
// monitor the client connects to (it drops the connection, refuses it, comes back), and
// exchanges that connect to our server (allowed or not, too many, sending nonsense).

#include "download/core/NetSource.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace orvan;
using download::TcpClientSource;
using download::TcpServerSource;

namespace {

constexpr int kWait = 5000; // every wait in these tests ends by then

// The call monitor: listens, and sends what it is told to the one client connected.
class MonitorStandIn : public QObject
{
public:
    MonitorStandIn()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this,
                         [this] { m_client = m_server.nextPendingConnection(); });
    }
    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }
    bool waitForClient()
    {
        return m_client || QTest::qWaitFor([&] { return m_client != nullptr; }, kWait);
    }
    void send(const QByteArray& bytes)
    {
        m_client->write(bytes);
        m_client->flush();
    }
    // The box restarts: the connection breaks off and nobody listens for a while.
    void restart()
    {
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
        m_server.close();
    }

private:
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
};

// An exchange that connects to our server from the given loopback address.
std::unique_ptr<QTcpSocket> exchangeFrom(const char* address, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(address)));
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(kWait);
    return socket;
}

} // namespace

class TestNetSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::resetUserFolders(); }

    void hostAndPortAreRead()
    {
        auto v4 = download::parseHostPort(QStringLiteral("192.168.178.1:1012"));
        QVERIFY_OK(v4);
        QCOMPARE(v4->host, QStringLiteral("192.168.178.1"));
        QCOMPARE(v4->port, quint16(1012));
        auto v6 = download::parseHostPort(QStringLiteral("[::1]:9000"));
        QVERIFY_OK(v6);
        QCOMPARE(v6->host, QStringLiteral("::1"));
        for (const char* bad : {"fritz.box", ":1012", "host:0", "host:70000", "::1:9000"})
            QVERIFY2(!download::parseHostPort(QString::fromLatin1(bad)), bad);
    }

    // Dropped mid-line, refused while the box restarts, connected again: every byte received
    // reaches the sink, the broken line stands by itself, the waits grow and start afresh.
    void clientReconnectsAfterDropAndRefusal()
    {
        MonitorStandIn box;
        QVERIFY(box.listen());
        const quint16 port = box.port();
        QByteArray sunk;
        TcpClientSource::Options o;
        o.host = QStringLiteral("127.0.0.1");
        o.port = port;
        o.firstWaitMs = 50;
        o.maxWaitMs = 200;
        TcpClientSource client(o, [&](QByteArrayView b) {
            sunk += b;
            return Status{};
        });
        QSignalSpy dropped(&client, &TcpClientSource::dropped);
        QSignalSpy connected(&client, &TcpClientSource::connected);
        client.start();
        QVERIFY(box.waitForClient());
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, kWait);

        const QByteArray first = "14.03.24 09:12:01;CALL;0;11;4711;0301;SIP0;\n";
        box.send(first + "14.03.24 09:12:09;CONN");
        QTRY_COMPARE_WITH_TIMEOUT(sunk.size(), first.size() + 22, kWait);
        box.restart();
        // Refused while nobody listens: 50, 100, 200, 200 ms.
        QTRY_VERIFY_WITH_TIMEOUT(dropped.size() >= 5, kWait);
        QList<int> waits;
        for (const QList<QVariant>& d : dropped)
            waits << d.at(1).toInt();
        QCOMPARE(waits.mid(0, 5), (QList<int>{50, 100, 200, 200, 200}));
        QCOMPARE(sunk, first + "14.03.24 09:12:09;CONN\x18\n");

        QVERIFY(box.listen(port));
        QVERIFY(box.waitForClient());
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, kWait);
        const QByteArray again = "14.03.24 09:13:00;CALL;1;11;4711;0302;SIP0;\n";
        box.send(again);
        QTRY_VERIFY_WITH_TIMEOUT(sunk.endsWith(again), kWait);
        QCOMPARE(client.nextWaitMs(), 50);
        client.stop();
    }

    // A peer that sends a line far longer than any record is not the exchange: dropped, and
    // the line is not passed on. A silent peer is dropped after the silence limit.
    void clientDropsNonsenseAndSilence()
    {
        MonitorStandIn box;
        QVERIFY(box.listen());
        QByteArray sunk;
        TcpClientSource::Options o;
        o.host = QStringLiteral("127.0.0.1");
        o.port = box.port();
        o.firstWaitMs = 5000; // no second attempt within this test
        o.maxLine = 100;
        o.silenceLimitMs = 300;
        TcpClientSource client(o, [&](QByteArrayView b) {
            sunk += b;
            return Status{};
        });
        QSignalSpy dropped(&client, &TcpClientSource::dropped);
        client.start();
        QVERIFY(box.waitForClient());
        box.send("ok\n" + QByteArray(200, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, kWait);
        QVERIFY2(dropped.front().at(0).toString().contains(QStringLiteral("länger als 100")),
                 qPrintable(dropped.front().at(0).toString()));
        QVERIFY(!sunk.contains('x'));
        client.stop();

        MonitorStandIn quiet;
        QVERIFY(quiet.listen());
        o.port = quiet.port();
        TcpClientSource waiting(o, [&](QByteArrayView) { return Status{}; });
        QSignalSpy silent(&waiting, &TcpClientSource::dropped);
        waiting.start();
        QVERIFY(quiet.waitForClient());
        QTRY_COMPARE_WITH_TIMEOUT(silent.size(), 1, kWait);
        QVERIFY(silent.front().at(0).toString().contains(QStringLiteral("kein Byte")));
    }

    // The server accepts only the allowed address, at most a few at once, and never passes on
    // a byte of a refused peer; lines of two peers never mix; an over-long line drops its peer.
    void serverLetsOnlyTheExchangeIn()
    {
        QByteArray sunk;
        TcpServerSource::Options o;
        o.address = QHostAddress::LocalHost;
        o.allowed = {QHostAddress(QStringLiteral("127.0.0.2"))};
        o.maxConnections = 2;
        o.maxLine = 100;
        TcpServerSource server(o, [&](QByteArrayView b) {
            sunk += b;
            return Status{};
        });
        QVERIFY_OK(server.listen());
        QSignalSpy refused(&server, &TcpServerSource::refused);
        QSignalSpy accepted(&server, &TcpServerSource::accepted);
        QSignalSpy dropped(&server, &TcpServerSource::dropped);

        auto stranger = exchangeFrom("127.0.0.1", server.port());
        stranger->write("STRANGER\n");
        stranger->flush();
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWait);
        QVERIFY(refused.front().at(1).toString().contains(QStringLiteral("nicht in der Liste")));

        auto a = exchangeFrom("127.0.0.2", server.port());
        auto b = exchangeFrom("127.0.0.2", server.port());
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 2, kWait);
        auto third = exchangeFrom("127.0.0.2", server.port());
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 2, kWait);
        QVERIFY(refused.back().at(1).toString().contains(QStringLiteral("schon 2 Verbindungen")));

        a->write("A1 first ");
        a->flush();
        QTest::qWait(50);
        b->write("B1 whole\n");
        b->flush();
        QTRY_COMPARE_WITH_TIMEOUT(sunk, QByteArray("B1 whole\n"), kWait);
        a->write("half\n");
        a->flush();
        QTRY_COMPARE_WITH_TIMEOUT(sunk, QByteArray("B1 whole\nA1 first half\n"), kWait);
        // A line broken off by its peer is kept, marked as broken.
        b->write("B2 broken");
        b->flush();
        QTest::qWait(50);
        b->abort();
        QTRY_COMPARE_WITH_TIMEOUT(sunk, QByteArray("B1 whole\nA1 first half\nB2 broken\x18\n"),
                                  kWait);
        a->write(QByteArray(150, 'y'));
        a->flush();
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 2, kWait);
        QVERIFY(dropped.back().at(1).toString().contains(QStringLiteral("länger als 100")));
        QVERIFY(!sunk.contains("STRANGER"));
        QVERIFY(!sunk.contains('y'));
        QCOMPARE(server.connections(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNetSource)
#include "tst_netsource.moc"
