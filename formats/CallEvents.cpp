/*
 * Cuts a byte stream into lines and turns each line into an event that opens, advances or ends a
 * call. feed() hands whole lines to readLine() and keeps an unfinished rest in m_tail; readLine()
 * tracks the calls by id in m_open and puts ended calls, rejected lines and counts into m_out,
 * which take() hands over and empties. Open calls, tail and line count outlast take(), so feeding
 * and taking may alternate.
 */
#include "formats/CallEvents.h"

#include <QCryptographicHash>

#include <utility>

namespace orvan::formats {

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// "dd.mm.yy HH:MM:SS"
bool isStamp(QStringView text)
{
    // A 9 stands for any digit, the other characters for themselves. Only the shape is tested:
    // "99.99.99 99:99:99" itself passes.
    static constexpr char16_t kShape[] = u"99.99.99 99:99:99";
    if (text.size() != qsizetype(std::size(kShape) - 1))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (kShape[i] == u'9' ? !isDigit(text[i]) : text[i] != QChar(kShape[i]))
            return false;
    return true;
}

// Pads but never cuts: 5 gives "05", 100 stays "100", so hours above 99 keep all their digits.
QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

} // namespace

CallEventReader::CallEventReader(const Definition& def, qint64 firstOffset)
    : m_def(def), m_tailOffset(firstOffset), m_fed(firstOffset)
{
}

void CallEventReader::feed(QByteArrayView bytes)
{
    const qint64 base = m_fed;
    m_fed += bytes.size();
    qint64 start = 0;
    // A CR LF cut between two pieces is one line end.
    if (m_afterCr && !bytes.isEmpty() && bytes[0] == '\n')
        start = 1;
    m_afterCr = false;
    for (qint64 i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        if (m_tail.isEmpty()) {
            readLine(bytes.sliced(start, i - start), base + start);
        } else {
            m_tail.append(bytes.sliced(start, i - start));
            const QByteArray line = std::exchange(m_tail, QByteArray());
            readLine(line, m_tailOffset);
        }
        // CR LF, a lone CR and a lone LF each end one line. After a CR as the last byte of a piece
        // it is still open which of these it was, so the next piece has to tell.
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            else if (i + 1 == bytes.size())
                m_afterCr = true;
        }
        start = i + 1;
    }
    // The offset is set only when the tail begins, so a line spread over three pieces keeps the
    // offset of its first byte.
    if (start < bytes.size()) {
        if (m_tail.isEmpty())
            m_tailOffset = base + start;
        m_tail.append(bytes.sliced(start));
    }
}

ReadOutcome CallEventReader::take()
{
    ReadOutcome out = std::move(m_out);
    m_out = ReadOutcome{};
    return out;
}

int CallEventReader::running() const
{
    // Incoming calls are left out, as they never give a record; earliestOpen() does consider them.
    int n = 0;
    for (const auto& [id, open] : m_open)
        n += open.outgoing && !open.orphan ? 1 : 0;
    return n;
}

qint64 CallEventReader::earliestOpen() const
{
    qint64 first = -1;
    for (const auto& [id, open] : m_open)
        if (!open.orphan && (first < 0 || open.begin.offset < first))
            first = open.begin.offset;
    return first;
}

void CallEventReader::bad(const Event& e, const QString& reason)
{
    m_out.bad.push_back({e.line, e.offset, qint64(e.raw.size()), reason});
}

