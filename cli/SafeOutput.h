#pragma once

#include <QIODevice>

#include <cstdio>

namespace orvan::cli {

// What the command line writes to its standard output and error: UTF-8 text in which every
// control character but tab, line feed and carriage return is shown as '?', so that texts
// from a database (a number with an escape sequence in it) cannot steer the terminal.
class SafeOutput : public QIODevice
{
public:
    explicit SafeOutput(std::FILE* stream);
    ~SafeOutput() override;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    std::FILE* m_stream;
    bool m_pendingC2 = false; // a 0xC2 lead byte at the end of the last write (a C1 control?)
};

// A CSV cell, quoted where needed; a text that a spreadsheet would take as a formula (it
// begins with '=', '+', '-', '@', a tab or a carriage return and is not a plain number) gets
// a leading apostrophe.
QString csvCell(const QString& text);

} // namespace orvan::cli
