#include "download/core/PbxLine.h"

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

// Positions are counted from 1, as the line format gives them.
QString field(const QString& line, int position, int length)
{
    return line.mid(position - 1, length);
}

QString withoutLeadingBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return text.mid(i);
}

} // namespace

store::CallTexts parsePbxLine(QByteArrayView line)
{
    QString l = decodeWindows1252(line.first(std::min<qsizetype>(line.size(), kPbxLineLength)));
    if (l.size() < kPbxLineLength)
        l = l.leftJustified(kPbxLineLength, u' ');
    const QString d = field(l, 2, 8);
    store::CallTexts item;
    item[store::Datum] = d.left(2) + u'.' + d.mid(3, 2) + u'.' + d.right(2);
    item[store::Uhrzeit] = field(l, 11, 5);
    item[store::Dauer] = field(l, 17, 8);
    item[store::Nst] = field(l, 27, 1);
    item[store::Rufnummer] = withoutLeadingBlanks(field(l, 29, 20));
    item[store::Einheiten] = withoutLeadingBlanks(field(l, 50, 5));
    item[store::Betrag] = withoutLeadingBlanks(field(l, 56, 4) + u',' + field(l, 61, 2));
    return item;
}

} // namespace orvan::download
