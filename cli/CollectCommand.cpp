#include "cli/Command.h"

#include "common/Plural.h"
#include "common/PortLock.h"
#include "download/core/CollectorState.h"
#include "download/core/Com.h"
#include "download/core/Journal.h"
#include "download/core/NetSource.h"
#include "download/core/TakeOver.h"
#include "formats/Definition.h"
#include "formats/RecordReader.h"
#include "store/Maske.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace orvan::cli {

namespace {

// SIGTERM and SIGINT reach the event loop through a pipe: the take-over in hand finishes first.
int g_stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_stopPipe[1], &byte, 1);
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString dayId(const QDate& day)
{
    return QStringLiteral("sammeln-") + day.toString(QStringLiteral("yyyyMMdd"));
}

// Collects one source: every byte received goes into the day's journal first; the journal's
// calls are taken over in batches, each time from the whole journal, so that a start after a
// crash stores what the last run did not and nothing twice (the records are known again).
class Collector
{
public:
    Collector(Context& c, formats::Definition def, QString source, QString database)
        : m_c(c), m_def(std::move(def)), m_source(std::move(source)),
          m_database(std::move(database)),
          m_folder(download::formatJournalFolder(journalFolderName(m_def.name, m_source))),
          m_statePath(download::collectorStatePath(journalFolderName(m_def.name, m_source)))
    {
        m_state.source = m_source;
        m_state.format = m_def.name;
        m_state.pid = QCoreApplication::applicationPid();
        m_state.started = QDateTime::currentDateTime();
        m_state.running = true;
    }

    // The state where the windows and status see it; a failure to write it is said once.
    void saveState()
    {
        m_stateChanged = false;
        if (Status s = download::writeCollectorState(m_statePath, m_state); !s && !m_stateFailed) {
            m_stateFailed = true;
            logError(s.error());
        }
    }
    void connected(bool now)
    {
        m_state.connectedSince = now ? QDateTime::currentDateTime() : QDateTime();
        saveState();
    }
    void stopped()
    {
        m_state.running = false;
        m_state.connectedSince = QDateTime();
        saveState();
    }

    const QString& folder() const { return m_folder; }

    void log(const QString& text) { m_c.out << now() << ' ' << text << Qt::endl; }
    void logError(const QString& text)
    {
        m_c.err << now() << ' ' << kProgram << ": " << text << Qt::endl;
        m_state.lastError = text;
        m_state.lastErrorAt = QDateTime::currentDateTime();
        m_stateChanged = true;
    }

    // Takes over what earlier runs left in their journals and opens today's.
    Status start()
    {
        auto journals = download::listJournals(m_folder);
        if (!journals)
            return Error{journals.error()};
        m_day = QDate::currentDate();
        const QString today = dayId(m_day);
        for (const download::JournalInfo& j : *journals)
            if (!j.finished && j.id != today)
                if (Status s = takeOver(j.path, true); !s)
                    return s;
        saveState();
        return openDay();
    }

    // The sink of the source.
    Status append(QByteArrayView bytes)
    {
        if (QDate::currentDate() != m_day) {
            // A new day's journal begins once no call is open in the old one.
            if (m_dirty)
                (void)batch(); // a failure is said there and tried again
            if (!m_dirty && m_open == 0) {
                const QString old = m_journal->path();
                m_journal.reset();
                if (m_lastComplete)
                    if (Status s = download::markJournalFinished(old); !s)
                        return s;
                m_day = QDate::currentDate();
                if (Status s = openDay(); !s)
                    return s;
            }
        }
        if (Status s = m_journal->append(bytes); !s)
            return s;
        m_dirty = true;
        m_state.lastReceived = QDateTime::currentDateTime();
        m_stateChanged = true;
        return {};
    }

