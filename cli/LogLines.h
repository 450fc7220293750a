#pragma once

#include <QDateTime>
#include <QIODevice>
#include <QStringDecoder>
#include <QTextStream>

#include <functional>

namespace orvan::cli {

// The output of a job (a download, a collector, a journal import, a file read): every line
// begins with date and time ("2027-01-03 14:02:11 "), so that a log read days later says when
// each thing happened. Written through to target as it comes.
class LogLines : public QIODevice
{
public:
    explicit LogLines(QTextStream& target, std::function<QDateTime()> clock = {});

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    QTextStream& m_target;
    std::function<QDateTime()> m_clock;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    bool m_lineStart = true;
};

} // namespace orvan::cli
