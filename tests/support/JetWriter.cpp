#include "tests/support/JetWriter.h"

#include <QFile>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace orvan::test {

namespace {

using Page = std::vector<unsigned char>;

// What differs between the two formats.
struct Format
{
    bool jet4 = false;
    int pageSize = kJetPageSize;
    int rowCountOffset = 8; // data pages: the row count, then the row offsets
    bool compressTexts = true;

    int countSize() const { return jet4 ? 2 : 1; } // column count, offsets in a row
    Page page() const { return Page(size_t(pageSize), 0); }
};

Format formatOf(const JetWriteOptions& options)
{
    Format f;
    if (options.version == 4) {
        f.jet4 = true;
        f.pageSize = 4096;
        f.rowCountOffset = 12;
    }
    f.compressTexts = options.compressTexts;
    return f;
}

void put16(unsigned char* p, unsigned v)
{
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
}
void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xff;
}

void rc4(std::uint32_t key, unsigned char* data, int length)
{
    unsigned char s[256];
    unsigned char k[4];
    put32(k, key);
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + s[i] + k[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    unsigned x = 0;
    j = 0;
    for (int n = 0; n < length; ++n) {
        x = (x + 1) & 0xff;
        j = (j + s[x]) & 0xff;
        std::swap(s[x], s[j]);
        data[n] ^= s[(s[x] + s[j]) & 0xff];
    }
}

QByteArray cp1252(const QString& text)
{
    static thread_local QStringEncoder encoder("windows-1252");
    encoder.resetState();
    return encoder.encode(text);
}

QByteArray utf16(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// Jet 4's compressed form: the mark FF FE, then characters of one byte, a zero byte switching
// to and from characters of two.
QByteArray compressed(const QString& text)
{
    QByteArray bytes("\xff\xfe", 2);
    bool single = true;
    for (QChar c : text) {
        const bool fits = c.unicode() > 0 && c.unicode() < 0x100;
        if (fits != single) {
            bytes += '\0';
            single = fits;
        }
        if (single) {
            bytes += char(c.unicode());
        } else {
            bytes += char(c.unicode() & 0xff);
            bytes += char(c.unicode() >> 8);
        }
    }
    return bytes;
}

QByteArray textBytes(const Format& f, const QString& text)
{
    if (!f.jet4)
        return cp1252(text);
    // As the engine does it: compressed only where that is shorter.
    const QByteArray plain = utf16(text);
    if (!f.compressTexts)
        return plain;
    const QByteArray packed = compressed(text);
    return packed.size() < plain.size() ? packed : plain;
}

int fixedSize(int type)
{
    switch (type) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
    case 8:
        return 8;
    default:
        return 0;
    }
}

struct Layout
{
    std::vector<int> fixedOffset; // per column, fixed columns
    std::vector<int> varIndex;    // per column, variable columns
    int fixedBytes = 0;
    int varCount = 0;
};

Layout layoutOf(const JetTableSpec& table)
{
    Layout l;
    for (const JetColumnSpec& c : table.columns) {
        const int size = fixedSize(c.type);
        l.fixedOffset.push_back(size ? l.fixedBytes : 0);
        l.varIndex.push_back(size ? 0 : l.varCount);
        if (size)
            l.fixedBytes += size;
        else
            ++l.varCount;
    }
    return l;
}

// One row as the Jet 3 format lays it out: column count, fixed columns, variable columns, end
// offset, variable column offsets (last first), their count, the mask of non-null columns.
QByteArray packRow(const Format& f, const JetTableSpec& table, const Layout& l,
                   const std::vector<JetCell>& cells)
{
    const int n = int(table.columns.size());
    const int head = f.countSize();
    QByteArray row(head + l.fixedBytes, '\0');
    row[0] = char(n & 0xff);
    if (f.jet4)
        row[1] = char(n >> 8);
    const auto number = [&](int v) {
        QByteArray b(1, char(v & 0xff));
        if (f.jet4)
            b += char((v >> 8) & 0xff);
        return b;
    };
    QByteArray mask((n + 7) / 8, '\0');
    std::vector<int> varOffsets(size_t(l.varCount), 0);
    QByteArray varData;
    for (int i = 0; i < n; ++i) {
        const JetColumnSpec& c = table.columns[size_t(i)];
        const JetCell& cell = i < int(cells.size()) ? cells[size_t(i)] : JetCell{};
        const bool null = std::holds_alternative<std::monostate>(cell);
        if (!null)
            mask[i / 8] = char(mask[i / 8] | (1 << (i % 8)));
        const int size = fixedSize(c.type);
        if (size) {
            unsigned char bytes[8] = {};
            if (const auto* v = std::get_if<std::int64_t>(&cell)) {
                for (int b = 0; b < 8; ++b)
                    bytes[b] = (std::uint64_t(*v) >> (8 * b)) & 0xff;
            } else if (const auto* d = std::get_if<double>(&cell)) {
                std::uint64_t raw;
                std::memcpy(&raw, d, 8);
                for (int b = 0; b < 8; ++b)
                    bytes[b] = (raw >> (8 * b)) & 0xff;
            }
            std::memcpy(row.data() + head + l.fixedOffset[size_t(i)], bytes, size_t(size));
        } else {
            varOffsets[size_t(l.varIndex[size_t(i)])] = head + l.fixedBytes + int(varData.size());
            if (const auto* t = std::get_if<QString>(&cell))
                varData += textBytes(f, *t);
        }
    }
    row += varData;
    if (l.varCount > 0) {
        row += number(int(row.size())); // end of the variable data
        for (int v = l.varCount - 1; v >= 0; --v)
            row += number(varOffsets[size_t(v)]);
        row += number(l.varCount);
    }
    row += mask;
    // Longer Jet 3 rows need the jump table, which these fixtures never do.
    if (!f.jet4 && row.size() >= 256)
        throw std::runtime_error("row too long for a fixture");
    return row;
}

// Data pages of a table (page type 1), rows from the end of each page, each page handed on as
// soon as it is full.
class DataPages
{
public:
    using Sink = std::function<bool(Page&)>;
    DataPages(const Format& f, int owner, Sink sink)
        : m_f(f), m_owner(owner), m_sink(std::move(sink))
    {
        start();
    }

    // False when the row does not fit into a page of its own, or the page cannot be written.
    bool add(const QByteArray& row)
    {
        if (!fits(row) && (m_count == 0 || !handOn() || !fits(row)))
            return false;
        m_end -= int(row.size());
        std::memcpy(&m_page[size_t(m_end)], row.constData(), size_t(row.size()));
        put16(&m_page[size_t(first() + 2 * m_count)], unsigned(m_end));
        ++m_count;
        return true;
    }
    // Hands on the last page; a table without rows still has one.
    bool finish() { return m_count > 0 || m_pages == 0 ? handOn() : true; }
    int pageCount() const { return m_pages; }

private:
    int first() const { return m_f.rowCountOffset + 2; } // the first row offset
    bool fits(const QByteArray& row) const
    {
        return m_count < 255 && m_end - int(row.size()) >= first() + 2 * (m_count + 1);
    }
    void start()
    {
        m_page = m_f.page();
        m_page[0] = 0x01;
        m_page[1] = 0x01;
        put32(&m_page[4], std::uint32_t(m_owner));
        m_end = m_f.pageSize;
        m_count = 0;
    }
    bool handOn()
    {
        put16(&m_page[size_t(m_f.rowCountOffset)], unsigned(m_count));
        put16(&m_page[2], unsigned(m_end - (first() + 2 * m_count)));
        ++m_pages;
        const bool written = m_sink(m_page);
        start();
        return written;
    }

    const Format& m_f;
    int m_owner;
    Sink m_sink;
    Page m_page;
    int m_end = 0;
    int m_count = 0;
    int m_pages = 0;
};

// The pages of a few rows, kept.
std::vector<Page> dataPages(const Format& f, int owner, const std::vector<QByteArray>& rows)
{
    std::vector<Page> pages;
    DataPages data(f, owner, [&](Page& page) {
        pages.push_back(page);
        return true;
    });
    for (const QByteArray& row : rows)
        if (!data.add(row))
            return {};
    data.finish();
    return pages;
}

// The table definition page. Jet 4 moves the counts back by 20 bytes, widens each column's
// entry from 18 to 25 bytes and keeps names in UTF-16 with a length of two bytes.
Page tableDefinition(const Format& f, const JetTableSpec& table, std::int64_t rowCount, bool system,
                     std::uint32_t usedMap, std::uint32_t freeMap)
{
    const Layout l = layoutOf(table);
    Page page = f.page();
    page[0] = 0x02;
    page[1] = 0x01;
    if (!f.jet4) {
        page[2] = 'V';
        page[3] = 'C';
    }
    const int shift = f.jet4 ? 20 : 0;
    put32(&page[size_t(f.jet4 ? 16 : 12)], std::uint32_t(rowCount));
    page[size_t(20 + shift)] = system ? 0x53 : 0x4e;
    const unsigned n = unsigned(table.columns.size());
    put16(&page[size_t(21 + shift)], n);
    put16(&page[size_t(23 + shift)], unsigned(l.varCount));
    put16(&page[size_t(25 + shift)], n);
    put32(&page[size_t(35 + shift)], usedMap);
    put32(&page[size_t(39 + shift)], freeMap);
    int pos = 43 + shift; // no indexes
    for (unsigned i = 0; i < n; ++i) {
        const JetColumnSpec& c = table.columns[i];
        unsigned char* col = &page[size_t(pos)];
        const int size = fixedSize(c.type);
        const int at = f.jet4 ? 4 : 0; // Jet 4 has four more bytes after the type
        col[0] = static_cast<unsigned char>(c.type);
        put16(col + 1 + at, i);
        put16(col + 3 + at, size ? 0 : unsigned(l.varIndex[i]));
        put16(col + 5 + at, i);
        if (c.type == 10) {
            put16(col + (f.jet4 ? 11 : 9), 0x0409);
            if (!f.jet4)
                put16(col + 11, 1252);
        }
        col[f.jet4 ? 15 : 13] = size ? 0x03 : 0x02;
        if (f.jet4 && c.type == 10 && f.compressTexts)
            col[16] = 0x01;
        put16(col + (f.jet4 ? 21 : 14), unsigned(l.fixedOffset[i]));
        // Jet 4 gives a text's size in bytes.
        put16(col + (f.jet4 ? 23 : 16),
              unsigned(size ? size : (f.jet4 && c.type == 10 ? 2 * c.size : c.size)));
        pos += f.jet4 ? 25 : 18;
    }
    for (const JetColumnSpec& c : table.columns) {
        const QByteArray name = f.jet4 ? utf16(c.name) : cp1252(c.name);
        page[size_t(pos++)] = static_cast<unsigned char>(name.size());
        if (f.jet4)
            page[size_t(pos++)] = static_cast<unsigned char>(name.size() >> 8);
        std::memcpy(&page[size_t(pos)], name.constData(), size_t(name.size()));
        pos += int(name.size());
    }
    put16(&page[size_t(pos)], 0xffff);
    pos += 2;
    put32(&page[8], std::uint32_t(pos - 8));
    return page;
}

// A usage map of type 0: the first page it covers, then one bit per page up to lastPage; the
// pages from usedFrom to usedTo are marked.
QByteArray usageMap(int firstPage, int usedFrom, int usedTo, int lastPage)
{
    QByteArray map(5 + (lastPage - firstPage) / 8 + 1, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(map.data());
    put32(p + 1, std::uint32_t(firstPage));
    for (int page = usedFrom; page <= usedTo; ++page)
        p[5 + (page - firstPage) / 8] |= static_cast<unsigned char>(1 << ((page - firstPage) % 8));
    return map;
}

// The pages a bitmap page of a usage map of type 1 covers: its bytes after the first four.
int bitmapSpan(const Format& f)
{
    return (f.pageSize - 4) * 8;
}

// A usage map of type 1 for the pages from usedFrom to usedTo: the numbers of its bitmap pages,
// the n-th covering the pages from n * bitmapSpan on; 0 where no page is used. The bitmap
// pages get the numbers from firstBitmap on.
QByteArray referenceMap(const Format& f, int usedFrom, int usedTo, int firstBitmap)
{
    const int span = bitmapSpan(f);
    QByteArray map(1 + 4 * (usedTo / span + 1), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(map.data());
    p[0] = 0x01;
    for (int n = usedFrom / span; n <= usedTo / span; ++n)
        put32(p + 1 + 4 * n, std::uint32_t(firstBitmap + n - usedFrom / span));
    return map;
}

// The bitmap pages (page type 5) of referenceMap, in order.
std::vector<Page> bitmapPages(const Format& f, int usedFrom, int usedTo)
{
    const int span = bitmapSpan(f);
    std::vector<Page> pages;
    for (int n = usedFrom / span; n <= usedTo / span; ++n) {
        Page page = f.page();
        page[0] = 0x05;
        page[1] = 0x01;
        for (int at = std::max(usedFrom, n * span); at <= std::min(usedTo, n * span + span - 1);
             ++at) {
            const int bit = at - n * span;
            page[size_t(4 + bit / 8)] |= static_cast<unsigned char>(1 << (bit % 8));
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

JetTableSpec catalogSpec()
{
    return {QStringLiteral("MSysObjects"),
            {{QStringLiteral("Id"), 4, 0},
             {QStringLiteral("ParentId"), 4, 0},
             {QStringLiteral("Name"), 10, 255},
             {QStringLiteral("Type"), 3, 0},
             {QStringLiteral("Flags"), 4, 0},
             {QStringLiteral("LvProp"), 11, 0}},
            {}};
}

} // namespace

bool writeJet(const QString& path, const std::vector<JetTableSpec>& tables,
              const JetWriteOptions& options, JetLayout* layoutOut)
{
    const Format f = formatOf(options);
    constexpr int kMapPage = 1;
    constexpr int kCatalogPage = 2;
    constexpr int kCatalogDataPage = 3;

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Every page but the header is encrypted with the key and its number.
    const auto writePage = [&](int number, Page& page) {
        if (options.encryptionKey && number > 0)
            rc4(options.encryptionKey ^ std::uint32_t(number), page.data(), f.pageSize);
        return file.seek(qint64(number) * f.pageSize) &&
               file.write(reinterpret_cast<const char*>(page.data()), f.pageSize) == f.pageSize;
    };

    // Each table: its definition page, then its data pages, written as they fill.
    struct Placed
    {
        int tdef = 0;
        int lastData = 0;
        std::int64_t rows = 0;
    };
    std::vector<Placed> placed;
    int nextPage = kCatalogDataPage + 1;
    for (const JetTableSpec& table : tables) {
        Placed at{nextPage, nextPage, 0};
        int page = nextPage + 1;
        DataPages data(f, at.tdef, [&](Page& p) { return writePage(page++, p); });
        const Layout l = layoutOf(table);
        const auto add = [&](const std::vector<JetCell>& cells) {
            ++at.rows;
            return data.add(packRow(f, table, l, cells));
        };
        try {
            for (const auto& cells : table.rows)
                if (!add(cells))
                    return false;
            std::vector<JetCell> cells;
            for (std::int64_t i = 0; i < table.generatedRows; ++i) {
                cells.clear();
                table.generate(i, cells);
                if (!add(cells))
                    return false;
            }
        } catch (const std::runtime_error&) {
            return false;
        }
        if (!data.finish())
            return false;
        at.lastData = page - 1;
        placed.push_back(at);
        nextPage = page;
    }

    JetTableSpec catalog = catalogSpec();
    catalog.rows.push_back({std::int64_t(kCatalogPage), std::int64_t(0x0F000001),
                            QStringLiteral("MSysObjects"), std::int64_t(1),
                            std::int64_t(std::int32_t(0x80000002)), JetCell{}});
    for (size_t t = 0; t < tables.size(); ++t)
        catalog.rows.push_back({std::int64_t(placed[t].tdef), std::int64_t(0x0F000001),
                                tables[t].name, std::int64_t(1), std::int64_t(0), JetCell{}});
    std::vector<QByteArray> catalogRows;
    const Layout catalogLayout = layoutOf(catalog);
    for (const auto& cells : catalog.rows)
        catalogRows.push_back(packRow(f, catalog, catalogLayout, cells));
    std::vector<Page> catalogData = dataPages(f, kCatalogPage, catalogRows);
    if (catalogData.size() != 1)
        return false;

    // The maps of every table as rows of one page: used pages, then pages with free space. A
    // map of one bit per page stays within an eighth of the page; beyond that the map names
    // bitmap pages, which follow the last table.
    std::vector<QByteArray> mapRows;
    const auto addMaps = [&](int tdef, int first,
                             int last) -> std::pair<std::uint32_t, std::uint32_t> {
        if ((last - tdef) / 8 + 6 <= f.pageSize / 8) {
            mapRows.push_back(usageMap(tdef, first, last, last));
            mapRows.push_back(usageMap(tdef, 0, -1, last));
        } else {
            mapRows.push_back(referenceMap(f, first, last, nextPage));
            mapRows.push_back(usageMap(tdef, 0, -1, tdef));
            for (Page& bitmap : bitmapPages(f, first, last))
                if (!writePage(nextPage++, bitmap))
                    return {0, 0};
        }
        const auto row = std::uint32_t(mapRows.size() - 2);
        return {std::uint32_t(kMapPage) << 8 | row, std::uint32_t(kMapPage) << 8 | (row + 1)};
    };
    auto [catUsed, catFree] = addMaps(kCatalogPage, kCatalogDataPage, kCatalogDataPage);
    Page catalogDefinition =
        tableDefinition(f, catalog, std::int64_t(catalog.rows.size()), true, catUsed, catFree);
    if (!writePage(kCatalogPage, catalogDefinition) || !writePage(kCatalogDataPage, catalogData[0]))
        return false;
    for (size_t t = 0; t < tables.size(); ++t) {
        auto [used, freeMap] = addMaps(placed[t].tdef, placed[t].tdef + 1, placed[t].lastData);
        if (!used)
            return false;
        Page definition = tableDefinition(f, tables[t], placed[t].rows, false, used, freeMap);
        if (!writePage(placed[t].tdef, definition))
            return false;
    }
    std::vector<Page> mapPage = dataPages(f, 0, mapRows);
    if (mapPage.size() != 1 || !writePage(kMapPage, mapPage[0]))
        return false;

    // The header page: format, code page, key and password, partly hidden under RC4.
    Page header = f.page();
    header[1] = 0x01;
    std::memcpy(&header[4], "Standard Jet DB", 15);
    header[0x14] = f.jet4 ? 1 : 0;
    put16(&header[0x3a], 0x0409);
    put16(&header[0x3c], 1252);
    put32(&header[0x3e], options.encryptionKey);
    std::memcpy(&header[0x42], options.password.constData(),
                size_t(std::min<qsizetype>(options.password.size(), 20)));
    rc4(0x6b39dac7, &header[0x18], f.jet4 ? 128 : 126);
    if (!writePage(0, header))
        return false;
    if (layoutOut) {
        layoutOut->tablePages.clear();
        for (const Placed& p : placed)
            layoutOut->tablePages.push_back(p.tdef);
        layoutOut->pageCount = nextPage;
    }
    return file.flush();
}

bool writeJet3(const QString& path, const std::vector<JetTableSpec>& tables,
               const JetWriteOptions& options, JetLayout* layout)
{
    JetWriteOptions jet3 = options;
    jet3.version = 3;
    return writeJet(path, tables, jet3, layout);
}

JetTableSpec callTableSpec(std::vector<std::vector<JetCell>> rows)
{
    return {QStringLiteral("Gesprächsdaten"),
            {{QStringLiteral("Datum"), 8, 0},
             {QStringLiteral("Uhrzeit"), 10, 5},
             {QStringLiteral("Dauer"), 10, 8},
             {QStringLiteral("Nst"), 3, 0},
             {QStringLiteral("Rufnummer"), 10, 20},
             {QStringLiteral("Einheiten"), 3, 0},
             {QStringLiteral("Betrag"), 5, 0}},
            std::move(rows)};
}

} // namespace orvan::test