    // A batch: the day's journal taken over when bytes came since the last.
    // A take-over that fails (the database locked or unreachable for a while) is tried again
    // with the next batch: the bytes stay in the journal meanwhile.
    Status batch()
    {
        Status s;
        if (m_dirty && m_journal) {
            s = takeOver(m_journal->path(), false);
            if (!s) {
                m_dirty = true;
                if (s.error() != m_takeOverError)
                    logError(QStringLiteral("Die Übernahme gelingt nicht, sie wird wiederholt "
                                            "(die Bytes bleiben im Journal): %1")
                                 .arg(s.error()));
                m_takeOverError = s.error();
            } else {
                m_takeOverError.clear();
            }
        }
        if (m_stateChanged)
            saveState();
        return s;
    }

private:
    Status openDay()
    {
        auto journal = download::DownloadJournal::openToAppend(m_folder, dayId(m_day));
        if (!journal)
            return Error{journal.error()};
        m_journal = std::move(journal).value();
        m_reportedBad.clear();
        m_reportedRejected.clear();
        m_dirty = true; // what an earlier run of today left is taken over at once
        return {};
    }

    // Reads the journal's whole lines and takes their calls over. An earlier day's journal is
    // marked finished once every call of it is stored.
    Status takeOver(const QString& path, bool earlierDay)
    {
        m_dirty = false;
        auto bytes = download::readJournalBytes(path);
        if (!bytes)
            return Error{bytes.error()};
        // Only whole lines: the line being received is read with the next batch.
        qsizetype whole = bytes->size();
        if (m_def.framing == formats::Framing::Fixed && !m_def.lineEnds) {
            whole -= whole % m_def.lineLength;
        } else {
            while (whole > 0 && (*bytes)[whole - 1] != '\n' && (*bytes)[whole - 1] != '\r')
                --whole;
        }
        if (whole == 0)
            return {};
        auto read = formats::readRecords(m_def, QByteArrayView(*bytes).first(whole));
        if (!read) {
            // Not the format (yet): said once per journal, the bytes stay in it.
            if (m_reportedBad.insert(-1).second)
                logError(QStringLiteral("\"%1\": %2").arg(path, read.error()));
            return {};
        }
        for (const formats::BadRecord& b : read->bad)
            if (m_reportedBad.insert(b.offset).second)
                logError(QStringLiteral("Nicht gespeichert: %1").arg(b.reason));

        std::vector<download::JournalCall> calls;
        calls.reserve(read->records.size());
        for (formats::Record& r : read->records)
            calls.push_back({r.line - 1, std::move(r.texts), r.offset, std::move(r.key)});
        auto maske = openForWriting(m_database);
        if (!maske)
            return Error{maske.error()};
        download::JournalKey key;
        key.source = m_source;
        key.logAs = QStringLiteral("Übernahme beim Sammeln");
        key.logDetail = path;
        auto outcome = download::takeOver(**maske, key, calls);
        if (!outcome)
            return Error{outcome.error()};
        for (const download::RejectedCall& r : outcome->rejected)
            if (m_reportedRejected.insert(calls[size_t(r.index)].key).second)
                logError(QStringLiteral("Nicht gespeichert (%1 %2, %3): %4")
                             .arg(calls[size_t(r.index)].texts[store::Datum],
                                  calls[size_t(r.index)].texts[store::Uhrzeit],
                                  calls[size_t(r.index)].texts[store::Rufnummer], r.reason));
        if (!outcome->stored.empty()) {
            const QDateTime at = QDateTime::currentDateTime();
            if (m_state.day != at.date()) {
                m_state.day = at.date();
                m_state.callsToday = 0;
            }
            m_state.callsToday += qint64(outcome->stored.size());
            m_state.lastStored = at;
            m_stateChanged = true;
            log(QStringLiteral("Gespeichert: %1")
                    .arg(common::verbindungen(qint64(outcome->stored.size()))));
        }
        // The retention period once a day, after the day's first take-over; a failure is said
        // and tried again the next day.
        if (m_retainedOn != QDate::currentDate()) {
            m_retainedOn = QDate::currentDate();
            (void)applyRetention(m_c, (*maske)->Data);
        }
        m_open = read->running;
        m_lastComplete = outcome->rejected.empty();
        if (earlierDay) {
            if (read->running > 0)
                logError(QStringLiteral("\"%1\": %2 endeten nicht mehr in diesem Journal.")
                             .arg(path, common::verbindungen(read->running)));
            if (outcome->rejected.empty())
                return download::markJournalFinished(path);
        }
        return {};
    }

