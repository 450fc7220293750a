/*
 * Reads a TrueType file into memory, checks its table directory and the tables it needs, and works
 * out metrics, widths and a character-to-glyph map from them once. The raw bytes stay in the
 * object, because subset goes back to them to copy tables and outlines into a new font file.
 * Numbers are big-endian and go through small helpers that give 0 beyond the end of the data.
 * subset relies on what load has checked: at least one glyph, and a loca table with one entry more
 * than there are glyphs.
 */
#include "reports/core/TrueTypeFont.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace orvan::reports {

namespace {

std::uint32_t u16(const QByteArray& d, std::uint32_t at)
{
    if (qsizetype(at) + 2 > d.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
    return std::uint32_t(p[0]) << 8 | p[1];
}

// Narrowing to 16 bits first makes the top bit a sign: 0xFFFE becomes -2, not 65534.
std::int32_t s16(const QByteArray& d, std::uint32_t at)
{
    return std::int16_t(std::uint16_t(u16(d, at)));
}

std::uint32_t u32(const QByteArray& d, std::uint32_t at)
{
    return u16(d, at) << 16 | u16(d, at + 2);
}

void put16(QByteArray& d, std::uint32_t v)
{
    d.append(char(v >> 8 & 0xFF));
    d.append(char(v & 0xFF));
}

void put32(QByteArray& d, std::uint32_t v)
{
    put16(d, v >> 16);
    put16(d, v & 0xFFFF);
}

// Overwrites four bytes that must already exist; unlike put32 it does not make the array longer.
void set32(QByteArray& d, qsizetype at, std::uint32_t v)
{
    d[at] = char(v >> 24);
    d[at + 1] = char(v >> 16 & 0xFF);
    d[at + 2] = char(v >> 8 & 0xFF);
    d[at + 3] = char(v & 0xFF);
}

// Adds big-endian 32-bit words modulo 2^32. A short last word is filled up with zeros, so the sum
// is the same before and after padding: the bytes 00 00 00 01 02 give 1 + 0x02000000.
std::uint32_t checksum(const QByteArray& d, qsizetype from, qsizetype length)
{
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (qsizetype b = 0; b < 4; ++b)
            word = word << 8 | (i + b < length ? static_cast<unsigned char>(d[from + i + b]) : 0u);
        sum += word;
    }
    return sum;
}

// Multiplies before dividing to keep the precision: 1434 units of 2048 give 700. unitsPerEm must
// not be 0, which load checks before the first call.
int thousandths(int units, int unitsPerEm)
{
    return units * 1000 / unitsPerEm;
}

} // namespace

// Tags are four bytes without a terminator, hence memcmp. An absent table gives 0, which load uses
// to skip an optional one.
std::uint32_t TrueTypeFont::tableOffset(const char* tag) const
{
    for (const Table& t : m_tables)
        if (std::memcmp(t.tag, tag, 4) == 0)
            return t.offset;
    return 0;
}

std::uint32_t TrueTypeFont::tableLength(const char* tag) const
{
    for (const Table& t : m_tables)
        if (std::memcmp(t.tag, tag, 4) == 0)
            return t.length;
    return 0;
}

// The offset counts from the start of glyf. Short loca entries store half of it, so 150 stands for
// 300. An outline ends where the next one starts, so callers also ask for glyph + 1, up to the
// glyph count itself.
std::uint32_t TrueTypeFont::glyphOffset(std::uint32_t glyph) const
{
    const std::uint32_t loca = tableOffset("loca");
    return m_longLoca ? u32(m_data, loca + 4 * glyph) : 2 * u16(m_data, loca + 2 * glyph);
}

