/*
 * Receives bytes over TCP, either by dialling one peer and redialling after each loss, or by
 * listening for several permitted peers. Both sources hand what they read to a sink and treat a
 * sink error as final: they shut down and emit failed(). The client passes bytes on as they come
 * and tracks only the length of the unfinished line, while the server holds back each peer's
 * unfinished line. Both limit line length, can drop a silent peer, and mark a line cut off by a
 * lost connection with kBrokenLine.
 */
#include "download/core/NetSource.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace orvan::download {

namespace {

// A peer that is gone without a word (power cut, cable) is noticed by TCP keepalive: first
// probe after a minute of quiet, then every 10 s, given up after 3 unanswered.
void keepAlive(QTcpSocket& socket)
{
    // With these values a vanished peer is noticed after about 60 + 3 * 10 = 90 s without traffic.
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket.socketDescriptor();
    // Without a native descriptor there is nothing to set the three timings on.
    if (fd < 0)
        return;
    const int idle = 60, interval = 10, count = 3;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// The length of the line run after bytes, given run bytes before them since the last line
// end; -1 when some line within them grows longer than maxLine.
qint64 lineRunAfter(QByteArrayView bytes, qint64 run, qint64 maxLine)
{
    for (const char c : bytes) {
        if (c == '\n' || c == '\r') {
            run = 0;
            continue;
        }
        // A line of exactly maxLine bytes passes. With maxLine 3 and run 2, "c\nde" reaches 3,
        // restarts at the line end and returns 2, while "cd" returns -1.
        if (++run > maxLine)
            return -1;
    }
    return run;
}

QString longLine(qint64 maxLine)
{
    return QStringLiteral("eine Zeile ist länger als %1 Bytes").arg(maxLine);
}

} // namespace

Result<HostPort> parseHostPort(const QString& text)
{
    // The last colon separates the port, so "[::1]:1012" gives host "::1" and port 1012. An IPv6
    // address without brackets is refused, because its own last group could be taken for the port.
    const qsizetype colon = text.lastIndexOf(u':');
    const auto bad = [&] {
        return Error{QStringLiteral("„%1“ ist keine Adresse mit Port (erwartet ADRESSE:PORT, "
                                    "zum Beispiel 192.168.178.1:1012).")
                         .arg(text)};
    };
    // Covers both a missing colon (-1) and an empty host before it (0).
    if (colon <= 0)
        return bad();
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return bad();
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    // The range check comes before the cast to quint16, which would turn 65537 into 1. The host is
    // tested again because "[]" becomes empty once its brackets are removed.
    if (!ok || port < 1 || port > 65535 || host.isEmpty())
        return bad();
    return HostPort{host, quint16(port)};
}

bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

// ---- client ----

TcpClientSource::TcpClientSource(Options options, ByteSink sink, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_sink(std::move(sink))
{
    m_waitMs = m_options.firstWaitMs;
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &TcpClientSource::connectNow);
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        // lost() runs before the abort so that this reason is the one reported; the signals caused
        // by the abort then find m_lost set. The socket is tested again because lost() may have
        // called stop().
        lost(QStringLiteral("seit %1 s kam kein Byte").arg(m_options.silenceLimitMs / 1000.0));
        if (m_socket)
            m_socket->abort();
    });
}

TcpClientSource::~TcpClientSource()
{
    stop();
}

void TcpClientSource::start()
{
    m_stopped = false;
    m_waitMs = m_options.firstWaitMs;
    connectNow();
}

