/*
 * Turns report drawing calls into PDF page content and streams it to an open file without seeking
 * back. Text and filled rectangles gather as operators in one string per page; closing the page
 * compresses that string and writes it as an object, followed by the page object that refers to
 * it. A running byte count supplies each object's offset, and the offsets go into the
 * cross-reference table at the end. Calls must run beginPage, drawing, endPage for each page, then
 * finish once.
 */
#pragma once

// The floor for the PDF figures: the same pages written by the least a PDF writer must do.
// Each text run becomes one Tj in WinAnsi bytes, each page's content is deflated and written
// at once; the fonts are named, not embedded, and their widths come from a table made before
// the clock starts.
#include "reports/core/ReportCanvas.h"

#include <QFile>
#include <QFont>
#include <QRawFont>

#include <zlib.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace orvan::bench {

class MinimalPdf : public reports::ReportCanvas
{
public:
    // One index runs through everything: 0 plain, 1 bold, 2 oblique selects the name here, the
    // font file, the width row, the resource /F0 to /F2 and the object 3 to 5. Reordering one
    // means reordering all.
    static constexpr std::array<const char*, 3> kFonts = {"DejaVuSans", "DejaVuSans-Bold",
                                                          "DejaVuSans-Oblique"};

    // Widths in thousandths of the font size, for the 256 WinAnsi bytes of each face.
    using Widths = std::array<std::array<float, 256>, 3>;
    static Widths measureWidths()
    {
        static const char* files[3] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                       "DejaVuSans-Oblique.ttf"};
        Widths widths{};
        for (int f = 0; f < 3; ++f) {
            // At a pixel size of 1000 an advance is already in thousandths of the font size, and
            // without hinting it is not fitted to the pixel grid.
            QRawFont raw(QStringLiteral("/usr/share/fonts/truetype/dejavu/") +
                             QLatin1String(files[f]),
                         1000, QFont::PreferNoHinting);
            for (int b = 32; b < 256; ++b) {
                const QString s = QString::fromLatin1(QByteArray(1, char(b)));
                // Latin-1 and WinAnsi differ only in 0x80 to 0x9F, so just those bytes go through
                // the table.
                const QString u = b >= 0x80 && b < 0xA0 ? winAnsi(char(b)) : s;
                const QList<quint32> glyphs = raw.glyphIndexesForString(u);
                const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
                widths[f][b] = advances.isEmpty() ? 0.0f : float(advances[0].x());
            }
        }
        return widths;
    }

    // The width table is kept by reference and must outlive the writer. The file stays the
    // caller's to flush and close, and must be at its start, since offsets count from zero here.
    MinimalPdf(const Widths& widths, std::FILE* out) : m_widths(widths), m_out(out)
    {
        put("%PDF-1.4\n");
        // Index equals object number: 0 is the table's free entry and 6 the resources shared by
        // the pages, so the first page's content becomes object 7 and the page itself 8.
        m_offsets.resize(4 + 3, 0); // 1 catalog, 2 pages, 3..5 fonts; pages follow
    }

    void beginPage()
    {
        m_content.clear();
        m_inText = false;
        // A PDF page starts with no font selected, so -1 forces a Tf before its first text.
        m_font = -1;
    }
    void endPage()
    {
        if (m_inText)
            m_content += "ET\n";
        // The bound is the worst case for the buffer; compress2 then replaces size with the real
        // length, which /Length needs before the stream is written.
        uLongf size = compressBound(uLong(m_content.size()));
        m_packed.resize(size);
        compress2(m_packed.data(), &size, reinterpret_cast<const Bytef*>(m_content.data()),
                  uLong(m_content.size()), Z_DEFAULT_COMPRESSION);
        const int content = newObject();
        char head[96];
        std::snprintf(head, sizeof head, "<< /Length %lu /Filter /FlateDecode >>\nstream\n",
                      static_cast<unsigned long>(size));
        put(head);
        std::fwrite(m_packed.data(), 1, size, m_out);
        // This write bypasses put, so the count is advanced by hand; otherwise every later offset
        // would be wrong.
        m_at += long(size);
        put("\nendstream\nendobj\n");
        const int page = newObject();
        m_pages.push_back(page);
        std::snprintf(head, sizeof head,
                      "<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources 6 0 R >>\n"
                      "endobj\n",
                      content);
        put(head);
    }
    // Writes the objects with reserved numbers last, because the page list is known only now.
    // Pages already refer to 2 and 6 by number, which the cross-reference table resolves.
    void finish()
    {
        m_offsets[1] = m_at;
        put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
        m_offsets[2] = m_at;
        std::string kids = "2 0 obj\n<< /Type /Pages /MediaBox [0 0 595.276 841.89] /Kids [";
        for (int p : m_pages)
            kids += std::to_string(p) + " 0 R ";
        kids += "] /Count " + std::to_string(m_pages.size()) + " >>\nendobj\n";
        put(kids);
        for (int f = 0; f < 3; ++f) {
            m_offsets[size_t(3 + f)] = m_at;
            std::string font = std::to_string(3 + f) +
                               " 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /" +
                               kFonts[size_t(f)] +
                               " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 /Widths [";
            for (int b = 32; b < 256; ++b)
                font += std::to_string(int(m_widths[size_t(f)][size_t(b)] + 0.5f)) + ' ';
            font += "] >>\nendobj\n";
            put(font);
        }
        m_offsets[6] = m_at;
        put("6 0 obj\n<< /Font << /F0 3 0 R /F1 4 0 R /F2 5 0 R >> >>\nendobj\n");
        // Taken before the table is written, as put moves the count on and startxref must point at
        // the table's beginning.
        const long xref = m_at;
        std::string table =
            "xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n";
        char entry[24];
        for (size_t i = 1; i < m_offsets.size(); ++i) {
            // The format requires entries of exactly 20 bytes, hence the padding and the space
            // before the line end.
            std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", m_offsets[i]);
            table += entry;
        }
        table += "trailer\n<< /Size " + std::to_string(m_offsets.size()) +
                 " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        put(table);
    }

    void setFont(reports::ReportFont which) override
    {
        m_spec = reports::fontSpec(which);
        // Bold wins over italic, as there is no face for both.
        m_face = m_spec.bold ? 1 : m_spec.italic ? 2 : 0;
    }
    int advance(const QString& text) override
    {
        encode(text);
        // Points back to twips, rounded: three bytes of width 600 at 200 twips (10 pt) give 18 pt,
        // so 360.
        return int(width() * 20.0f + 0.5f);
    }
    void text(const QRect& r, const QString& s, Qt::Alignment horizontal) override
    {
        if (s.isEmpty())
            return;
        encode(s);
        const float size = float(m_spec.sizeTwips) / 20.0f;
        const float w = width();
        if (!m_inText) {
            m_content += "BT\n";
            m_inText = true;
            m_x = m_y = 0;
        }
        // The font outlives ET, so it is written only when face or size changes, even after a
        // fill.
        if (m_font != m_face || m_size != size) {
            m_content += "/F";
            m_content += char('0' + m_face);
            m_content += ' ';
            number(size);
            m_content += "Tf\n";
            m_font = m_face;
            m_size = size;
        }
        // Centres the line in the rectangle and flips the axis, as PDF counts y upwards from the
        // bottom. At 10 pt in a box 400 twips (20 pt) high at y 0, top is 4.18 and the baseline
        // 841.89 - 4.18 - 9.28 = 828.43.
        const float ascent = 0.928f * size, descent = 0.236f * size;
        const float top = float(r.y()) / 20.0f + (float(r.height()) / 20.0f - ascent - descent) / 2;
        const float x = horizontal & Qt::AlignRight ? float(r.x() + r.width()) / 20.0f - w
                                                    : float(r.x()) / 20.0f;
        const float y = 841.89f - top - ascent;
        // Td moves relative to the previous line start, so the difference is written; BT resets
        // that start to the origin, as m_x and m_y are.
        number(x - m_x);
        number(y - m_y);
        m_content += "Td\n(";
        for (char c : m_bytes) {
            // Unescaped, these would end or nest the string literal.
            if (c == '(' || c == ')' || c == '\\')
                m_content += '\\';
            m_content += c;
        }
        m_content += ") Tj\n";
        m_x = x;
        m_y = y;
    }
    void fill(const QRect& r) override
    {
        // Path operators are not allowed inside a text object; the next text opens a new one.
        if (m_inText)
            m_content += "ET\n";
        m_inText = false;
        number(float(r.x()) / 20.0f);
        // The re operator takes the lower left corner, hence the rectangle's bottom edge.
        number(841.89f - float(r.y() + r.height()) / 20.0f);
        number(float(r.width()) / 20.0f);
        number(float(r.height()) / 20.0f);
        m_content += "re f\n";
    }