Result<TrueTypeFont> TrueTypeFont::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("die Schrift „%1“ kann nicht gelesen werden: %2")
                         .arg(path, file.errorString())};
    TrueTypeFont font;
    font.m_data = file.readAll();
    const QByteArray& d = font.m_data;
    const auto broken = [&] {
        return Error{QStringLiteral("die Schrift „%1“ ist beschädigt.").arg(path)};
    };
    // The directory starts at byte 12 with 16 bytes per table, so entry 2 is at 44. The checksum
    // at byte 4 of an entry is not read.
    const std::uint32_t tables = u16(d, 4);
    for (std::uint32_t i = 0; i < tables; ++i) {
        Table t;
        const std::uint32_t at = 12 + 16 * i;
        if (qsizetype(at) + 16 > d.size())
            return broken();
        std::memcpy(t.tag, d.constData() + at, 4);
        t.offset = u32(d, at + 8);
        t.length = u32(d, at + 12);
        // Added in 64 bits: in 32 bits a huge offset plus length could wrap round and pass the
        // test.
        if (qint64(t.offset) + t.length > d.size())
            return broken();
        font.m_tables.push_back(t);
    }
    for (const char* needed : {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cmap"})
        if (font.tableLength(needed) == 0)
            return broken();

    const std::uint32_t head = font.tableOffset("head");
    const int unitsPerEm = int(u16(d, head + 18));
    if (unitsPerEm == 0)
        return broken();
    for (int i = 0; i < 4; ++i)
        font.m_box[i] = thousandths(s16(d, head + 36 + 2 * std::uint32_t(i)), unitsPerEm);
    font.m_longLoca = s16(d, head + 50) != 0;
    font.m_glyphCount = int(u16(d, font.tableOffset("maxp") + 4));
    // One entry more than glyphs is needed, as the last glyph's end is an entry too: 100 glyphs
    // take 101 entries, 202 bytes short or 404 long.
    const std::uint32_t locaEntries = font.tableLength("loca") / (font.m_longLoca ? 4 : 2);
    if (font.m_glyphCount == 0 || locaEntries < std::uint32_t(font.m_glyphCount) + 1)
        return broken();

    const std::uint32_t hhea = font.tableOffset("hhea");
    font.m_ascent = thousandths(s16(d, hhea + 4), unitsPerEm);
    font.m_descent = thousandths(s16(d, hhea + 6), unitsPerEm);
    const std::uint32_t metrics = u16(d, hhea + 34);
    // With 0 metrics, metrics - 1 below would wrap to a huge index.
    if (metrics == 0 || metrics * 4 > font.tableLength("hmtx"))
        return broken();
    const std::uint32_t hmtx = font.tableOffset("hmtx");
    font.m_widths.resize(size_t(font.m_glyphCount));
    // Glyphs beyond the last full entry share its advance width: with 3 metrics, glyph 7 takes
    // entry 2.
    for (std::uint32_t g = 0; g < std::uint32_t(font.m_glyphCount); ++g)
        font.m_widths[g] =
            std::int16_t(thousandths(int(u16(d, hmtx + 4 * std::min(g, metrics - 1))), unitsPerEm));
    // A 16.16 fixed-point number, cut towards zero: -12.5 degrees is stored as -819200 and becomes
    // -12.
    if (const std::uint32_t post = font.tableOffset("post"); post != 0)
        font.m_italicAngle = std::int32_t(u32(d, post + 4)) / 65536;

    // The Unicode character map (format 4), spread into one glyph per character.
    const std::uint32_t cmap = font.tableOffset("cmap");
    std::uint32_t sub = 0;
    // If several subtables qualify, the last one wins.
    for (std::uint32_t i = 0; i < u16(d, cmap + 2); ++i) {
        const std::uint32_t platform = u16(d, cmap + 4 + 8 * i);
        const std::uint32_t encoding = u16(d, cmap + 6 + 8 * i);
        const std::uint32_t at = cmap + u32(d, cmap + 8 + 8 * i);
        if (u16(d, at) == 4 && ((platform == 3 && encoding == 1) || platform == 0))
            sub = at;
    }
    if (sub == 0)
        return broken();
    font.m_cmap.assign(0x10000, 0);
    // The segment count is stored doubled. Four parallel arrays follow, with a padding word after
    // the end codes: 3 segments put ends at 14, starts at 22, deltas at 28 and ranges at 34 from
    // sub.
    const std::uint32_t segments = u16(d, sub + 6) / 2;
    const std::uint32_t ends = sub + 14, starts = ends + 2 * segments + 2,
                        deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
    for (std::uint32_t s = 0; s < segments; ++s) {
        const std::uint32_t end = u16(d, ends + 2 * s), start = u16(d, starts + 2 * s);
        const std::uint32_t delta = u16(d, deltas + 2 * s), range = u16(d, ranges + 2 * s);
        for (std::uint32_t c = start; c <= end && c < 0xFFFF; ++c) {
            std::uint32_t g = 0;
            // Without a range the glyph is the character plus delta modulo 65536: 65 with delta
            // 65500 gives 29. Otherwise range is a byte distance counted from its own place in the
            // array to the glyph of the segment's first character; a 0 found there stays 0 without
            // delta.
            if (range == 0)
                g = (c + delta) & 0xFFFF;
            else if (const std::uint32_t at = ranges + 2 * s + range + 2 * (c - start);
                     (g = u16(d, at)) != 0)
                g = (g + delta) & 0xFFFF;
            // A glyph number the font does not have becomes 0, so mapped glyphs can index the
            // widths and loca.
            font.m_cmap[c] = std::uint16_t(g < std::uint32_t(font.m_glyphCount) ? g : 0);
        }
    }
    return font;
}

QByteArray TrueTypeFont::subset(std::vector<bool> used) const
{
    // The list is fitted to the glyph count. Glyph 0 stays because unmapped characters lead to it.
    used.resize(size_t(m_glyphCount), false);
    used[0] = true;
    const std::uint32_t glyf = tableOffset("glyf"), glyfLength = tableLength("glyf");
    // A composite glyph draws other glyphs: they come along.
    std::vector<std::uint32_t> pending;
    for (std::uint32_t g = 0; g < used.size(); ++g)
        if (used[g])
            pending.push_back(g);
    // A glyph is queued only when it is first marked, so nested parts are followed and composites
    // that name each other still come to an end.
    while (!pending.empty()) {
        const std::uint32_t g = pending.back();
        pending.pop_back();
        const std::uint32_t from = glyphOffset(g), to = glyphOffset(g + 1);
        // Only a negative contour count marks a composite; empty outlines and those beyond the
        // table are passed over.
        if (to <= from || to > glyfLength || s16(m_data, glyf + from) >= 0)
            continue;
        std::uint32_t at = glyf + from + 10, flags = 0;
        do {
            flags = u16(m_data, at);
            const std::uint32_t part = u16(m_data, at + 2);
            if (part < used.size() && !used[part]) {
                used[part] = true;
                pending.push_back(part);
            }
            // A part's record is flags and glyph (4 bytes), two offsets as words or bytes, then an
            // optional scale of 2, 4 or 8 bytes. Flags 0x29 give 4 + 4 + 2 = 10, and bit 0x20 says
            // another part follows.
            at += 4 + (flags & 1 ? 4 : 2) +
                  (flags & 8      ? 2
                   : flags & 0x40 ? 4
                   : flags & 0x80 ? 8
                                  : 0);
        } while (flags & 0x20 && at < glyf + to);
    }

    QByteArray glyphs, loca;
    for (std::uint32_t g = 0; g < used.size(); ++g) {
        // Written before the outline is added, so an unused glyph starts where the next one does
        // and is empty: outlines of 10, none and 6 bytes give 0, 12, 12, 20.
        put32(loca, std::uint32_t(glyphs.size()));
        const std::uint32_t from = glyphOffset(g), to = glyphOffset(g + 1);
        if (used[g] && to > from && to <= glyfLength) {
            glyphs.append(m_data.constData() + glyf + from, qsizetype(to - from));
            while (glyphs.size() % 4)
                glyphs.append('\0');
        }
    }
    put32(loca, std::uint32_t(glyphs.size()));

    struct Out
    {
        const char* tag;
        QByteArray bytes;
    };
    const auto copy = [&](const char* tag) {
        return m_data.mid(qsizetype(tableOffset(tag)), qsizetype(tableLength(tag)));
    };
    std::vector<Out> out;
    // In ascending order of tags, as the table directory requires. Optional tables the font lacks
    // come out empty and are dropped below.
    for (const char* tag :
         {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"}) {
        QByteArray bytes = std::strcmp(tag, "glyf") == 0   ? glyphs
                           : std::strcmp(tag, "loca") == 0 ? loca
                                                           : copy(tag);
        // The rebuilt loca has 4-byte entries whatever the source had, so head must say so.
        if (std::strcmp(tag, "head") == 0 && bytes.size() >= 54) {
            set32(bytes, 8, 0); // the whole file's checksum, set below
            bytes[50] = 0;      // long offsets in loca
            bytes[51] = 1;
        }
        if (!bytes.isEmpty())
            out.push_back({tag, bytes});
    }

    QByteArray file;
    const std::uint32_t n = std::uint32_t(out.size());
    std::uint32_t power = 1, log2 = 0;
    // Finds the largest power of two not above n for the header's search fields: 9 tables give 8
    // and 3, written as 128, 3 and 16.
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    put32(file, 0x00010000);
    put16(file, n);
    put16(file, power * 16);
    put16(file, log2);
    put16(file, n * 16 - power * 16);
    std::uint32_t at = 12 + 16 * n;
    qsizetype headAt = -1;
    for (const Out& t : out) {
        file.append(t.tag, 4);
        put32(file, checksum(t.bytes, 0, t.bytes.size()));
        put32(file, at);
        put32(file, std::uint32_t(t.bytes.size()));
        if (std::strcmp(t.tag, "head") == 0)
            headAt = at;
        // The directory holds the true length, but the next offset counts the padding: a head of
        // 54 bytes takes 56. This must agree with the padding in the loop below.
        at += std::uint32_t((t.bytes.size() + 3) / 4 * 4);
    }
    for (const Out& t : out) {
        file.append(t.bytes);
        while (file.size() % 4)
            file.append('\0');
    }
    // Has to come last, as it sums the finished file while the field still holds 0. With the
    // difference stored, the whole file sums to the constant.
    if (headAt >= 0)
        set32(file, headAt + 8, 0xB1B0AFBAu - checksum(file, 0, file.size()));
    return file;
}

} // namespace orvan::reports