void TcpClientSource::stop()
{
    m_stopped = true;
    m_retry.stop();
    m_silence.stop();
    if (m_socket) {
        // Disconnecting first keeps the abort from calling lost(). The socket is deleted later
        // because stop() can run inside one of its own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
}

bool TcpClientSource::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TcpClientSource::connectNow()
{
    if (m_stopped)
        return;
    // Every attempt gets a new socket, so late signals of the previous one cannot reach this
    // object.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
    m_lost = false;
    // A line never continues across connections; lost() has already closed an unfinished one with
    // the marker.
    m_lineSoFar = 0;
    m_socket = std::make_unique<QTcpSocket>();
    QTcpSocket* s = m_socket.get();
    connect(s, &QTcpSocket::connected, this, [this, s] {
        // On loopback a socket can meet itself on a port nobody listens on.
        if (s->localPort() == s->peerPort() && sameHost(s->localAddress(), s->peerAddress())) {
            lost(QStringLiteral("niemand hört auf Port %1").arg(s->peerPort()));
            s->abort();
            return;
        }
        keepAlive(*s);
        // The silence clock starts at the connection, so a peer that never sends a byte is dropped
        // too. A limit of 0 switches it off.
        if (m_options.silenceLimitMs > 0)
            m_silence.start(m_options.silenceLimitMs);
        Q_EMIT connected();
    });
    connect(s, &QTcpSocket::readyRead, this, &TcpClientSource::onReadyRead);
    connect(s, &QTcpSocket::disconnected, this,
            [this] { lost(QStringLiteral("die Gegenstelle hat die Verbindung beendet")); });
    connect(s, &QTcpSocket::errorOccurred, this, [this, s] { lost(s->errorString()); });
    s->connectToHost(m_options.host, m_options.port);
}

void TcpClientSource::onReadyRead()
{
    if (!m_socket || m_lost)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    // The whole chunk is measured before the sink sees it; if one line is too long, none of the
    // chunk is passed on.
    const qint64 run = lineRunAfter(bytes, m_lineSoFar, m_options.maxLine);
    if (run < 0) {
        lost(longLine(m_options.maxLine)); // before the abort, which reports a closed peer
        if (m_socket)
            m_socket->abort();
        return;
    }
    // A sink that cannot take the bytes ends the source for good, with no redial, as further bytes
    // would have nowhere to go.
    if (Status s = m_sink(bytes); !s) {
        stop();
        Q_EMIT failed(s.error());
        return;
    }
    m_lineSoFar = run;
    // The wait is reset by received bytes, not by a connection, so a peer that accepts and hangs
    // up at once still meets growing waits.
    m_waitMs = m_options.firstWaitMs; // the peer talks: the next drop is waited for afresh
    if (m_options.silenceLimitMs > 0)
        m_silence.start(m_options.silenceLimitMs);
}

void TcpClientSource::lost(const QString& reason)
{
    // One loss can raise several signals, such as an error and then a disconnection. The first
    // sets the reason and the single retry; the others end here.
    if (m_lost || m_stopped)
        return;
    m_lost = true;
    m_silence.stop();
    // The sink already holds the start of this line, so the marker must follow it before bytes of
    // the next connection do.
    if (m_lineSoFar > 0) {
        m_lineSoFar = 0;
        if (Status s = m_sink(kBrokenLine); !s) {
            stop();
            Q_EMIT failed(s.error());
            return;
        }
    }
    const int wait = m_waitMs;
    // The wait doubles up to the maximum: with 1000 and 5000 ms the waits are 1000, 2000, 4000,
    // 5000 and then 5000 again.
    m_waitMs = std::min(m_waitMs * 2, m_options.maxWaitMs);
    // The retry is running before dropped() is emitted, so a listener that calls stop() also
    // cancels it.
    m_retry.start(wait);
    Q_EMIT dropped(reason, wait);
}

// ---- server ----

struct TcpServerSource::Peer
{
    // One accepted connection. Peers are held by pointer so that their address stays the same when
    // m_peers grows or shrinks; the signal handlers capture that address.
    std::unique_ptr<QTcpSocket> socket;
    QString name;
    QByteArray partial; // the line not ended yet: journalled once it ends
    QTimer silence;
};

TcpServerSource::TcpServerSource(Options options, ByteSink sink, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_sink(std::move(sink))
{
}

TcpServerSource::~TcpServerSource()
{
    close();
}

Status TcpServerSource::listen()
{
    // A null address is refused: the caller has to name the one to listen on.
    if (m_options.address.isNull())
        return Error{QStringLiteral("Der Server braucht die Adresse, auf der er hört.")};
    m_server = std::make_unique<QTcpServer>();
    // Connections past the limit are refused by us, with a word, not left waiting.
    m_server->setMaxPendingConnections(m_options.maxConnections + 2);
    connect(m_server.get(), &QTcpServer::newConnection, this, &TcpServerSource::onNewConnection);
    if (!m_server->listen(m_options.address, m_options.port))
        return Error{QStringLiteral("Auf %1:%2 kann nicht gehört werden (%3).")
                         .arg(m_options.address.toString())
                         .arg(m_options.port)
                         .arg(m_server->errorString())};
    return {};
}

void TcpServerSource::close()
{
    if (m_server)
        m_server->close();
    for (auto& p : m_peers) {
        // Without this, the abort could call drop(), which erases from m_peers while this loop
        // walks it.
        p->socket->disconnect(this);
        p->socket->abort();
    }
    m_peers.clear();
}

quint16 TcpServerSource::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void TcpServerSource::onNewConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* raw = m_server->nextPendingConnection()) {
        std::unique_ptr<QTcpSocket> socket(raw);
        // The server is the socket's parent; clearing that leaves the unique_ptr as the sole
        // owner.
        socket->setParent(nullptr);
        const QHostAddress address = socket->peerAddress();
        const QString name = QStringLiteral("%1:%2")
                                 .arg(QHostAddress(address.toIPv4Address()).isNull()
                                          ? address.toString()
                                          : QHostAddress(address.toIPv4Address()).toString())
                                 .arg(socket->peerPort());
        // An empty list of permitted addresses refuses everyone.
        const bool allowed =
            std::any_of(m_options.allowed.begin(), m_options.allowed.end(),
                        [&](const QHostAddress& a) { return sameHost(a, address); });
        QString refusal;
        if (!allowed)
            refusal = QStringLiteral("nicht in der Liste der erlaubten Adressen");
        else if (int(m_peers.size()) >= m_options.maxConnections)
            refusal = QStringLiteral("schon %1 Verbindungen offen").arg(m_options.maxConnections);
        if (!refusal.isEmpty()) {
            // Not a byte of it is read.
            socket->abort();
            Q_EMIT refused(name, refusal);
            continue;
        }
        auto peer = std::make_unique<Peer>();
        peer->socket = std::move(socket);
        peer->name = name;
        Peer* p = peer.get();
        keepAlive(*p->socket);
        connect(p->socket.get(), &QTcpSocket::readyRead, this, [this, p] { onReadyRead(p); });
        connect(p->socket.get(), &QTcpSocket::disconnected, this, [this, p] {
            drop(p, QStringLiteral("die Gegenstelle hat die Verbindung beendet"), true);
        });
        connect(p->socket.get(), &QTcpSocket::errorOccurred, this,
                [this, p] { drop(p, p->socket->errorString(), true); });
        if (m_options.silenceLimitMs > 0) {
            p->silence.setSingleShot(true);
            connect(&p->silence, &QTimer::timeout, this, [this, p] {
                drop(p,
                     QStringLiteral("seit %1 s kam kein Byte")
                         .arg(m_options.silenceLimitMs / 1000.0),
                     true);
            });
            p->silence.start(m_options.silenceLimitMs);
        }
        // The peer must be in m_peers before its bytes are handled, because drop() looks it up
        // there.
        m_peers.push_back(std::move(peer));
        Q_EMIT accepted(name);
        // Bytes that arrived before readyRead was connected may raise no further signal, so they
        // are fetched here.
        if (p->socket->bytesAvailable() > 0)
            onReadyRead(p);
    }
}

