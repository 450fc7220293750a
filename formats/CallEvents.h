#pragma once

#include "formats/Definition.h"
#include "formats/RecordReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>

// The call monitor's events become calls. The monitor sends one line per event, fields
// separated by ";" and ended by one:
//
//   dd.mm.yy HH:MM:SS;CALL;id;extension;own number;called number;line;
//   dd.mm.yy HH:MM:SS;RING;id;caller;own number;line;
//   dd.mm.yy HH:MM:SS;CONNECT;id;extension;number;
//   dd.mm.yy HH:MM:SS;DISCONNECT;id;seconds;
//
// The id tells interleaved calls apart and is used again once its call has ended. An own call
// is CALL, CONNECT, DISCONNECT: it starts at the CONNECT and lasts the DISCONNECT's seconds, at
// the CALL's extension to the CALL's called number. A CALL that never connected and every
// incoming call are counted, never stored; a CONNECT or DISCONNECT of an id without its CALL or
// RING (the monitor was connected to during the call) is reported, never guessed.
namespace orvan::formats {

// Lines longer than this are no event: a peer sending them is not the call monitor.
inline constexpr qint64 kMaxEventLine = 512;

// Reads events fed in any pieces: the same bytes give the same calls however they are cut.
// Offsets and lines count from the first byte fed.
class CallEventReader
{
public:
    // firstOffset: where the first byte fed lies in the stream (reading again from there).
    explicit CallEventReader(const Definition& def, qint64 firstOffset = 0);

    // Reads the whole lines of bytes (after what was fed before); the rest waits for more.
    void feed(QByteArrayView bytes);
    // What the lines fed so far gave since the last take: the calls that ended (in the order
    // of their ends), the lines that are no event, the counts of calls not stored.
    ReadOutcome take();

    // Bytes after the last whole line.
    qint64 pending() const { return qint64(m_tail.size()); }
    // Calls begun whose end has not come yet.
    int running() const;
    // The first byte of the earliest call begun and not ended, -1 when none runs: reading again
    // from there knows every call still running. A call known only by its CONNECT does not count.
    qint64 earliestOpen() const;
    // The first byte after the last whole line fed.
    qint64 wholeEnd() const { return m_fed - pending(); }
    // Whether any line fed was an event of the call monitor.
    bool sawEvent() const { return m_sawEvent; }

private:
    struct Event
    {
        QByteArray raw;
        int line = 0;
        qint64 offset = 0;
    };
    struct Open
    {
        bool outgoing = false;
        bool connected = false;
        bool orphan = false; // known only by its CONNECT
        Event begin;
        Event connect;
        QString extension;
        QString number;
        QString start; // dd.mm.yy HH:MM:SS
    };

    void readLine(QByteArrayView raw, qint64 offset);
    void bad(const Event& e, const QString& reason);

    const Definition& m_def;
    QByteArray m_tail;
    qint64 m_tailOffset = 0; // of the tail's first byte
    qint64 m_fed = 0;
    int m_line = 0;
    bool m_afterCr = false;
    bool m_sawEvent = false;
    std::map<QString, Open> m_open;
    ReadOutcome m_out;
};

} // namespace orvan::formats
