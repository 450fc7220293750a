/*
 * Runs a throwaway PostgreSQL server for tests, with its data, log, socket and an owner file in
 * one temporary folder. Starting first clears the folders of dead test processes, then makes a new
 * folder, runs initdb on it and launches the server with pg_ctl. Every PostgreSQL tool goes
 * through one helper, which switches to an unprivileged user when the tests run as root. The
 * object owns the folder, so its destructor stops the server and deletes everything, and cleanup
 * of stale servers reuses that destructor. Databases and connection URIs make sense only while the
 * object lives.
 */
#include "tests/support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvan::test {

namespace {

// A loopback port nobody listens on right now.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // The port is left at 0, so bind lets the kernel pick a free one and getsockname reads it back
    // in network byte order. On failure the result stays 0, which start() reports as an error.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Encodes slashes too, so that a folder path can stand as the host of a URI.
QString encoded(const QString& part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

} // namespace

// ORVAN_PG_BIN replaces the default folder; an empty value counts as unset.
QString PgServer::binFolder()
{
    const QByteArray given = qgetenv("ORVAN_PG_BIN");
    return given.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin")
                           : QString::fromLocal8Bit(given);
}

// Returns everything the program printed, with errors and normal output merged, so that a failure
// carries the tool's own message. A crash, a non-zero exit code and a timeout all become an Error.
Result<QString> PgServer::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The caller's working directory may be closed to the m_runAs user, while the server's folder
    // belongs to that user.
    process.setWorkingDirectory(m_folder);
    const QString path = binFolder() + u'/' + program;
    // start() and stopStaleServers() set m_runAs only when running as root, which runuser needs.
    // The "--" keeps options such as -D for the program instead of runuser.
    if (m_runAs.isEmpty())
        process.start(path, arguments);
    else
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), m_runAs, QStringLiteral("--"), path} +
                          arguments);
    if (!process.waitForStarted(10000))
        return Error{QStringLiteral("%1 does not start: %2").arg(program, process.errorString())};
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return Error{QStringLiteral("%1 did not finish in time").arg(program)};
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return Error{QStringLiteral("%1 failed: %2").arg(program, output.trimmed())};
    return output;
}

// The file in a server's folder that names the test process it belongs to.
const char* const kOwnerFile = "/owner";

