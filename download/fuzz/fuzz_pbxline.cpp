// Feeds arbitrary streams to the line reader, cut into 64-byte pieces as the download run
// cuts them, and checks what every item must look like whatever the bytes were.

#include "download/core/PbxLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvan;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The field at positions from..from+length-1 (counted from 1), decoded.
QString at(QByteArrayView line, int from, int length)
{
    return download::decodeWindows1252(line.sliced(from - 1, length));
}

QString trimmedFront(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return text.mid(i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView stream(reinterpret_cast<const char*>(data), qsizetype(size));
    for (qsizetype start = 0; start + download::kPbxLineLength <= stream.size();
         start += download::kPbxLineLength) {
        const QByteArrayView line = stream.sliced(start, download::kPbxLineLength);
        const store::CallTexts item = download::parsePbxLine(line);
        require(item[store::Datum] ==
                at(line, 2, 2) + u'.' + at(line, 5, 2) + u'.' + at(line, 8, 2));
        require(item[store::Uhrzeit] == at(line, 11, 5));
        require(item[store::Dauer] == at(line, 17, 8));
        require(item[store::Nst] == at(line, 27, 1));
        require(item[store::Rufnummer] == trimmedFront(at(line, 29, 20)));
        require(item[store::Einheiten] == trimmedFront(at(line, 50, 5)));
        require(item[store::Betrag] == trimmedFront(at(line, 56, 4) + u',' + at(line, 61, 2)));
        require(item[store::Betrag].endsWith(u',' + at(line, 61, 2)));
    }
    return 0;
}