    Context& m_c;
    formats::Definition m_def;
    QString m_source;
    QString m_database;
    QString m_folder;
    QDate m_day;
    QDate m_retainedOn;
    std::unique_ptr<download::DownloadJournal> m_journal;
    bool m_dirty = false;
    qint64 m_open = 0;
    bool m_lastComplete = true;
    QString m_statePath;
    download::CollectorState m_state;
    bool m_stateChanged = false;
    bool m_stateFailed = false;
    QString m_takeOverError;
    std::set<qint64> m_reportedBad;
    std::set<QByteArray> m_reportedRejected;
};

Result<QList<QHostAddress>> allowList(const QString& text)
{
    QList<QHostAddress> allowed;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        QHostAddress a;
        if (!a.setAddress(part.trimmed()))
            return Error{QStringLiteral("„%1“ ist keine Adresse (--allow nimmt Adressen, durch "
                                        "Kommas getrennt).")
                             .arg(part.trimmed())};
        allowed << a;
    }
    if (allowed.isEmpty())
        return Error{QStringLiteral("--listen braucht --allow ADRESSE[,…]: die Adressen der "
                                    "Anlage, die sich verbinden darf.")};
    return allowed;
}

int cmdCollect(Context& c, const Arguments& args)
{
    const bool connectTo = args.has(QStringLiteral("connect"));
    const bool listen = args.has(QStringLiteral("listen"));
    const bool serial = args.has(QStringLiteral("port")) || args.has(QStringLiteral("device"));
    if (!args.has(QStringLiteral("format")))
        return c.fail(BadArguments, QStringLiteral("collect braucht --format NAME (die Formate "
                                                   "zeigt „orvan-vuv-cli formats“)."));
    if (int(connectTo) + int(listen) + int(serial) != 1 ||
        (args.has(QStringLiteral("port")) && args.has(QStringLiteral("device"))))
        return c.fail(BadArguments,
                      QStringLiteral("collect braucht genau eines von --connect HOST:PORT, "
                                     "--listen ADRESSE:PORT --allow ADRESSE[,…], --port 1|2 oder "
                                     "--device GERÄT."));
    int comPort = 0;
    if (args.has(QStringLiteral("port"))) {
        const QString text = args.value(QStringLiteral("port"));
        if (text != u"1" && text != u"2")
            return c.fail(BadArguments, QStringLiteral("--port nimmt 1 oder 2."));
        comPort = text.toInt();
    }
    if (args.has(QStringLiteral("allow")) && !listen)
        return c.fail(BadArguments, QStringLiteral("--allow gilt nur mit --listen."));
    auto def = formats::findDefinition(args.value(QStringLiteral("format")));
    if (!def)
        return c.fail(BadArguments, def.error());
    if (def->framing == formats::Framing::Delimited && def->header)
        return c.fail(BadArguments,
                      QStringLiteral("Das Format „%1“ beginnt mit einer Kopfzeile: es wird aus "
                                     "Dateien gelesen (read), nicht gesammelt.")
                          .arg(def->name));
    auto address = serial ? Result<download::HostPort>(download::HostPort{})
                          : download::parseHostPort(args.value(
                                connectTo ? QStringLiteral("connect") : QStringLiteral("listen")));
    if (!address)
        return c.fail(BadArguments, address.error());
    QList<QHostAddress> allowed;
    QHostAddress listenAddress;
    if (listen) {
        auto list = allowList(args.value(QStringLiteral("allow")));
        if (!list)
            return c.fail(BadArguments, list.error());
        allowed = *list;
        if (!listenAddress.setAddress(address->host))
            return c.fail(BadArguments,
                          QStringLiteral("--listen nimmt eine Adresse dieses Rechners, keinen "
                                         "Namen: „%1“.")
                              .arg(address->host));
    }
    const QString database = databaseToOpen(c, args);
    const QString source = args.value(QStringLiteral("source"), def->name);
    const qint64 maxLine = def->framing == formats::Framing::Fixed
                               ? qint64(def->lineLength) + 2
                               : qint64(def->framing == formats::Framing::CallEvents ? 512 : 4096);

    Collector collector(c, *def, source, database);
    // One process collects a source at a time.
    if (!QDir().mkpath(collector.folder()))
        return c.fail(DatabaseFailure,
                      QStringLiteral("Der Journal-Ordner \"%1\" kann nicht angelegt werden.")
                          .arg(collector.folder()));
    QLockFile lock(collector.folder() + QStringLiteral("/sammeln.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return c.fail(NotAllHandled,
                      QStringLiteral("Die Quelle „%1“ wird schon gesammelt (Sperre \"%2\").")
                          .arg(source, lock.fileName()));
    // The serial line is shared with the nightly download: one of them at a time.
    common::PortLock portLock;
    if (serial && !portLock.acquire())
        return c.fail(SerialFailure, QStringLiteral("Es läuft schon ein Download von der Anlage."));
    if (Status s = collector.start(); !s)
        return c.fail(DatabaseFailure, s.error());

    QEventLoop loop;
    int exitCode = Success;
    QString failure;
    const auto fatal = [&](const QString& error) {
        failure = error;
        exitCode = DatabaseFailure;
        loop.quit();
    };
    const auto sink = [&](QByteArrayView bytes) -> Status {
        Status s = collector.append(bytes);
        if (!s)
            fatal(s.error());
        return s;
    };
    std::unique_ptr<download::TcpClientSource> client;
    std::unique_ptr<download::TcpServerSource> server;
    std::unique_ptr<download::Com> com;
    QTimer drain;
    class ToSink : public download::ReceiveJournal
    {
    public:
        explicit ToSink(std::function<Status(QByteArrayView)> f) : m_f(std::move(f)) {}
        Status append(QByteArrayView bytes) override { return m_f(bytes); }

    private:
        std::function<Status(QByteArrayView)> m_f;
    } toSink(sink);
    const QString where =
        args.value(connectTo ? QStringLiteral("connect") : QStringLiteral("listen"));
    if (serial) {
        // An exchange that prints each call as it ends: the line is read as long as it runs;
        // the journal has every byte, what the port buffers is let go.
        com = std::make_unique<download::Com>();
        if (comPort > 0)
            com->CommPort = comPort;
        com->Device = args.value(QStringLiteral("device"));
        com->setJournal(&toSink);
        if (Status s = com->setPortOpen(true); !s) {
            collector.stopped();
            return c.fail(SerialFailure, s.error());
        }
        collector.log(QStringLiteral("Verbunden mit %1").arg(com->deviceName()));
        collector.connected(true);
        QObject::connect(&drain, &QTimer::timeout, &drain, [&] {
            while (com->InBufferCount() > 0)
                com->Input();
            if (!com->journalError().isEmpty())
                fatal(com->journalError());
            else if (!com->portLostError().isEmpty()) {
                // The service manager starts the collector again.
                failure = com->portLostError();
                exitCode = SerialFailure;
                loop.quit();
            }
        });
        drain.start(200);
    } else if (connectTo) {
        download::TcpClientSource::Options o;
        o.host = address->host;
        o.port = address->port;
        o.maxLine = maxLine;
        client = std::make_unique<download::TcpClientSource>(o, sink);
        QObject::connect(client.get(), &download::TcpClientSource::connected, client.get(), [&] {
            collector.log(QStringLiteral("Verbunden mit %1").arg(where));
            collector.connected(true);
        });
        QObject::connect(client.get(), &download::TcpClientSource::dropped, client.get(),
                         [&](const QString& reason, int waitMs) {
                             collector.logError(
                                 QStringLiteral("Keine Verbindung mit %1 (%2); nächster Versuch "
                                                "in %3 s.")
                                     .arg(where, reason)
                                     .arg(waitMs / 1000.0));
                             collector.connected(false);
                         });
        QObject::connect(client.get(), &download::TcpClientSource::failed, client.get(), fatal);
        client->start();
    } else {
        download::TcpServerSource::Options o;
        o.address = listenAddress;
        o.port = address->port;
        o.allowed = allowed;
        o.maxLine = maxLine;
        server = std::make_unique<download::TcpServerSource>(o, sink);
        QObject::connect(server.get(), &download::TcpServerSource::accepted, server.get(),
                         [&](const QString& peer) {
                             collector.log(QStringLiteral("Verbunden: %1").arg(peer));
                             collector.connected(true);
                         });
        QObject::connect(server.get(), &download::TcpServerSource::refused, server.get(),
                         [&](const QString& peer, const QString& reason) {
                             collector.logError(
                                 QStringLiteral("Abgewiesen: %1 (%2)").arg(peer, reason));
                         });
        QObject::connect(
            server.get(), &download::TcpServerSource::dropped, server.get(),
            [&](const QString& peer, const QString& reason) {
                collector.logError(
                    QStringLiteral("Verbindung mit %1 beendet (%2)").arg(peer, reason));
                collector.connected(server->connections() > 0);
            });
        QObject::connect(server.get(), &download::TcpServerSource::failed, server.get(), fatal);
        if (Status s = server->listen(); !s)
            return c.fail(BadArguments, s.error());
        collector.log(QStringLiteral("Hört auf %1").arg(where));
    }

    // Complete calls are taken over about every second, in one transaction each.
    QTimer batches;
    QObject::connect(&batches, &QTimer::timeout, &batches, [&] { (void)collector.batch(); });
    batches.start(1000);

    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return c.fail(DatabaseFailure,
                      QStringLiteral("Die Signale können nicht empfangen werden."));
    QSocketNotifier stopNotifier(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &stopNotifier, [&] {
        char byte;
        while (::read(g_stopPipe[0], &byte, 1) > 0) {
        }
        loop.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    loop.exec();

    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    drain.stop();
    if (com)
        (void)com->setPortOpen(false);
    if (client)
        client->stop();
    if (server)
        server->close();
    batches.stop();
    if (exitCode == Success) {
        // What arrived before the signal is stored before the end.
        if (Status s = collector.batch(); !s) {
            collector.stopped();
            return c.fail(DatabaseFailure, s.error());
        }
        collector.log(QStringLiteral("Beendet."));
        collector.stopped();
        return Success;
    }
    collector.logError(failure);
    collector.stopped();
    return c.fail(exitCode, failure);
}

} // namespace

Command collectCommand()
{
    return Command{
        QStringLiteral("collect"),
        QStringLiteral("collect --format NAME (--connect HOST:PORT | --listen ADRESSE:PORT "
                       "--allow ADRESSE[,…] | --port 1|2 | --device GERÄT) [--db PFAD] "
                       "[--source KENNUNG]"),
        QStringLiteral(
            "sammelt die Verbindungen einer Anlage über das Netz, bis es beendet wird (SIGTERM):\n"
            "mit --connect verbindet es sich mit der Anlage (und nach einem Abbruch wieder, "
            "nach 1 s, 2 s, … bis 1 min),\n"
            "mit --listen wartet es auf dieser Adresse, bis sich die Anlage verbindet (nur von "
            "den Adressen unter --allow),\n"
            "mit --port oder --device liest es die serielle Leitung einer Anlage, die jede "
            "Verbindung gleich ausgibt.\n"
            "Jedes Byte kommt zuerst in das Journal des Tages; die fertigen Verbindungen "
            "werden etwa jede Sekunde übernommen."),
        {{QStringLiteral("db"), QStringLiteral("format"), QStringLiteral("source"),
          QStringLiteral("connect"), QStringLiteral("listen"), QStringLiteral("allow"),
          QStringLiteral("port"), QStringLiteral("device")},
         {},
         0,
         0},
        cmdCollect};
}

} // namespace orvan::cli
