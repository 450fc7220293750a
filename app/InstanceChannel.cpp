#include "app/InstanceChannel.h"

#include "common/InstanceGuard.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvan::app {

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");
// A local socket's address holds at most 107 bytes and its end.
constexpr qsizetype kMaxSocketPath = 107;

// A folder of the user's own, made owner-only when missing: refused when it is a link, not a
// folder, someone else's, or open to others (in /tmp anyone may have made it first).
bool ownFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

InstanceChannel::InstanceChannel(const QString& name, QObject* parent)
    : QObject(parent), m_name(name)
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPath(const QString& name)
{
    QString path = common::InstanceGuard::lockPath(name);
    path.chop(int(qstrlen(".lock")));
    path += QStringLiteral(".socket");
    if (QFile::encodeName(path).size() <= kMaxSocketPath)
        return path;
    // Beside the data in a home folder too deep for a socket: in a folder of the user's own in
    // the runtime folder, else in /tmp, named after the data folder, so that both starts meet
    // there and another data folder's program does not.
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    for (const QString& base : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp")}) {
        if (base.isEmpty())
            continue;
        const QString folder = base + QStringLiteral("/orvan-vuv-") + QString::number(::getuid());
        const QString shorter = folder + u'/' + name + u'-' + tag + QStringLiteral(".socket");
        if (QFile::encodeName(shorter).size() <= kMaxSocketPath &&
            ownFolder(QFile::encodeName(folder)))
            return shorter;
    }
    return path;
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
