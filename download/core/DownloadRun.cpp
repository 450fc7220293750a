/*
 * Downloads call lines over a serial port by counting timer ticks, with no call here waiting for
 * the device. Control runs from start() through Verbinden and Warten_auf_Antwort to DatenLesen,
 * which re-arms itself for each further line, and ends in Verb_ende. Each step arms the next by
 * setting the shared state name, tick limit and count, and Delayer1_Timer picks the action from
 * them. Errors met on the way are only stored; failureMessage() weighs them after the end.
 */
#include "download/core/DownloadRun.h"

#include "download/core/NewCallsModel.h"
#include "download/core/PbxLine.h"
#include "download/core/SerialLine.h"

#include <QEventLoop>
#include <QTimer>

namespace orvan::download {

namespace {
const QString kStart = QStringLiteral("Start");
const QString kInitCom = QStringLiteral("InitCom");
const QString kReadCom = QStringLiteral("ReadCom");
} // namespace

DownloadRun::DownloadRun(SerialLine& com, NewCallsModel& lst_NeueVerb, QObject* parent)
    : QObject(parent), m_com(com), m_lst_NeueVerb(lst_NeueVerb)
{
}

void DownloadRun::arm(qint16 limit, const QString& state)
{
    // State, limit and count are set before the timer goes on, because whoever handles
    // Delayer1Changed may read them. The count restarts at 0, so 15 means 1.5 s from now.
    m_TickLimit = limit;
    m_DownloadState = state;
    m_TickCount = 0;
    setDelayer1(true);
}

void DownloadRun::setDelayer1(bool on)
{
    // The signal goes out even when the value is unchanged, which lets arm() restart an interval
    // already running.
    m_Delayer1 = on;
    Q_EMIT Delayer1Changed(on);
}

void DownloadRun::setStatus(const QString& text)
{
    m_status = text;
    Q_EMIT statusChanged(text);
}

void DownloadRun::noteControlLine(const orvan::Status& status)
{
    // Keeps the first failure; a later one, such as RTS after DTR, does not replace it.
    if (!status && m_controlLineError.isEmpty())
        m_controlLineError = status.error();
}

void DownloadRun::start()
{
    setStatus(QStringLiteral("Status..."));
    // The port is not opened yet: that happens on the 15th tick, in Verbinden.
    arm(15, kStart);
}

void DownloadRun::Delayer1_Timer()
{
    // A tick that arrives after switching off or after the end must not count.
    if (!m_Delayer1 || m_ended)
        return;
    ++m_TickCount;
    if (m_DownloadState == kStart) {
        if (m_TickCount == m_TickLimit) {
            setDelayer1(false);
            Verbinden();
        }
    } else if (m_DownloadState == kInitCom) {
        // Loss is checked before the limit, so RTS is not raised on a port already reported lost.
        if (!m_com.portLostError().isEmpty()) {
            setDelayer1(false);
            Verb_ende();
        } else if (m_TickCount == m_TickLimit) {
            setDelayer1(false);
            Warten_auf_Antwort();
        }
    } else if (m_DownloadState == kReadCom) {
        // The timeout comes first: on the limit tick the run ends even if a line is waiting.
        if (m_TickCount == m_TickLimit) {
            setDelayer1(false);
            Verb_ende();
        } else if (m_com.InBufferCount() >= kPbxLineLength) {
            // The timer is off while the line is read; DatenLesen arms it again with a fresh
            // count.
            setDelayer1(false);
            setStatus(QStringLiteral("Laden der Verbindungsdaten"));
            DatenLesen();
        } else if (!m_com.portLostError().isEmpty()) {
            // Whole lines already received are still read above; then the run ends.
            setDelayer1(false);
            Verb_ende();
        }
    }
}

void DownloadRun::Verbinden()
{
    if (const orvan::Status opened = m_com.setPortOpen(true); !opened) {
        // Even a failed opening ends through Verb_ende, so finished() is emitted and a waiting
        // loop can quit.
        m_openError = opened.error();
        Verb_ende();
        return;
    }
    // A DTR failure is noted but does not stop the run.
    noteControlLine(m_com.setDTREnable(true));
    setStatus(QStringLiteral("Initialisieren der Verbindung"));
    arm(15, kInitCom);
}

void DownloadRun::Warten_auf_Antwort()
{
    setStatus(QStringLiteral("Warten auf Antwort..."));
    noteControlLine(m_com.setRTSEnable(true));
    arm(100, kReadCom);
}

void DownloadRun::DatenLesen()
{
    // Relies on the caller having seen at least kPbxLineLength characters waiting.
    m_lst_NeueVerb.appendLine(m_com.Input());
    ++m_linesRead;
    Q_EMIT lineRead(m_linesRead);
    arm(15, kReadCom);
}

void DownloadRun::Verb_ende()
{
    setStatus(QStringLiteral("Verbindung beenden..."));
    if (m_com.PortOpen()) {
        // RTS is lowered while the port is still open. A close error takes precedence over the
        // port's own loss report, which is read afterwards.
        noteControlLine(m_com.setRTSEnable(false));
        if (const orvan::Status closed = m_com.setPortOpen(false); !closed && m_lostError.isEmpty())
            m_lostError = closed.error();
    }
    if (m_lostError.isEmpty())
        m_lostError = m_com.portLostError();
    m_ended = true;
    Q_EMIT finished();
}

QString DownloadRun::failureMessage() const
{
    if (!m_openError.isEmpty())
        return m_openError;
    if (!m_lostError.isEmpty()) {
        // With no line read the user is told so; after 5 lines the text says that those 5 are
        // kept.
        if (m_linesRead == 0)
            return m_lostError + QStringLiteral("\nEs wurden keine Verbindungsdaten gelesen.");
        return m_lostError +
               QStringLiteral("\nDie bis dahin gelesenen Verbindungsdaten (%1) bleiben erhalten.")
                   .arg(m_linesRead);
    }
    if (!m_controlLineError.isEmpty() && m_linesRead == 0)
        return m_controlLineError +
               QStringLiteral("\nEs sind keine Verbindungsdaten angekommen. Ohne diese "
                              "Steuerleitung sendet die Anlage nicht: Bitte prüfen Sie die "
                              "Schnittstelle und das Kabel.");
    return {};
}

QString runDownload(SerialLine& com, NewCallsModel& lst_NeueVerb)
{
    DownloadRun run(com, lst_NeueVerb);
    QTimer Delayer1;
    Delayer1.setInterval(DownloadRun::kTickMs);
    QEventLoop loop;
    // The connections must exist before run.start(), which emits Delayer1Changed: without them the
    // timer would not start and the loop would wait forever.
    QObject::connect(&run, &DownloadRun::Delayer1Changed, &Delayer1,
                     [&Delayer1](bool on) { on ? Delayer1.start() : Delayer1.stop(); });
    QObject::connect(&Delayer1, &QTimer::timeout, &run, &DownloadRun::Delayer1_Timer);
    QObject::connect(&run, &DownloadRun::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    run.start();
    loop.exec();
    return run.failureMessage();
}

} // namespace orvan::download