void TcpServerSource::onReadyRead(Peer* p)
{
    const QByteArray bytes = p->socket->readAll();
    if (bytes.isEmpty())
        return;
    // The held-back part counts towards the limit, which also bounds the memory one peer can take
    // up. Nothing of the offending chunk or of the held part is journalled.
    if (lineRunAfter(bytes, p->partial.size(), m_options.maxLine) < 0) {
        drop(p, longLine(m_options.maxLine), false);
        return;
    }
    // Only whole lines go to the sink, so that the lines of two peers never mix.
    qsizetype end = bytes.size();
    while (end > 0 && bytes[end - 1] != '\n' && bytes[end - 1] != '\r')
        --end;
    if (end > 0) {
        // With "ab" held and "c\r\nde" arriving, "abc\r\n" goes to the sink and "de" is held.
        const QByteArray whole = p->partial + bytes.first(end);
        p->partial = bytes.sliced(end);
        if (Status s = m_sink(whole); !s) {
            // close() destroys every peer, including p, so p must not be touched afterwards.
            close();
            Q_EMIT failed(s.error());
            return;
        }
    } else {
        p->partial += bytes;
    }
    if (m_options.silenceLimitMs > 0)
        p->silence.start(m_options.silenceLimitMs);
}

void TcpServerSource::drop(Peer* p, const QString& reason, bool journalRest)
{
    // p is only compared, not followed, so a second call for a peer already removed does nothing.
    auto it = std::find_if(m_peers.begin(), m_peers.end(),
                           [&](const auto& peer) { return peer.get() == p; });
    if (it == m_peers.end())
        return;
    std::unique_ptr<Peer> peer = std::move(*it);
    m_peers.erase(it);
    // Must precede the abort, whose signals would otherwise call drop() again.
    peer->socket->disconnect(this);
    peer->silence.stop();
    // What came after the last line end of an allowed peer is kept, marked as broken off; the
    // bytes of an over-long line are not.
    if (journalRest && peer->socket->bytesAvailable() > 0)
        peer->partial += peer->socket->readAll();
    peer->socket->abort();
    Status s;
    if (journalRest && !peer->partial.isEmpty())
        s = m_sink(QByteArray(peer->partial + kBrokenLine));
    const QString name = peer->name;
    // drop() may be running inside a signal of this socket, so it is deleted only once control is
    // back in the event loop.
    QTcpSocket* socket = peer->socket.release();
    socket->deleteLater();
    Q_EMIT dropped(name, reason);
    // The sink's error is raised last, after the peer's own dropped(), and closes the whole
    // server.
    if (!s) {
        close();
        Q_EMIT failed(s.error());
    }
}

} // namespace orvan::download