// Finds leftover folders by name and asks the owner file whether their test process still runs.
// The actual work is done by the destructor of a PgServer filled in to match the folder.
void PgServer::stopStaleServers()
{
    const QDir temp(QDir::tempPath());
    for (const QString& name :
         temp.entryList({QStringLiteral("orvan-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = temp.filePath(name);
        QFile owner(folder + QLatin1String(kOwnerFile));
        // Without the file the folder is being made right now: not ours to judge.
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        // An owner file that is created but still empty fails the number conversion, and its
        // folder is left alone.
        bool ok = false;
        const pid_t pid = pid_t(owner.readAll().trimmed().toLongLong(&ok));
        // Signal 0 only probes the process. Zero and negative values are ruled out first because
        // kill() takes them as process groups. Only ESRCH proves the process is gone; EPERM, for
        // example, means that it exists under another user.
        if (!ok || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
            continue;
        // Destroyed at the end of each pass of the loop, which stops the server and removes the
        // folder.
        std::unique_ptr<PgServer> stale(new PgServer);
        stale->m_folder = folder;
        // start() hands the folder to the user the server runs as, so the folder's owner tells
        // which user must run pg_ctl.
        if (info.st_uid != ::geteuid()) {
            const passwd* entry = ::getpwuid(info.st_uid);
            if (::geteuid() != 0 || !entry)
                continue; // another user's: not ours to stop
            stale->m_runAs = QString::fromLocal8Bit(entry->pw_name);
        }
        // Its test crashed before it could stop the server: stopped and removed as it would
        // have been.
        stale->m_started = QFile::exists(folder + QStringLiteral("/data/postmaster.pid"));
        qWarning("stopping the PostgreSQL server a crashed test left in %s", qPrintable(folder));
    }
}

Result<std::unique_ptr<PgServer>> PgServer::start(bool tcp)
{
    stopStaleServers();
    for (const char* program : {"initdb", "pg_ctl", "postgres", "psql"})
        if (!QFileInfo(binFolder() + u'/' + QLatin1String(program)).isExecutable())
            return Error{
                QStringLiteral("%1/%2 is not installed").arg(binFolder(), QLatin1String(program))};
    std::unique_ptr<PgServer> server(new PgServer);
    // mkdtemp overwrites the six X in this buffer, so the real name is known only after the call.
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/orvan-pg-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return Error{QStringLiteral("no temporary folder for the server")};
    // From here on each early return deletes the folder through the destructor, without pg_ctl as
    // long as m_started is false.
    server->m_folder = QString::fromLocal8Bit(folder);
    {
        // The inner block closes the file and so flushes the process id before the slow initdb
        // begins; another test's stopStaleServers() can then see that the folder is in use.
        QFile owner(server->m_folder + QLatin1String(kOwnerFile));
        if (!owner.open(QIODevice::WriteOnly) ||
            owner.write(QByteArray::number(qint64(::getpid()))) < 0)
            return Error{QStringLiteral("cannot write %1").arg(owner.fileName())};
    }
    // PostgreSQL refuses to run as root. The folder from mkdtemp is open to its owner alone, so it
    // has to change hands before initdb can write there.
    if (::geteuid() == 0) {
        for (const char* user : {"postgres", "nobody"})
            if (const passwd* entry = ::getpwnam(user)) {
                server->m_runAs = QString::fromLatin1(user);
                if (::chown(folder.constData(), entry->pw_uid, entry->pw_gid) != 0)
                    return Error{QStringLiteral("cannot hand %1 to %2")
                                     .arg(server->m_folder, server->m_runAs)};
                break;
            }
        if (server->m_runAs.isEmpty())
            return Error{QStringLiteral("no unprivileged system user to run the server as")};
    }
    // Without TCP the port only becomes part of the socket's file name, so servers in different
    // folders can all use 5432.
    server->m_port = tcp ? freePort() : 5432;
    if (server->m_port == 0)
        return Error{QStringLiteral("no free loopback port")};
    const QString data = server->m_folder + QStringLiteral("/data");
    if (auto made =
            server->run(QStringLiteral("initdb"),
                        {QStringLiteral("-D"), data, QStringLiteral("-U"), server->m_superuser,
                         QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"),
                         QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C")});
        !made)
        return Error{made.error()};
    // Nothing of the tests' data needs to survive a crash of the machine: no fsync, which keeps
    // the tests fast. Only the socket folder and, when asked, loopback.
    const QString options =
        QStringLiteral("-c fsync=off -c synchronous_commit=off -c full_page_writes=off "
                       "-c unix_socket_directories=%1 -c listen_addresses=%2 -c port=%3")
            .arg(server->m_folder, tcp ? QStringLiteral("127.0.0.1") : QStringLiteral("''"))
            .arg(server->m_port);
    // With -w, pg_ctl returns once the server is ready, or fails after 60 seconds. The server's
    // own messages go to the log file, which is therefore read into the error below.
    if (auto started = server->run(QStringLiteral("pg_ctl"),
                                   {QStringLiteral("-D"), data, QStringLiteral("-l"),
                                    server->m_folder + QStringLiteral("/log"), QStringLiteral("-o"),
                                    options, QStringLiteral("-w"), QStringLiteral("-t"),
                                    QStringLiteral("60"), QStringLiteral("start")});
        !started) {
        QFile log(server->m_folder + QStringLiteral("/log"));
        const QString tail =
            log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        return Error{started.error() + u'\n' + tail};
    }
    server->m_started = true;
    return server;
}

// Returns null after a skip or a failure. qSkip and qFail only record the outcome and do not leave
// the test function, so the caller must return on null.
std::unique_ptr<PgServer> PgServer::startOrSkip(bool tcp)
{
    // When set to any non-empty text, a missing installation is no reason to skip: start() runs,
    // fails and the test fails with it.
    const bool required = !qEnvironmentVariableIsEmpty("ORVAN_REQUIRE_POSTGRES");
    const bool installed = QFileInfo(binFolder() + QStringLiteral("/initdb")).isExecutable();
    if (!installed && !required) {
        QTest::qSkip(
            qPrintable(QStringLiteral("PostgreSQL 15 is not installed (%1): the server tests "
                                      "are skipped; install postgresql-15 to run them")
                           .arg(binFolder())),
            __FILE__, __LINE__);
        return nullptr;
    }
    auto server = start(tcp);
    if (!server) {
        QTest::qFail(
            qPrintable(QStringLiteral("PostgreSQL server does not start: %1").arg(server.error())),
            __FILE__, __LINE__);
        return nullptr;
    }
    return std::move(server).value();
}

PgServer::~PgServer()
{
    // The data is thrown away, so the server may quit without a clean shutdown. Waiting for its
    // end keeps it from writing into the folder while that is being removed.
    if (m_started)
        (void)run(QStringLiteral("pg_ctl"),
                  {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-m"),
                   QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    // An empty path would make QDir mean the current working directory, and its contents would be
    // deleted. The folder is empty when mkdtemp failed.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

// Connects through the socket, since a host that begins with a slash is taken as a socket folder.
// An empty owner leaves the database to the superuser; any other must be an existing role.
Status PgServer::createDatabase(const QString& name, const QString& owner)
{
    QStringList arguments{QStringLiteral("-h"), m_folder,
                          QStringLiteral("-p"), QString::number(m_port),
                          QStringLiteral("-U"), m_superuser};
    if (!owner.isEmpty())
        arguments << QStringLiteral("-O") << owner;
    if (auto made = run(QStringLiteral("createdb"), arguments << name); !made)
        return Error{made.error()};
    return {};
}

// Returns bare rows without headers, alignment or the user's psqlrc settings. The output is not
// trimmed: "select 1" gives "1" followed by a line break.
Result<QString> PgServer::psql(const QString& database, const QString& sqlText)
{
    return run(QStringLiteral("psql"),
               {QStringLiteral("-h"), m_folder, QStringLiteral("-p"), QString::number(m_port),
                QStringLiteral("-U"), m_superuser, QStringLiteral("-d"), database,
                QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-c"), sqlText});
}

// Put together piece by piece: percent-encoded parts would be taken for arg() markers.
QString PgServer::uri(const QString& database, const QString& user) const
{
    // A folder /tmp/orvan-pg-abc123 becomes the host %2Ftmp%2Forvan-pg-abc123; a plain slash would
    // end the host and begin the database name.
    return QStringLiteral("postgresql://") + encoded(user.isEmpty() ? m_superuser : user) + u'@' +
           encoded(m_folder) + u':' + QString::number(m_port) + u'/' + encoded(database);
}

// Needs a server started with tcp true, as otherwise it listens on no network address.
QString PgServer::tcpUri(const QString& database, const QString& user) const
{
    return QStringLiteral("postgresql://") + encoded(user.isEmpty() ? m_superuser : user) +
           QStringLiteral("@127.0.0.1:") + QString::number(m_port) + u'/' + encoded(database);
}

} // namespace orvan::test
