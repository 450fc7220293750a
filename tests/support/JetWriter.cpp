#include "tests/support/JetWriter.h"

#include <QFile>
#include <QStringEncoder>

#include <array>
#include <cstring>
#include <stdexcept>

namespace orvan::test {

namespace {

using Page = std::array<unsigned char, kJetPageSize>;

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
    QStringEncoder encoder("windows-1252");
    return encoder.encode(text);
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
QByteArray packRow(const JetTableSpec& table, const Layout& l, const std::vector<JetCell>& cells)
{
    const int n = int(table.columns.size());
    QByteArray row(1 + l.fixedBytes, '\0');
    row[0] = char(n);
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
            std::memcpy(row.data() + 1 + l.fixedOffset[size_t(i)], bytes, size_t(size));
        } else {
            varOffsets[size_t(l.varIndex[size_t(i)])] = 1 + l.fixedBytes + int(varData.size());
            if (const auto* t = std::get_if<QString>(&cell))
                varData += cp1252(*t);
        }
    }
    row += varData;
    if (l.varCount > 0) {
        row += char(row.size()); // end of the variable data
        for (int v = l.varCount - 1; v >= 0; --v)
            row += char(varOffsets[size_t(v)]);
        row += char(l.varCount);
    }
    row += mask;
    // Longer rows need the jump table, which these fixtures never do.
    if (row.size() >= 256)
        throw std::runtime_error("row too long for a fixture");
    return row;
}

// Data pages of a table (page type 1), rows from the end of each page.
std::vector<Page> dataPages(int tdefPage, const std::vector<QByteArray>& rows)
{
    std::vector<Page> pages;
    size_t next = 0;
    while (next < rows.size()) {
        Page page{};
        page[0] = 0x01;
        page[1] = 0x01;
        put32(&page[4], std::uint32_t(tdefPage));
        int end = kJetPageSize;
        int count = 0;
        while (next < rows.size() && count < 255) {
            const QByteArray& row = rows[next];
            const int header = 10 + 2 * (count + 1);
            if (end - int(row.size()) < header)
                break;
            end -= int(row.size());
            std::memcpy(&page[size_t(end)], row.constData(), size_t(row.size()));
            put16(&page[size_t(10 + 2 * count)], unsigned(end));
            ++count;
            ++next;
        }
        put16(&page[8], unsigned(count));
        put16(&page[2], unsigned(end - (10 + 2 * count)));
        pages.push_back(page);
    }
    if (pages.empty()) {
        Page page{};
        page[0] = 0x01;
        page[1] = 0x01;
        put32(&page[4], std::uint32_t(tdefPage));
        put16(&page[2], kJetPageSize - 10);
        pages.push_back(page);
    }
    return pages;
}

Page tableDefinition(const JetTableSpec& table, bool system, std::uint32_t usedMap,
                     std::uint32_t freeMap)
{
    const Layout l = layoutOf(table);
    Page page{};
    page[0] = 0x02;
    page[1] = 0x01;
    page[2] = 'V';
    page[3] = 'C';
    put32(&page[12], std::uint32_t(table.rows.size()));
    page[20] = system ? 0x53 : 0x4e;
    const unsigned n = unsigned(table.columns.size());
    put16(&page[21], n);
    put16(&page[23], unsigned(l.varCount));
    put16(&page[25], n);
    put32(&page[35], usedMap);
    put32(&page[39], freeMap);
    int pos = 43; // no indexes
    for (unsigned i = 0; i < n; ++i) {
        const JetColumnSpec& c = table.columns[i];
        unsigned char* col = &page[size_t(pos)];
        const int size = fixedSize(c.type);
        col[0] = static_cast<unsigned char>(c.type);
        put16(col + 1, i);
        put16(col + 3, size ? 0 : unsigned(l.varIndex[i]));
        put16(col + 5, i);
        if (c.type == 10) {
            put16(col + 9, 0x0409);
            put16(col + 11, 1252);
        }
        col[13] = size ? 0x03 : 0x02;
        put16(col + 14, unsigned(l.fixedOffset[i]));
        put16(col + 16, unsigned(size ? size : c.size));
        pos += 18;
    }
    for (const JetColumnSpec& c : table.columns) {
        const QByteArray name = cp1252(c.name);
        page[size_t(pos++)] = static_cast<unsigned char>(name.size());
        std::memcpy(&page[size_t(pos)], name.constData(), size_t(name.size()));
        pos += int(name.size());
    }
    put16(&page[size_t(pos)], 0xffff);
    pos += 2;
    put32(&page[8], std::uint32_t(pos - 8));
    return page;
}

