/*
 * Puts a time stamp before each line written to the device and passes the text on to the target
 * stream. m_lineStart outlives a single write, so a line that arrives in pieces gets one stamp,
 * taken when its first piece comes.
 */
#include "cli/LogLines.h"

namespace orvan::cli {

LogLines::LogLines(QTextStream& target, std::function<QDateTime()> clock)
    : m_target(target), m_clock(std::move(clock))
{
    // Unbuffered, so a write reaches writeData at once and the stamp is not late.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 LogLines::writeData(const char* data, qint64 length)
{
    // Decoded with state kept, so that a character cut between two writes stays whole.
    const QString text = m_decoder.decode(QByteArrayView(data, length));
    QString out;
    // One stamp is 20 characters long, enough room for the usual single line.
    out.reserve(text.size() + 20);
    qsizetype from = 0;
    while (from < text.size()) {
        if (m_lineStart) {
            const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
            out += now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
            m_lineStart = false;
        }
        const qsizetype end = text.indexOf(u'\n', from);
        if (end < 0) {
            out += QStringView(text).sliced(from);
            break;
        }
        out += QStringView(text).sliced(from, end + 1 - from);
        m_lineStart = true;
        from = end + 1;
    }
    m_target << out;
    m_target.flush();
    return length;
}

} // namespace orvan::cli
