/*
 * Lets a second start of the program reach the first through a local socket. The running instance
 * calls listen and turns each "show" line it receives into showRequested; the second start calls
 * askToShow, which connects to the same path, sends that line and hangs up.
 */
#include "app/InstanceChannel.h"

#include "common/InstanceGuard.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace orvan::app {

namespace {
// The line end is part of the message: the receiver waits for a whole line and compares it
// including the end.
const QByteArray kShow = QByteArrayLiteral("show\n");
}

InstanceChannel::InstanceChannel(const QString& name, QObject* parent)
    : QObject(parent), m_name(name)
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPath(const QString& name)
{
    QString path = common::InstanceGuard::lockPath(name);
    // Cuts five characters unchecked, so the lock path must end in ".lock": "x.lock" becomes
    // "x.socket".
    path.chop(int(qstrlen(".lock")));
    return path + QStringLiteral(".socket");
}

bool InstanceChannel::listen()
{
    // A repeated call only reports the state of the first attempt.
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    // Takes effect only if set before listen.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(m_name);
    // Only the holder of the instance lock gets here: a socket file left behind is stale.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine())
                if (socket->readLine() == kShow)
                    Q_EMIT showRequested();
        });
        // The line may have arrived before readyRead was connected; without this nudge it would
        // stay unread.
        if (socket->canReadLine())
            Q_EMIT socket->readyRead();
    }
}

// Each wait has its own timeout, so 2000 ms can add up to about 6 seconds. True means the request
// was sent, not that a window has appeared.
bool InstanceChannel::askToShow(const QString& name, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(name));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShow);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return sent;
}

} // namespace orvan::app
