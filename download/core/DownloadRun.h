#pragma once

#include "common/Result.h"

#include <QObject>
#include <QString>

namespace orvan::download {

class NewCallsModel;
class SerialLine;

// The download run: a state machine stepped by the 100 ms timer Delayer1. It opens the line,
// raises DTR, 1.5 s later RTS, reads one PBX line per tick while 64 characters are waiting,
// and ends when no line has come for 10 s (first line) or 1.5 s (further lines).
//
// The run does not own the timer: it says when Delayer1 goes on and off (Delayer1Changed),
// and whoever holds the timer calls Delayer1_Timer on each tick. Switching it on restarts the
// interval. Tests step ticks by calling Delayer1_Timer directly.
class DownloadRun : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;

    DownloadRun(SerialLine& com, NewCallsModel& lst_NeueVerb, QObject* parent = nullptr);

    // The start on the progress window's first paint: status "Status...", arm "Start".
    void start();
    // One tick of Delayer1.
    void Delayer1_Timer();

    void Verbinden();
    void Warten_auf_Antwort();
    void DatenLesen();
    void Verb_ende();

    const QString& DownloadState() const { return m_DownloadState; }
    qint16 TickCount() const { return m_TickCount; }
    qint16 TickLimit() const { return m_TickLimit; }
    bool Delayer1() const { return m_Delayer1; }
    const QString& Status() const { return m_status; }
    bool ended() const { return m_ended; }
    int linesRead() const { return m_linesRead; }

    // What went wrong, as one German message for the user; empty when the run went well.
    // A port that did not open, or one lost during the run, is always reported; a control
    // line that could not be set only when no line arrived (then it is the likely reason).
    QString failureMessage() const;

Q_SIGNALS:
    void Delayer1Changed(bool on);
    void statusChanged(const QString& text);
    // DatenLesen has appended a line; count lines are read so far.
    void lineRead(int count);
    // Verb_ende has run: the port is closed and the progress window is to unload.
    void finished();

private:
    void arm(qint16 limit, const QString& state);
    void setDelayer1(bool on);
    void setStatus(const QString& text);
    void noteControlLine(const orvan::Status& status);

    SerialLine& m_com;
    NewCallsModel& m_lst_NeueVerb;
    QString m_DownloadState;
    qint16 m_TickCount = 0;
    qint16 m_TickLimit = 0;
    bool m_Delayer1 = false;
    QString m_status;
    bool m_ended = false;
    int m_linesRead = 0;
    QString m_openError;
    QString m_lostError;
    QString m_controlLineError;
};

// A whole run without a window: a 100 ms timer in a local event loop, until Verb_ende.
// Returns the run's failure message (empty when it went well).
QString runDownload(SerialLine& com, NewCallsModel& lst_NeueVerb);

} // namespace orvan::download
