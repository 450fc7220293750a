#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvan::common {

// The lines of one of the program's definition files (report and record-format definitions):
// UTF-8 text with an optional byte order mark, one "Schlüssel: Wert" a line; blank lines and
// lines that start with "#" are passed over.
class DefinitionLines
{
public:
    explicit DefinitionLines(const QByteArray& bytes);

    // Moves to the next line with a key and a value. False at the end, and at a line that is
    // not "Schlüssel: Wert" or not UTF-8: then error() says why and lineNumber() names it.
    bool next();

    // The line last read, counted from 1.
    int lineNumber() const { return m_number; }
    // All lines of the file, for faults of the whole definition.
    int lineCount() const { return int(m_lines.size()); }
    const QString& key() const { return m_key; }
    const QString& value() const { return m_value; }
    const QString& error() const { return m_error; }

private:
    QList<QByteArray> m_lines;
    int m_number = 0;
    QString m_key;
    QString m_value;
    QString m_error;
};

} // namespace orvan::common
