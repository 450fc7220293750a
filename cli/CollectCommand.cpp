/*
 * Collects the calls of one exchange until it is stopped, over a TCP connection it opens, one it
 * waits for, or a serial line. cmdCollect() settles the source and checks the arguments, then
 * takes the locks, starts the collector and sets up that one source. Whatever the source, its
 * bytes pass through the same sink into collector.append(), and a timer calls collector.batch() to
 * take over finished calls. Timers, sockets and the stop signals are served by one event loop.
 * When it ends, the source is closed before the last batch.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "common/PortLock.h"
#include "download/core/Collector.h"
#include "download/core/CollectorState.h"
#include "download/core/Com.h"
#include "download/core/Journal.h"
#include "download/core/NetSource.h"
#include "download/core/SourceSettings.h"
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

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace orvan::cli {

namespace {

// SIGTERM and SIGINT reach the event loop through a pipe: the take-over in hand finishes first.
int g_stopPipe[2] = {-1, -1};

// Runs inside a signal handler, where only a few calls such as write() are allowed, so it does
// nothing but put one byte into the pipe. If the pipe is full the write fails, which does no harm:
// bytes that wake the loop are already waiting.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_stopPipe[1], &byte, 1);
}

// Splits at commas, drops empty parts and trims the others, so "A,,B" gives two entries. Host
// names are refused, as setAddress() looks nothing up. An empty text or "," leaves no entry and is
// an error, so listening never starts without a list of permitted peers.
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

int cmdCollect(Context& c, const Arguments& given)
{
    Arguments args = given;
    // Without a source on the command line: the one set up for this PC under "Com-Port".
    static const QStringList kSourceOptions{QStringLiteral("format"), QStringLiteral("connect"),
                                            QStringLiteral("listen"), QStringLiteral("allow"),
                                            QStringLiteral("port"),   QStringLiteral("device")};
    // The saved source is used whole or not at all: a single one of these options on the command
    // line switches it off, and nothing is merged. --db and --source are not in the list, so they
    // can be combined with the saved source.
    if (std::none_of(kSourceOptions.begin(), kSourceOptions.end(),
                     [&](const QString& o) { return args.has(o); })) {
        const download::SourceSettings set = download::readSourceSettings();
        if (set.transport == download::Transport::None)
            return c.fail(BadArguments,
                          QStringLiteral("collect braucht --format NAME und eine Quelle, oder "
                                         "eine im Fenster unter „Com-Port > Anlage…“ "
                                         "eingerichtete Anlage."));
        if (Status s = download::checkSourceSettings(set); !s)
            return c.fail(BadArguments,
                          QStringLiteral("Die unter „Com-Port > Anlage…“ eingerichtete Anlage: %1")
                              .arg(s.error()));
        const QStringList from = download::collectArguments(set);
        // The arguments come as pairs of option and value; mid(2) strips the dashes, so "--format"
        // is stored under "format". From here on the saved source goes through the same checks as
        // one typed in.
        for (qsizetype i = 0; i + 1 < from.size(); i += 2)
            args.values[from[i].mid(2)] = from[i + 1];
    }
    const bool connectTo = args.has(QStringLiteral("connect"));
    const bool listen = args.has(QStringLiteral("listen"));
    const bool serial = args.has(QStringLiteral("port")) || args.has(QStringLiteral("device"));
    if (!args.has(QStringLiteral("format")))
        return c.fail(BadArguments, QStringLiteral("collect braucht --format NAME (die Formate "
                                                   "zeigt „orvan-vuv-cli formats“)."));
    // --port and --device both count as serial, so the sum alone would accept the two together;
    // the second condition refuses that. --connect with --port gives 2 and no source at all gives
    // 0, both refused.
    if (int(connectTo) + int(listen) + int(serial) != 1 ||
        (args.has(QStringLiteral("port")) && args.has(QStringLiteral("device"))))
        return c.fail(BadArguments,
                      QStringLiteral("collect braucht genau eines von --connect HOST:PORT, "
                                     "--listen ADRESSE:PORT --allow ADRESSE[,…], --port 1|2 oder "
                                     "--device GERÄT."));
    // Stays 0 when --device names the line; only a value above 0 is passed on as CommPort.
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
    // A serial source has no host and port. It gets an empty HostPort so that the check below
    // passes, and the value is not used afterwards.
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
        // setAddress() takes only a numeric address. With --connect the host is handed to the
        // client as text instead.
        if (!listenAddress.setAddress(address->host))
            return c.fail(BadArguments,
                          QStringLiteral("--listen nimmt eine Adresse dieses Rechners, keinen "
                                         "Namen: „%1“.")
                              .arg(address->host));
    }
    const QString database = databaseToOpen(c, args);
    // The source name goes into the journal folder's name, and the lock lies in that folder. Two
    // exchanges with the same format therefore need different --source values to be collected side
    // by side.
    const QString source = args.value(QStringLiteral("source"), def->name);
    // The limit for one line, given to the two network sources. A fixed format allows two bytes
    // more than its line length, so 80 becomes 82; the other framings get 512 or 4096.
    const qint64 maxLine = def->framing == formats::Framing::Fixed
                               ? qint64(def->lineLength) + 2
                               : qint64(def->framing == formats::Framing::CallEvents ? 512 : 4096);

    download::Collector::Options options;
    options.def = *def;
    options.source = source;
    options.folderName = journalFolderName(def->name, source);
    // Captures the path by value; the database is opened when the collector calls this, not here.
    options.openDatabase = [database] { return openForWriting(database); };
    // The lines get their date and time where the command line prints a job's lines.
    options.info = [&c](const QString& text) { c.out << text << Qt::endl; };
    options.error = [&c](const QString& text) { c.err << kProgram << ": " << text << Qt::endl; };
    // options is moved from and must not be read after this line.
    download::Collector collector(std::move(options));
    // One process collects a source at a time.
    if (!QDir().mkpath(collector.folder()))
        return c.fail(DatabaseFailure,
                      QStringLiteral("Der Journal-Ordner \"%1\" kann nicht angelegt werden.")
                          .arg(collector.folder()));
    // The folder must exist first, as the lock file lies in it. The lock is taken before
    // collector.start(), so a second process for the same source gives up before it starts
    // collecting.
    QLockFile lock(collector.folder() + QStringLiteral("/sammeln.lock"));
    // By default QLockFile may treat a lock older than 30 seconds as left over. This process holds
    // its lock for as long as it runs, so age must not count.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return c.fail(NotAllHandled,
                      QStringLiteral("Die Quelle „%1“ wird schon gesammelt (Sperre \"%2\").")
                          .arg(source, lock.fileName()));
    // The serial line is shared with the nightly download: one of them at a time.
    common::PortLock portLock;
    // Declared outside the condition so that the lock lasts until the function returns, not only
    // for the check.
    if (serial && !portLock.acquire())
        return c.fail(SerialFailure, QStringLiteral("Es läuft schon ein Download von der Anlage."));
    if (Status s = collector.start(); !s)
        return c.fail(DatabaseFailure, s.error());

    QEventLoop loop;
    int exitCode = Success;
    QString failure;
    // Ends the collecting from inside a callback: it notes the error and the exit code and lets
    // the loop finish. The reporting and closing happen after loop.exec().
    const auto fatal = [&](const QString& error) {
        failure = error;
        exitCode = DatabaseFailure;
        loop.quit();
    };
    // Tells the serial branch whether a lost line broke off in the middle of a record. It starts
    // as true because nothing has been received, and an empty block leaves it unchanged.
    bool lastWasLineEnd = true;
    // The single way for received bytes into the collector. A failed append stops the whole run
    // through fatal(), and the status also goes back to the source that delivered the bytes.
    const auto sink = [&](QByteArrayView bytes) -> Status {
        if (!bytes.isEmpty())
            lastWasLineEnd = bytes.back() == '\n' || bytes.back() == '\r';
        Status s = collector.append(bytes);
        if (!s)
            fatal(s.error());
        return s;
    };
    std::unique_ptr<download::TcpClientSource> client;
    std::unique_ptr<download::TcpServerSource> server;
    std::unique_ptr<download::Com> com;
    QTimer drain;
    QTimer reopen;
    int reopenWait = 1000;
    // The network sources take a function, while Com wants a ReceiveJournal; this adapter passes
    // its bytes to the same sink.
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
        // A port that cannot be opened at the start ends the command, so a wrong device name shows
        // at once. Only a line lost later is tried again.
        if (Status s = com->setPortOpen(true); !s) {
            collector.stopped();
            return c.fail(SerialFailure, s.error());
        }
        collector.log(QStringLiteral("Verbunden mit %1").arg(com->deviceName()));
        collector.connected(true);
        // An adapter pulled out (or the exchange switched off) is opened again with growing
        // waits, as a dropped connection is; a line it broke off is ended in the journal.
        reopen.setSingleShot(true);
        // Each failure doubles the wait up to one minute. After a loss the attempts follow after
        // 1, 2, 4, 8, 16, 32 and then 60 seconds, since 64 is cut to 60. A success sets the wait
        // back to 1 second and restarts the drain timer, which the loss had stopped.
        QObject::connect(&reopen, &QTimer::timeout, &reopen, [&] {
            if (Status s = com->setPortOpen(true); !s) {
                reopenWait = std::min(reopenWait * 2, 60000);
                collector.logError(QStringLiteral("%1; nächster Versuch in %2 s.")
                                       .arg(s.error())
                                       .arg(reopenWait / 1000));
                reopen.start(reopenWait);
                return;
            }
            reopenWait = 1000;
            collector.log(QStringLiteral("Wieder verbunden mit %1").arg(com->deviceName()));
            collector.connected(true);
            drain.start(200);
        });
        // Reads the port five times a second. The buffer is emptied before the errors are looked
        // at, and a journal error comes first because it ends the run, whereas a lost port only
        // leads to another attempt.
        QObject::connect(&drain, &QTimer::timeout, &drain, [&] {
            while (com->InBufferCount() > 0)
                com->Input();
            if (!com->journalError().isEmpty()) {
                fatal(com->journalError());
            } else if (!com->portLostError().isEmpty()) {
                collector.logError(QStringLiteral("%1 Nächster Versuch in %2 s.")
                                       .arg(com->portLostError())
                                       .arg(reopenWait / 1000));
                (void)com->setPortOpen(false);
                collector.connected(false);
                // Written only if the last byte was not a line end; otherwise the first line after
                // reconnecting would be joined to the fragment. If the sink fails, fatal() has
                // already ended the run and no new attempt is scheduled.
                if (!lastWasLineEnd)
                    if (!sink(QByteArrayView(download::kBrokenLine)))
                        return;
                // Only one of the two timers runs at a time: drain while the port is open, reopen
                // while it is lost.
                drain.stop();
                reopen.start(reopenWait);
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
        // The client waits and reconnects by itself; this only reports it. Dividing by 1000.0
        // keeps fractions, so 1500 ms is shown as 1.5 s.
        QObject::connect(client.get(), &download::TcpClientSource::dropped, client.get(),
                         [&](const QString& reason, int waitMs) {
                             collector.logError(
                                 QStringLiteral("Keine Verbindung mit %1 (%2); nächster Versuch "
                                                "in %3 s.")
                                     .arg(where, reason)
                                     .arg(waitMs / 1000.0));
                             collector.connected(false);
                         });
        // Unlike a dropped connection, this signal goes straight to fatal() and ends the run.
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
        // Only logged: a refused peer changes nothing about the connection state.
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
                // Several peers may be connected, so the loss of one counts as disconnected only
                // when none is left.
                collector.connected(server->connections() > 0);
            });
        QObject::connect(server.get(), &download::TcpServerSource::failed, server.get(), fatal);
        if (Status s = server->listen(); !s)
            return c.fail(BadArguments, s.error());
        collector.log(QStringLiteral("Hört auf %1").arg(where));
    }

    // Complete calls are taken over about every second, in one transaction each.
    QTimer batches;
    // The status is ignored here, so a failed batch does not end the collecting; the last batch
    // after the loop does check it. Batches run from the event loop, so a stop signal is handled
    // only after the batch in hand has returned.
    QObject::connect(&batches, &QTimer::timeout, &batches, [&] { (void)collector.batch(); });
    batches.start(1000);

    // Non-blocking at both ends: the handler must never wait in write(), and the reading loop
    // below must end once the pipe is empty. The pipe has to exist before the handlers are
    // installed.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return c.fail(DatabaseFailure,
                      QStringLiteral("Die Signale können nicht empfangen werden."));
    QSocketNotifier stopNotifier(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &stopNotifier, [&] {
        char byte;
        // Empties the pipe, so several signals in quick succession lead to one stop.
        while (::read(g_stopPipe[0], &byte, 1) > 0) {
        }
        loop.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    // Runs until a stop signal or fatal() quits it. Afterwards the default signal actions come
    // back, so a second SIGTERM during the closing work ends the process at once.
    loop.exec();

    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    // Timers and sources are stopped before the final batch, so that no new bytes arrive while it
    // runs. The port is closed while toSink still exists, because com keeps a pointer to it.
    drain.stop();
    reopen.stop();
    if (com)
        (void)com->setPortOpen(false);
    if (client)
        client->stop();
    if (server)
        server->close();
    batches.stop();
    // Only a requested stop gets a last batch. After a fatal error the code goes straight to the
    // report below.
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

// Every option of this command takes a value, and positional arguments are refused. A new option
// belongs in this list, and also in kSourceOptions if it describes the source; otherwise the saved
// source would still be applied beside it.
Command collectCommand()
{
    return Command{
        QStringLiteral("collect"),
        QStringLiteral("collect [--format NAME (--connect HOST:PORT | --listen ADRESSE:PORT "
                       "--allow ADRESSE[,…] | --port 1|2 | --device GERÄT)] [--db PFAD] "
                       "[--source KENNUNG]"),
        QStringLiteral(
            "sammelt die Verbindungen einer Anlage über das Netz, bis es beendet wird (SIGTERM):\n"
            "mit --connect verbindet es sich mit der Anlage (und nach einem Abbruch wieder, "
            "nach 1 s, 2 s, … bis 1 min),\n"
            "mit --listen wartet es auf dieser Adresse, bis sich die Anlage verbindet (nur von "
            "den Adressen unter --allow),\n"
            "mit --port oder --device liest es die serielle Leitung einer Anlage, die jede "
            "Verbindung gleich ausgibt.\n"
            "ohne sie gilt die im Fenster unter „Com-Port > Anlage…“ eingerichtete Anlage.\n"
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
