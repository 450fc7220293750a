#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// Exchanges that hand out their records over the network: a TCP client that connects to the
// exchange (and connects again, waiting longer each time), and a TCP server the exchange
// connects to (on one address, for the allowed peers only). Both hand every byte they accept to
// a sink, which journals it before anything reads it; a sink that fails stops the source.
namespace orvan::download {

// Takes received bytes; returns only once they are safely on disk.
using ByteSink = std::function<Status(QByteArrayView)>;

// Ends a line its connection broke off, in the journal: the control character CAN makes the
// line unreadable as a record (a cut duration or number would read as a wrong call), and the
// line end keeps the next connection's first line whole.
inline constexpr char kBrokenLine[] = "\x18\n";

// "host:port", "[v6]:port": the host and a port from 1 to 65535.
struct HostPort
{
    QString host;
    quint16 port = 0;
};
Result<HostPort> parseHostPort(const QString& text);

class TcpClientSource : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString host;
        quint16 port = 0;
        int firstWaitMs = 1000; // after a dropped or refused connection, doubled each time
        int maxWaitMs = 60000;
        int silenceLimitMs = 0; // no byte for this long: the peer is taken as dead (0: never)
        qint64 maxLine = 4096;  // a longer line: the peer is not the exchange; dropped
    };

    TcpClientSource(Options options, ByteSink sink, QObject* parent = nullptr);
    ~TcpClientSource() override;

    void start();
    void stop();
    // The wait before the next attempt to connect.
    int nextWaitMs() const { return m_waitMs; }
    bool isConnected() const;

Q_SIGNALS:
    void connected();
    // The connection ended or could not be made; the next attempt follows after waitMs.
    void dropped(const QString& reason, int waitMs);
    // The sink failed: the source has stopped.
    void failed(const QString& error);

private:
    void connectNow();
    void onReadyRead();
    void lost(const QString& reason);

    Options m_options;
    ByteSink m_sink;
    std::unique_ptr<QTcpSocket> m_socket;
    QTimer m_retry;
    QTimer m_silence;
    int m_waitMs = 0;
    qint64 m_lineSoFar = 0; // bytes since the last line end on this connection
    bool m_stopped = true;
    bool m_lost = false;
};

class TcpServerSource : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QHostAddress address; // required: there is no default of every interface
        quint16 port = 0;     // 0: any free port (tests)
        QList<QHostAddress> allowed;
        int maxConnections = 3;
        int silenceLimitMs = 0;
        qint64 maxLine = 4096;
    };

    TcpServerSource(Options options, ByteSink sink, QObject* parent = nullptr);
    ~TcpServerSource() override;

    Status listen();
    void close();
    quint16 port() const;
    int connections() const { return int(m_peers.size()); }

Q_SIGNALS:
    void accepted(const QString& peer);
    // Refused before a byte was read: not allowed, or too many connections.
    void refused(const QString& peer, const QString& reason);
    void dropped(const QString& peer, const QString& reason);
    void failed(const QString& error);

private:
    struct Peer;
    void onNewConnection();
    void onReadyRead(Peer* peer);
    void drop(Peer* peer, const QString& reason, bool journalRest);

    Options m_options;
    ByteSink m_sink;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::unique_ptr<Peer>> m_peers;
};

// Whether the same host: IPv4 peers on an IPv6 socket compare as IPv4.
bool sameHost(const QHostAddress& a, const QHostAddress& b);

} // namespace orvan::download
