#include "cli/SafeOutput.h"

#include "export/core/CallExport.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

namespace orvan::cli {

SafeOutput::SafeOutput(std::FILE* stream) : m_stream(stream)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

SafeOutput::~SafeOutput()
{
    if (m_pendingC2)
        std::fputc(0xC2, m_stream);
    std::fflush(m_stream);
}

qint64 SafeOutput::writeData(const char* data, qint64 length)
{
    std::string shown;
    shown.reserve(size_t(length) + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    qint64 i = 0;
    if (m_pendingC2) {
        m_pendingC2 = false;
        if (length > 0 && bytes[0] >= 0x80 && bytes[0] <= 0x9F) {
            shown += '?';
            i = 1;
        } else {
            shown += char(0xC2);
        }
    }
    // Runs of harmless bytes are copied whole: a million-line CSV passes through here.
    qint64 run = i;
    for (; i < length; ++i) {
        const unsigned char b = bytes[i];
        const bool control = (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
        if (!control && b != 0xC2)
            continue;
        shown.append(data + run, size_t(i - run));
        if (control) {
            shown += '?';
        } else if (i + 1 == length) {
            // U+0080..U+009F, the C1 controls, are 0xC2 0x80..0x9F in UTF-8.
            m_pendingC2 = true;
        } else if (bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F) {
            shown += '?';
            ++i;
        } else {
            shown += char(b);
        }
        run = i + 1;
    }
    shown.append(data + run, size_t(length - run));
    // A full disk or a closed pipe often shows only when the buffer is flushed.
    if ((!shown.empty() && std::fwrite(shown.data(), 1, shown.size(), m_stream) != shown.size()) ||
        std::fflush(m_stream) != 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    return length;
}

QString csvCell(const QString& text)
{
    return exporting::csvCell(text);
}

} // namespace orvan::cli
