/*
 * Turns bytes into text: a file is tried as UTF-8 first and otherwise decoded byte by byte as
 * Windows-1252, which cannot fail.
 */
#include "common/TextEncoding.h"

namespace orvan::common {

namespace {

// 0x80..0x9F differ from Latin-1; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t fromWindows1252(char byte)
{
    // A plain char may be signed, so 0x80 could compare as -128 and miss the table; unsigned, it
    // picks entry 0, U+20AC.
    const auto b = static_cast<unsigned char>(byte);
    return b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : char16_t(b);
}

QString decodeWindows1252(QByteArrayView bytes)
{
    // One byte gives one character, so the loop fills every position.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(fromWindows1252(bytes[i]));
    return text;
}

QString decodeTextFile(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return decodeWindows1252(bytes);
}

} // namespace orvan::common
