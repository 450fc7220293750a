#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace orvan::reports {

// A TrueType font file as the PDF writer embeds it: the glyph of a character, the advance
// widths and metrics in thousandths of the font size, and a subset holding only the outlines
// a document uses (every table a PDF reader draws with, nothing for layout or names).
class TrueTypeFont
{
public:
    static Result<TrueTypeFont> load(const QString& path);

    int glyphCount() const { return m_glyphCount; }
    // The glyph of a character of the Basic Multilingual Plane; 0 (the missing glyph) for any
    // other or one the font does not have.
    std::uint16_t glyph(char32_t c) const { return c < m_cmap.size() ? m_cmap[c] : 0; }
    int width(std::uint16_t glyph) const { return glyph < m_widths.size() ? m_widths[glyph] : 0; }

    int ascent() const { return m_ascent; }
    int descent() const { return m_descent; } // below the baseline, negative
    int italicAngle() const { return m_italicAngle; }
    const int* boundingBox() const { return m_box; }

    // A font file with the outlines of the used glyphs (and the glyphs they are built of);
    // every other glyph is kept as an empty one, so glyph numbers stay as they are.
    QByteArray subset(std::vector<bool> used) const;

private:
    std::uint32_t tableOffset(const char* tag) const;
    std::uint32_t tableLength(const char* tag) const;
    std::uint32_t glyphOffset(std::uint32_t glyph) const;

    QByteArray m_data;
    struct Table
    {
        char tag[4];
        std::uint32_t offset, length;
    };
    std::vector<Table> m_tables;
    std::vector<std::uint16_t> m_cmap;
    std::vector<std::int16_t> m_widths;
    int m_glyphCount = 0;
    bool m_longLoca = false;
    int m_ascent = 0, m_descent = 0, m_italicAngle = 0;
    int m_box[4] = {};
};

} // namespace orvan::reports
