/*
 * Splits a definition file into raw lines at once and decodes them one at a time as next() is
 * called. A fault sticks: once m_error is set, further calls return false and the line number
 * stays at the faulty line.
 */
#include "common/DefinitionLines.h"

#include <QStringDecoder>

namespace orvan::common {

DefinitionLines::DefinitionLines(const QByteArray& bytes) : m_lines(bytes.split('\n'))
{
    // A closing line feed leaves an empty last piece; without it "a: 1\nb: 2\n" counts as 2 lines,
    // not 3.
    if (m_lines.size() > 1 && m_lines.back().isEmpty())
        m_lines.removeLast();
}

bool DefinitionLines::next()
{
    while (m_error.isEmpty() && m_number < m_lines.size()) {
        const QByteArray& raw = m_lines[m_number++];
        QStringDecoder decode(QStringDecoder::Utf8);
        QString line = decode(raw);
        if (decode.hasError()) {
            m_error = QStringLiteral("Die Zeile ist kein UTF-8-Text.");
            return false;
        }
        if (m_number == 1 && line.startsWith(QChar(0xfeff)))
            line.remove(0, 1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype colon = line.indexOf(u':');
        // Position 0 would mean an empty key. Only the first colon divides, so "a: b: c" has the
        // value "b: c"; an empty value is accepted.
        if (colon <= 0) {
            m_error = QStringLiteral("Erwartet wird „Schlüssel: Wert“.");
            return false;
        }
        m_key = line.left(colon).trimmed();
        m_value = line.mid(colon + 1).trimmed();
        return true;
    }
    return false;
}

} // namespace orvan::common