void CallEventReader::readLine(QByteArrayView raw, qint64 offset)
{
    // Blank and rejected lines are numbered too, so the numbers in messages match the stream. The
    // bytes are copied because an event kept in m_open outlives the piece it was fed in.
    Event e{raw.toByteArray(), ++m_line, offset};
    if (raw.trimmed().isEmpty()) {
        ++m_out.skippedLines;
        return;
    }
    if (raw.size() > kMaxEventLine) {
        bad(e,
            QStringLiteral("Zeile %1 ist länger als %2 Zeichen.").arg(e.line).arg(kMaxEventLine));
        return;
    }
    // Tested before decoding, because fromUtf8() would silently put replacement characters in
    // place of broken bytes.
    if (!raw.isValidUtf8()) {
        bad(e, QStringLiteral("Zeile %1 ist kein gültiger UTF-8-Text.").arg(e.line));
        return;
    }
    const QString text = QString::fromUtf8(raw);
    QString trimmed = text.trimmed();
    // A connection broken off right after an event's last separator left it whole.
    if (trimmed.endsWith(QStringLiteral(";\x18")))
        trimmed.chop(1);
    QStringList f = trimmed.split(u';');
    if (f.size() < 3 || !isStamp(f[0])) {
        bad(e, QStringLiteral("Zeile %1 ist kein Ereignis des Anrufmonitors.").arg(e.line));
        return;
    }
    // Every event ends with a separator: a line without it was cut short (its last value may
    // be cut too).
    if (!trimmed.endsWith(u';')) {
        bad(e, QStringLiteral("Zeile %1 ist unvollständig (ohne „;“ am Ende).").arg(e.line));
        return;
    }
    // Drops the empty piece after the last separator: a DISCONNECT line splits into five pieces
    // and leaves four fields.
    f.removeLast();
    const auto fields = [&](int n) {
        if (f.size() >= n)
            return true;
        bad(e, QStringLiteral("Zeile %1: das Ereignis „%2“ hat %3 Felder, erwartet %4.")
                   .arg(e.line)
                   .arg(f.value(1))
                   .arg(f.size())
                   .arg(n));
        return false;
    };
    const QString kind = f[1];
    if (kind == u"CALL" || kind == u"RING" || kind == u"CONNECT" || kind == u"DISCONNECT")
        m_sawEvent = true;
    const QString id = f[2].trimmed();
    if (kind == u"CALL" || kind == u"RING") {
        if (!fields(kind == u"CALL" ? 6 : 5))
            return;
        // The call still open under this id is reported at its own first line, then replaced
        // below. An orphan was already reported at its CONNECT.
        if (auto it = m_open.find(id); it != m_open.end() && !it->second.orphan)
            bad(it->second.begin,
                QStringLiteral("Zeile %1: die Verbindung %2 endet nicht, Zeile %3 beginnt eine "
                               "neue mit derselben Kennung.")
                    .arg(it->second.begin.line)
                    .arg(id)
                    .arg(e.line));
        Open o;
        o.outgoing = kind == u"CALL";
        o.begin = e;
        if (o.outgoing) {
            o.extension = f[3].trimmed();
            o.number = f[5].trimmed();
        }
        m_open[id] = std::move(o);
        return;
    }
    if (kind == u"CONNECT") {
        if (!fields(5))
            return;
        auto it = m_open.find(id);
        if (it == m_open.end()) {
            bad(e, QStringLiteral("Zeile %1: die Verbindung %2 beginnt vor dem Empfang (ihr "
                                  "Anfang fehlt); sie wird nicht gespeichert.")
                       .arg(e.line)
                       .arg(id));
            // Kept as an orphan so that the DISCONNECT still to come finds an entry and ends it
            // quietly instead of reporting the same call twice.
            Open o;
            o.orphan = true;
            o.begin = e;
            m_open[id] = std::move(o);
            return;
        }
        it->second.connected = true;
        it->second.connect = e;
        it->second.start = f[0];
        return;
    }
    if (kind == u"DISCONNECT") {
        if (!fields(4))
            return;
        bool ok = false;
        const qint64 seconds = f[3].trimmed().toLongLong(&ok);
        // The longest duration let through is 35999999 seconds, 9999:59:59. A bad value leaves
        // before m_open is touched, so the call stays open.
        if (!ok || seconds < 0 || seconds / 3600 > 9999) {
            bad(e, QStringLiteral("Zeile %1: „%2“ ist keine Dauer in Sekunden.")
                       .arg(e.line)
                       .arg(f[3]));
            return;
        }
        auto it = m_open.find(id);
        if (it == m_open.end()) {
            bad(e, QStringLiteral("Zeile %1: die Verbindung %2 endet, ihr Anfang fehlt; sie wird "
                                  "nicht gespeichert.")
                       .arg(e.line)
                       .arg(id));
            return;
        }
        const Open o = std::move(it->second);
        m_open.erase(it);
        if (o.orphan)
            return; // reported at its CONNECT
        // Asked before the test for a connection, so an incoming call nobody answered counts here
        // and not under unanswered.
        if (!o.outgoing) {
            ++m_out.notCharged;
            return;
        }
        if (!o.connected) {
            ++m_out.unanswered;
            return;
        }
        Record r;
        r.line = o.begin.line;
        r.offset = o.begin.offset;
        r.length = qint64(o.begin.raw.size());
        // Of "dd.mm.yy HH:MM:SS" the first eight characters are the date; five from index 9 are
        // "HH:MM", without the seconds.
        r.texts[store::Datum] = o.start.left(8);
        r.texts[store::Uhrzeit] = o.start.mid(9, 5);
        // 3725 seconds become "01:02:05".
        r.texts[store::Dauer] = twoDigits(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) +
                                u':' + twoDigits(seconds % 60);
        r.texts[store::Nst] = o.extension;
        r.texts[store::Rufnummer] = o.number;
        // The key depends only on the bytes of the three lines, without line ends, offset or line
        // number, so reading the same events again from another place gives the same key. The "\n"
        // between them keeps the borders of the lines part of the hash.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(o.begin.raw);
        hash.addData("\n");
        hash.addData(o.connect.raw);
        hash.addData("\n");
        hash.addData(e.raw);
        r.key = 'b' + hash.result();
        m_out.records.push_back(std::move(r));
        return;
    }
    bad(e, QStringLiteral("Zeile %1: das Ereignis „%2“ ist unbekannt.").arg(e.line).arg(kind));
}

} // namespace orvan::formats