private:
    // Valid only for 0x80 to 0x9F, since the byte indexes 32 entries; both callers keep to that
    // range. Unassigned bytes give U+0000, which encode never matches.
    static QString winAnsi(char byte)
    {
        static const char16_t high[32] = {
            0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
            0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
        return QString(QChar(high[static_cast<unsigned char>(byte) - 0x80]));
    }
    void encode(const QString& text)
    {
        m_bytes.clear();
        for (QChar c : text) {
            // Characters found neither below 0x100 nor in the table become '?', so each UTF-16
            // unit yields exactly one byte.
            char byte = c.unicode() < 0x100 ? char(c.unicode()) : '?';
            for (int i = 0; i < 32 && c.unicode() >= 0x100; ++i)
                if (winAnsi(char(0x80 + i)) == c)
                    byte = char(0x80 + i);
            m_bytes += byte;
        }
    }
    // Measures what encode last left in m_bytes, in points, with the current face and size.
    float width() const
    {
        float w = 0;
        for (char c : m_bytes)
            w += m_widths[size_t(m_face)][static_cast<unsigned char>(c)];
        return w * float(m_spec.sizeTwips) / 20.0f / 1000.0f;
    }
    // Two decimals and a separating space, 12.5 becoming "12.50 "; to_chars ignores the locale, so
    // the decimal sign stays a point.
    void number(float v)
    {
        char buffer[32];
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
        m_content.append(buffer, end.ptr);
        m_content += ' ';
    }
    int newObject()
    {
        // The offset must be recorded before the header is written, as it has to point at the
        // object number.
        m_offsets.push_back(m_at);
        char head[24];
        std::snprintf(head, sizeof head, "%zu 0 obj\n", m_offsets.size() - 1);
        put(head);
        return int(m_offsets.size() - 1);
    }
    void put(const std::string& s)
    {
        std::fwrite(s.data(), 1, s.size(), m_out);
        m_at += long(s.size());
    }

    const Widths& m_widths;
    std::FILE* m_out;
    long m_at = 0;
    std::vector<long> m_offsets;
    std::vector<int> m_pages;
    std::string m_content, m_bytes;
    std::vector<Bytef> m_packed;
    reports::FontSpec m_spec = reports::fontSpec(reports::ReportFont::Plain);
    int m_face = 0, m_font = -1;
    float m_size = 0, m_x = 0, m_y = 0;
    bool m_inText = false;
};

} // namespace orvan::bench
