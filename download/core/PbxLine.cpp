#include "download/core/PbxLine.h"

#include <algorithm>
#include <cstring>

namespace orvan::download {

QString decodeWindows1252(QByteArrayView bytes)
{
    // 0x80..0x9F differ from Latin-1; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    }
    return text;
}

namespace {

// The bytes from position (counted from 1, as the line format gives them) on, without leading
// blanks when asked.
QString field(const char* line, int position, int length, bool trimLeft = false)
{
    QByteArrayView bytes(line + position - 1, length);
    while (trimLeft && !bytes.isEmpty() && bytes.front() == ' ')
        bytes = bytes.sliced(1);
    return decodeWindows1252(bytes);
}

} // namespace

store::CallTexts parsePbxLine(QByteArrayView line)
{
    // A shorter line is read as if padded with blanks.
    char l[kPbxLineLength];
    const qsizetype size = std::min<qsizetype>(line.size(), kPbxLineLength);
    if (size > 0)
        std::memcpy(l, line.data(), size_t(size));
    std::memset(l + size, ' ', size_t(kPbxLineLength - size));
    // Day, month and year at 2, 5 and 8, whatever stands between them.
    const char date[8] = {l[1], l[2], '.', l[4], l[5], '.', l[7], l[8]};
    // The whole part and the cents at 56 and 61 with a comma between.
    const char amount[7] = {l[55], l[56], l[57], l[58], ',', l[60], l[61]};
    store::CallTexts item;
    item[store::Datum] = field(date, 1, 8);
    item[store::Uhrzeit] = field(l, 11, 5);
    item[store::Dauer] = field(l, 17, 8);
    item[store::Nst] = field(l, 27, 1);
    item[store::Rufnummer] = field(l, 29, 20, true);
    item[store::Einheiten] = field(l, 50, 5, true);
    item[store::Betrag] = field(amount, 1, 7, true);
    return item;
}

} // namespace orvan::download