// A usage map of type 0: the first page it covers, then one bit per page.
QByteArray usageMap(int firstPage, const std::vector<int>& pages, int lastPage)
{
    QByteArray map(5 + (lastPage - firstPage) / 8 + 1, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(map.data());
    put32(p + 1, std::uint32_t(firstPage));
    for (int page : pages)
        p[5 + (page - firstPage) / 8] |= static_cast<unsigned char>(1 << ((page - firstPage) % 8));
    return map;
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

bool writeJet3(const QString& path, const std::vector<JetTableSpec>& tables,
               const JetWriteOptions& options, JetLayout* layoutOut)
{
    constexpr int kMapPage = 1;
    constexpr int kCatalogPage = 2;
    constexpr int kCatalogDataPage = 3;

    // Pages of each table: its definition, then its data pages.
    std::vector<std::vector<QByteArray>> rows(tables.size());
    std::vector<int> tdefPages;
    int nextPage = kCatalogDataPage + 1;
    for (size_t t = 0; t < tables.size(); ++t) {
        const Layout l = layoutOf(tables[t]);
        try {
            for (const auto& cells : tables[t].rows)
                rows[t].push_back(packRow(tables[t], l, cells));
        } catch (const std::runtime_error&) {
            return false;
        }
        tdefPages.push_back(nextPage);
        nextPage += 1 + int(dataPages(nextPage, rows[t]).size());
    }

    JetTableSpec catalog = catalogSpec();
    catalog.rows.push_back({std::int64_t(kCatalogPage), std::int64_t(0x0F000001),
                            QStringLiteral("MSysObjects"), std::int64_t(1),
                            std::int64_t(std::int32_t(0x80000002)), JetCell{}});
    for (size_t t = 0; t < tables.size(); ++t)
        catalog.rows.push_back({std::int64_t(tdefPages[t]), std::int64_t(0x0F000001),
                                tables[t].name, std::int64_t(1), std::int64_t(0), JetCell{}});
    std::vector<QByteArray> catalogRows;
    const Layout catalogLayout = layoutOf(catalog);
    for (const auto& cells : catalog.rows)
        catalogRows.push_back(packRow(catalog, catalogLayout, cells));
    std::vector<Page> catalogData = dataPages(kCatalogPage, catalogRows);
    if (catalogData.size() != 1)
        return false;

    std::vector<Page> pages(static_cast<size_t>(nextPage));
    // The maps of every table as rows of one page: used pages, then pages with free space.
    std::vector<QByteArray> mapRows;
    const auto addMaps = [&](int tdef, int first, int last) {
        std::vector<int> used;
        for (int p = first; p <= last; ++p)
            used.push_back(p);
        mapRows.push_back(usageMap(tdef, used, last));
        mapRows.push_back(usageMap(tdef, {}, last));
        const auto row = std::uint32_t(mapRows.size() - 2);
        return std::pair(std::uint32_t(kMapPage) << 8 | row,
                         std::uint32_t(kMapPage) << 8 | (row + 1));
    };
    auto [catUsed, catFree] = addMaps(kCatalogPage, kCatalogDataPage, kCatalogDataPage);
    pages[kCatalogPage] = tableDefinition(catalog, true, catUsed, catFree);
    pages[kCatalogDataPage] = catalogData[0];
    for (size_t t = 0; t < tables.size(); ++t) {
        std::vector<Page> data = dataPages(tdefPages[t], rows[t]);
        const int first = tdefPages[t] + 1;
        auto [used, freeMap] = addMaps(tdefPages[t], first, first + int(data.size()) - 1);
        pages[size_t(tdefPages[t])] = tableDefinition(tables[t], false, used, freeMap);
        for (size_t d = 0; d < data.size(); ++d)
            pages[size_t(first) + d] = data[d];
    }
    std::vector<Page> mapPage = dataPages(0, mapRows);
    if (mapPage.size() != 1)
        return false;
    pages[kMapPage] = mapPage[0];

    // The header page: format, code page, key and password, partly hidden under RC4.
    Page& header = pages[0];
    header[1] = 0x01;
    std::memcpy(&header[4], "Standard Jet DB", 15);
    put16(&header[0x3a], 0x0409);
    put16(&header[0x3c], 1252);
    put32(&header[0x3e], options.encryptionKey);
    std::memcpy(&header[0x42], options.password.constData(),
                size_t(std::min<qsizetype>(options.password.size(), 20)));
    rc4(0x6b39dac7, &header[0x18], 126);
    if (options.encryptionKey)
        for (size_t p = 1; p < pages.size(); ++p)
            rc4(options.encryptionKey ^ std::uint32_t(p), pages[p].data(), kJetPageSize);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const Page& page : pages)
        if (file.write(reinterpret_cast<const char*>(page.data()), kJetPageSize) != kJetPageSize)
            return false;
    if (layoutOut) {
        layoutOut->tablePages = tdefPages;
        layoutOut->pageCount = nextPage;
    }
    return file.flush();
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
