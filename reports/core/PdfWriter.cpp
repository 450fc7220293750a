/*
 * Turns a laid-out report into a PDF file, object by object. Three font faces are loaded first;
 * then each page is drawn through a canvas that collects a content stream and notes in shared
 * per-face records which glyphs it used. Fonts, resources, page tree, information and catalog
 * follow the pages, because they depend on what was drawn, and the cross-reference table comes
 * last. Objects go out in the order of the calls, so one must be ended before the next begins,
 * while numbers can be reserved ahead for forward references. Writing to a path wraps this in a
 * replace-on-commit file and falls back to Qt's own writer when a face is missing.
 */
#include "reports/core/PdfWriter.h"

#include "common/OutputFile.h"
#include "reports/core/ReportCanvas.h"
#include "reports/core/SrgbProfile.h"
#include "reports/core/TrueTypeFont.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QPageSize>
#include <QPdfWriter>
#include <QStandardPaths>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace orvan::reports {

namespace {

// Page height of A4 in points; the layout's twips are twentieths of a point.
constexpr float kPageHeight = 841.89f;

// Example: 210 twips give 10.5 points.
float points(int twips)
{
    return float(twips) / 20.0f;
}

// Asks the platform's data folders first, then the fixed /usr/share path, which counts even when
// the environment leaves it out of those folders. Empty when neither has the file.
QString fontFile(const char* name)
{
    const QString relative = QStringLiteral("fonts/truetype/dejavu/") + QLatin1String(name);
    QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (found.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/share/") + relative))
        found = QStringLiteral("/usr/share/") + relative;
    return found;
}

// The values index the two arrays below and the faces in writePdfPages, and serve as the digit in
// the resource names /F0 to /F2, so all of them have to keep the same order.
enum Face { Regular, BoldFace, Oblique };
constexpr std::array<const char*, 3> kFaceFiles = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                                   "DejaVuSans-Oblique.ttf"};
// The Debian package each face comes in: the oblique face is not in the core package.
constexpr std::array<const char*, 3> kFacePackages = {"fonts-dejavu-core", "fonts-dejavu-core",
                                                      "fonts-dejavu-extra"};

// Bold wins where a style is both bold and italic, as there is no face for the combination.
Face faceOf(const FontSpec& style)
{
    return style.bold ? BoldFace : style.italic ? Oblique : Regular;
}

// The output file as numbered objects: every object is written once and at once, and only
// its offset is kept, so that a report of any length needs little more memory than one page.
class PdfObjects
{
public:
    // Entry 0 stands for object 0, the head of the free list that every cross-reference table
    // starts with; so the first number reserve gives is 1.
    explicit PdfObjects(QIODevice& device) : m_device(device) { m_offsets.push_back(0); }

    // Hands out a number before the object exists, so that others can refer to it. The offset
    // stays -1 until begin fills it in.
    int reserve()
    {
        m_offsets.push_back(-1);
        return int(m_offsets.size() - 1);
    }
    void begin(int object)
    {
        // m_at also counts bytes still in the buffer, so the offset is right whether or not they
        // have reached the device. It has to be taken before the object's number is put.
        m_offsets[size_t(object)] = m_at;
        put(std::to_string(object));
        put(" 0 obj\n");
    }
    void end() { put("endobj\n"); }
    // One object holding a stream, deflated.
    void stream(int object, std::string_view bytes, std::string_view dictionary = {})
    {
        // compressBound gives the worst case to make room for; compress2 then sets size to the
        // length really used, which is what /Length must state.
        uLongf size = compressBound(uLong(bytes.size()));
        m_packed.resize(size);
        compress2(m_packed.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  uLong(bytes.size()), Z_DEFAULT_COMPRESSION);
        begin(object);
        put("<< /Length ");
        put(std::to_string(size));
        put(" /Filter /FlateDecode ");
        put(dictionary);
        put(">>\nstream\n");
        put(std::string_view(reinterpret_cast<const char*>(m_packed.data()), size));
        put("\nendstream\n");
        end();
    }
    // One object holding a stream as it is, for readers that take no filter (XMP metadata).
    void plainStream(int object, std::string_view bytes, std::string_view dictionary)
    {
        begin(object);
        put("<< /Length ");
        put(std::to_string(bytes.size()));
        put(" ");
        put(dictionary);
        put(">>\nstream\n");
        put(bytes);
        put("\nendstream\n");
        end();
    }
    // Every byte of the file has to pass through here, as m_at and with it all offsets rest on
    // this count. The buffer goes to the device once it holds 1 MiB.
    void put(std::string_view bytes)
    {
        m_buffer.append(bytes);
        m_at += qint64(bytes.size());
        if (m_buffer.size() >= (1u << 20))
            flush();
    }
    // The first failure sticks: later calls write nothing more but still empty the buffer, so that
    // memory stays bounded while the caller runs on to its next check of error().
    void flush()
    {
        if (m_error.isEmpty() && !m_buffer.empty() &&
            m_device.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
            m_error = m_device.errorString();
        m_buffer.clear();
    }
    // Tells only of bytes already flushed; the answer is final after finish.
    const QString& error() const { return m_error; }
    // The cross-reference table and the trailer; every reserved object must have been written.
    void finish(int catalog, int info, std::string_view id)
    {
        // Taken before the table is put, since startxref has to point at the word xref itself.
        const qint64 xref = m_at;
        put("xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n");
        char entry[24];
        for (size_t i = 1; i < m_offsets.size(); ++i) {
            // An entry must be exactly 20 bytes, because readers jump to it by number: ten digits,
            // a blank, five digits, a blank, the n, a blank and the line feed.
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                          static_cast<long long>(m_offsets[i]));
            put(entry);
        }
        // /Size counts entry 0 as well. Both halves of /ID are the same, as is usual for a file
        // that has not been updated since it was created.
        put("trailer\n<< /Size " + std::to_string(m_offsets.size()) + " /Root " +
            std::to_string(catalog) + " 0 R /Info " + std::to_string(info) + " 0 R /ID [<");
        put(id);
        put("> <");
        put(id);
        put(">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
        flush();
    }

private:
    QIODevice& m_device;
    std::string m_buffer;
    std::vector<Bytef> m_packed;
    std::vector<qint64> m_offsets;
    qint64 m_at = 0;
    QString m_error;
};

// A number in hundredths as PDF writes it.
void appendHundredths(std::string& out, long long v)
{
    // The sign goes out first so that the divisions below work on a positive number: -5 becomes
    // "-0.05", 1250 becomes "12.5" and 300 just "3". The blank at the end separates operands.
    if (v < 0) {
        out += '-';
        v = -v;
    }
    out += std::to_string(v / 100);
    if (v % 100) {
        out += '.';
        out += char('0' + v / 10 % 10);
        if (v % 10)
            out += char('0' + v % 10);
    }
    out += ' ';
}

// Positions are rounded to whole hundredths once and then handled as integers, which keeps
// differences between them exact.
long long hundredths(float points)
{
    return std::llround(double(points) * 100.0);
}

// Four digits, highest first; anything above the low 16 bits is dropped, so larger characters have
// to be split into surrogates before.
void appendHex16(std::string& out, unsigned v)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[v >> shift & 0xF];
}

// One face as the document uses it: the glyphs drawn, and the character each stands for.
struct FaceUse
{
    TrueTypeFont font;
    // Both vectors are indexed by glyph number and stay empty until the face is first drawn.
    std::vector<bool> drawn;
    std::vector<char32_t> character;
    int object = 0; // of the font; 0 until the face is first drawn
};

// Translates the drawing calls of one page at a time into PDF operators. The calls run beginPage,
// any drawing, endPage. encode, width and elide work on the same scratch glyphs, so whatever was
// encoded last is what gets measured and written. No colour is ever set, which leaves text and
// fills in PDF's initial black.
class PdfCanvas : public ReportCanvas
{
public:
    // Both are held by reference and must outlive the canvas; the marks left in faces are what
    // writeFace later reads.
    PdfCanvas(PdfObjects& out, std::array<FaceUse, 3>& faces) : m_out(out), m_faces(faces) {}

    void beginPage()
    {
        m_content.clear();
        m_inText = false;
        // Each page's content starts with a fresh graphics state, so the font must be set again;
        // -1 matches no face and forces that.
        m_pageFace = -1;
    }
    // Closes a text object left open, then writes the content and the page that refers to it. The
    // page names no size of its own: it inherits the MediaBox from the page tree object.
    void endPage(int pagesObject)
    {
        if (m_inText)
            m_content += "ET\n";
        m_inText = false;
        const int content = m_out.reserve();
        m_out.stream(content, m_content);
        const int page = m_out.reserve();
        m_out.begin(page);
        m_out.put("<< /Type /Page /Parent " + std::to_string(pagesObject) + " 0 R /Resources " +
                  std::to_string(kResources) + " 0 R /Contents " + std::to_string(content) +
                  " 0 R >>\n");
        m_out.end();
        m_pages.push_back(page);
    }
    const std::vector<int>& pages() const { return m_pages; }
    // Pages name the resources object long before it is written, so its number is fixed here;
    // writePdfPages has to reserve it third.
    static constexpr int kResources = 3;

    void setFont(ReportFont which) override
    {
        m_spec = fontSpec(which);
        m_face = faceOf(m_spec);
    }
    // Width in twips, rounded to the nearest. Measuring marks no glyph as drawn, so text that is
    // only measured does not enlarge the subset.
    int advance(const QString& text) override
    {
        encode(text);
        return int(width() * 20.0f + 0.5f);
    }
    void text(const QRect& r, const QString& s, Qt::Alignment horizontal) override
    {
        if (s.isEmpty())
            return;
        encode(s);
        const float size = points(m_spec.sizeTwips);
        const float room = points(r.width());
        float w = width();
        // The hundredth of a point is slack for float rounding. Returning here, before any glyph
        // is marked, keeps text that is not drawn out of the subset; after a cut, w and m_glyphs
        // describe the shortened text.
        if (w > room + 0.01f && !elide(s, room, w))
            return;
        FaceUse& face = m_faces[size_t(m_face)];
        // The first drawing of a face reserves its font object. A face that keeps 0 is neither
        // written nor listed in the resources.
        if (face.object == 0) {
            face.object = m_out.reserve();
            face.drawn.assign(size_t(face.font.glyphCount()), false);
            face.character.assign(size_t(face.font.glyphCount()), 0);
        }
        for (size_t i = 0; i < m_glyphs.size(); ++i) {
            face.drawn[m_glyphs[i]] = true;
            // Where several characters share a glyph, the first one drawn is the one that copying
            // gives back.
            if (face.character[m_glyphs[i]] == 0)
                face.character[m_glyphs[i]] = m_characters[i];
        }
        // BT puts the text position back to the origin, hence the zeros. The font survives ET, so
        // m_pageFace and m_pageSize stay valid.
        if (!m_inText) {
            m_content += "BT\n";
            m_inText = true;
            m_x = m_y = 0;
        }
        if (m_pageFace != m_face || m_pageSize != size) {
            m_content += "/F";
            m_content += char('0' + m_face);
            m_content += ' ';
            appendHundredths(m_content, hundredths(size));
            m_content += "Tf\n";
            m_pageFace = m_face;
            m_pageSize = size;
        }
        // Centred as Qt centres one line: the font's ascent plus descent in the middle.
        const float ascent = float(face.font.ascent()) * size / 1000.0f;
        // The font gives the descent as a negative number, in thousandths of the size like the
        // ascent; the sign is turned to make it a height.
        const float descent = -float(face.font.descent()) * size / 1000.0f;
        const float top = points(r.y()) + (points(r.height()) - ascent - descent) / 2.0f;
        // Anything but right alignment starts at the left edge.
        const float x = horizontal & Qt::AlignRight ? points(r.x() + r.width()) - w : points(r.x());
        // The layout counts y downwards from the top, PDF upwards from the bottom, and text is
        // placed by its baseline. Example: a cell at y 200 and 240 twips high, size 10, ascent 900
        // and descent -200 give top 10 + (12 - 9 - 2) / 2 = 10.5 and a baseline at 841.89 - 10.5 -
        // 9 = 822.39.
        const long long hx = hundredths(x), hy = hundredths(kPageHeight - top - ascent);
        // Td moves relative to the start of the previous run. Subtracting rounded absolute
        // positions keeps rounding errors from adding up down the page: from 1000 to 1250 writes
        // 2.5.
        appendHundredths(m_content, hx - m_x);
        appendHundredths(m_content, hy - m_y);
        m_x = hx;
        m_y = hy;
        m_content += "Td\n(";
        for (std::uint16_t g : m_glyphs)
            for (const char byte : {char(g >> 8), char(g & 0xFF)}) {
                // Glyph numbers go out as two raw bytes, high one first, so either byte may happen
                // to be a delimiter: glyph 40 is a zero byte and "(", which needs the backslash. A
                // bare carriage return in a string would be read as a line feed and change the
                // glyph, so it is spelled out.
                if (byte == '(' || byte == ')' || byte == '\\')
                    m_content += '\\';
                if (byte == '\r')
                    m_content += "\\r";
                else
                    m_content += byte;
            }
        m_content += ") Tj\n";
    }
    void fill(const QRect& r) override
    {
        // Path operators are not allowed inside a text object; the next text opens a new one.
        if (m_inText)
            m_content += "ET\n";
        m_inText = false;
        appendHundredths(m_content, hundredths(points(r.x())));
        // A PDF rectangle starts at its lower left corner, so the bottom edge is the one to
        // convert.
        appendHundredths(m_content, hundredths(kPageHeight - points(r.y() + r.height())));
        appendHundredths(m_content, hundredths(points(r.width())));
        appendHundredths(m_content, hundredths(points(r.height())));
        m_content += "re f\n";
    }

private:
    // The glyphs of text in the current face, in m_glyphs (and their characters).
    void encode(const QString& text)
    {
        const TrueTypeFont& font = m_faces[size_t(m_face)].font;
        m_glyphs.clear();
        m_characters.clear();
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            // A surrogate pair becomes one character and one glyph; a lone surrogate is looked up
            // as it stands. The two vectors stay in step, one entry each per character.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
                ++i;
            }
            m_glyphs.push_back(font.glyph(c));
            m_characters.push_back(c);
        }
    }
    // Sums the widths in thousandths of the size before scaling: 5000 units at 200 twips, that is
    // 10 points, give 50 points.
    float width() const
    {
        const TrueTypeFont& font = m_faces[size_t(m_face)].font;
        int w = 0;
        for (std::uint16_t g : m_glyphs)
            w += font.width(g);
        return float(w) * points(m_spec.sizeTwips) / 1000.0f;
    }
    // Cuts text short with "…" to fit room, as the screen does; false when not even that fits.
    bool elide(const QString& text, float room, float& w)
    {
        // Drops one character more at each step and encodes anew, so on success the scratch glyphs
        // and w already hold the cut text. With nothing kept, the "…" alone has to fit without the
        // slack. The text must not be empty.
        for (qsizetype keep = text.size() - 1; keep >= 0; --keep) {
            encode(text.left(keep) + QChar(0x2026));
            w = width();
            if (w <= room + 0.01f)
                return keep > 0 || w <= room;
        }
        return false;
    }

    PdfObjects& m_out;
    std::array<FaceUse, 3>& m_faces;
    std::vector<int> m_pages;
    // m_spec and m_face change together, in setFont; the canvas starts out with the plain font.
    FontSpec m_spec = fontSpec(ReportFont::Plain);
    Face m_face = Regular;
    // Face and size last written with Tf on this page, compared in text to leave out repeated
    // settings.
    int m_pageFace = -1;
    float m_pageSize = 0;
    bool m_inText = false;
    long long m_x = 0, m_y = 0; // the text position, in hundredths of a point
    std::string m_content;
    // Scratch of encode, kept as members so that their memory is reused from text to text.
    std::vector<std::uint16_t> m_glyphs;
    std::vector<char32_t> m_characters;
};

// Six capital letters naming a subset, the same for the same glyphs.
std::string subsetTag(const std::vector<bool>& drawn)
{
    // Mixes each drawn glyph number into a 64-bit value that wraps on overflow, then takes six
    // base-26 digits from it, lowest first, as letters A to Z.
    std::uint64_t hash = 1469598103934665603ull;
    for (size_t g = 0; g < drawn.size(); ++g)
        if (drawn[g])
            hash = (hash ^ g) * 1099511628211ull;
    std::string tag;
    for (int i = 0; i < 6; ++i, hash /= 26)
        tag += char('A' + hash % 26);
    return tag;
}

// A PDF text string: UTF-16 with its byte order mark, in hex.
std::string textString(const QString& text)
{
    // Hex needs no escaping, whatever the text holds: "Aä" becomes <FEFF004100E4>. Characters
    // beyond 16 bits pass as their two surrogates.
    std::string out = "<FEFF";
    for (const QChar c : text)
        appendHex16(out, c.unicode());
    return out + ">";
}

// The objects of one drawn face: a composite font over the glyph numbers, its widths, the
// subset of the font file, which glyphs the subset holds, and the characters for copying text.
void writeFace(PdfObjects& out, const FaceUse& face, const char* fileName)
{
    // All five numbers are reserved up front, because the dictionaries below point to objects that
    // are written after them.
    const int cidFont = out.reserve(), descriptor = out.reserve(), file = out.reserve(),
              toUnicode = out.reserve(), cidSet = out.reserve();
    const std::string name = subsetTag(face.drawn) + "+" +
                             std::string(fileName, std::strlen(fileName) - 4); // without ".ttf"

    out.begin(face.object);
    out.put("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
            " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cidFont) +
            " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>\n");
    out.end();

    // Lists each drawn glyph as its number and width, such as "36 [684]"; the others fall under
    // /DW. last ends up as the highest drawn glyph, which sizes the /CIDSet below. At least one
    // glyph is drawn, since writePdfPages calls this only for faces in use.
    std::string widths = "[";
    size_t last = 0;
    for (size_t g = 0; g < face.drawn.size(); ++g) {
        if (!face.drawn[g])
            continue;
        widths +=
            std::to_string(g) + " [" + std::to_string(face.font.width(std::uint16_t(g))) + "] ";
        last = g;
    }
    widths += "]";
    out.begin(cidFont);
    // With Identity-H and an identity /CIDToGIDMap, the codes in the page text are the font's own
    // glyph numbers, which works only while the subset keeps that numbering.
    out.put("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
            " /FontDescriptor " +
            std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 1000 /W " + widths +
            " >>\n");
    out.end();

    const int* box = face.font.boundingBox();
    out.begin(descriptor);
    out.put("<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" +
            std::to_string(box[0]) + " " + std::to_string(box[1]) + " " + std::to_string(box[2]) +
            " " + std::to_string(box[3]) + "] /ItalicAngle " +
            std::to_string(face.font.italicAngle()) + " /Ascent " +
            std::to_string(face.font.ascent()) + " /Descent " +
            std::to_string(face.font.descent()) + " /CapHeight " +
            std::to_string(face.font.ascent()) + " /StemV 80 /FontFile2 " + std::to_string(file) +
            " 0 R /CIDSet " + std::to_string(cidSet) + " 0 R >>\n");
    out.end();

    const QByteArray subset = face.font.subset(face.drawn);
    // /Length1 is the size of the font before deflating; stream adds the packed size as /Length.
    out.stream(file, std::string_view(subset.constData(), size_t(subset.size())),
               "/Length1 " + std::to_string(subset.size()) + " ");

    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                       "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<size_t> mapped;
    for (size_t g = 0; g < face.drawn.size(); ++g)
        if (face.drawn[g] && face.character[g] != 0)
            mapped.push_back(g);
    // A bfchar block may hold at most 100 entries, so 250 glyphs make blocks of 100, 100 and 50.
    for (size_t from = 0; from < mapped.size(); from += 100) {
        const size_t count = std::min<size_t>(100, mapped.size() - from);
        cmap += std::to_string(count) + " beginbfchar\n";
        for (size_t i = from; i < from + count; ++i) {
            cmap += '<';
            appendHex16(cmap, unsigned(mapped[i]));
            cmap += "> <";
            const char32_t c = face.character[mapped[i]];
            // The target is UTF-16, so a character beyond 16 bits is written as two units: U+1F600
            // becomes <D83DDE00>.
            if (c > 0xFFFF) {
                appendHex16(cmap, QChar::highSurrogate(c));
                appendHex16(cmap, QChar::lowSurrogate(c));
            } else {
                appendHex16(cmap, unsigned(c));
            }
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    out.stream(toUnicode, cmap);

    // One bit per glyph from 0 to last, highest bit first, rounded up to whole bytes. With glyph
    // 10 as the only one drawn this makes two bytes, 0x80 and 0x20; glyph 0 is set even when not
    // drawn.
    std::string bits((last + 8) / 8, '\0');
    for (size_t g = 0; g <= last; ++g)
        if (face.drawn[g] || g == 0)
            bits[g / 8] = char(bits[g / 8] | 0x80 >> (g % 8));
    out.stream(cidSet, bits);
}

// The characters that HTML escapes are the ones XML reserves too, and the entities used are known
// to both.
std::string xmlText(const QString& text)
{
    return text.toHtmlEscaped().toStdString();
}

// What makes the file archivable as PDF/A-1b: the document information and the same in XMP
// metadata (the identification, title, program and times, which must agree), and an output
// intent with the sRGB profile that the page colours are meant in.
struct ArchiveObjects
{
    std::string info;    // the information dictionary
    std::string catalog; // the catalog's entries for the metadata and the output intent
};

// Writes the metadata and profile objects itself, but returns the information and catalog entries
// as text for the caller to put into objects it has already reserved.
ArchiveObjects writeArchiveObjects(PdfObjects& out, const QString& title)
{
    // A single reading of the clock feeds both date forms, so that they agree to the second. It is
    // in UTC, which is why the offset is a fixed zero.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::string pdfDate =
        "D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + "+00'00'";
    const std::string xmpDate =
        now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + "+00:00";
    // Goes unescaped into PDF strings and XML alike, so it must contain no parentheses,
    // backslashes or markup characters.
    const std::string program = "Orvan 308 VUV";

    ArchiveObjects objects;
    objects.info = "<< /Creator (" + program + ") /Producer (" + program + ")" +
                   (title.isEmpty() ? std::string() : " /Title " + textString(title)) +
                   " /CreationDate (" + pdfDate + ") /ModDate (" + pdfDate + ") >>\n";

    std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
        "<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "<dc:format>application/pdf</dc:format>\n";
    // An empty title is left out here just as in the information dictionary, since the two must
    // match.
    if (!title.isEmpty())
        xmp += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlText(title) +
               "</rdf:li></rdf:Alt></dc:title>\n";
    xmp += "</rdf:Description>\n"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
           "<xmp:CreatorTool>" +
           program + "</xmp:CreatorTool>\n<xmp:CreateDate>" + xmpDate +
           "</xmp:CreateDate>\n<xmp:ModifyDate>" + xmpDate +
           "</xmp:ModifyDate>\n<xmp:MetadataDate>" + xmpDate +
           "</xmp:MetadataDate>\n</rdf:Description>\n"
           "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
           "<pdf:Producer>" +
           program +
           "</pdf:Producer>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
    const int metadata = out.reserve(), profile = out.reserve();
    out.plainStream(metadata, xmp, "/Type /Metadata /Subtype /XML ");
    const QByteArrayView icc = srgbProfile();
    // /N is the number of colour components, three for RGB.
    out.stream(profile, std::string_view(icc.data(), size_t(icc.size())), "/N 3 ");
    objects.catalog = " /Metadata " + std::to_string(metadata) +
                      " 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
                      "/OutputConditionIdentifier (sRGB IEC61966-2.1) /RegistryName "
                      "(http://www.color.org) /Info (sRGB IEC61966-2.1) /DestOutputProfile " +
                      std::to_string(profile) + " 0 R >>]";
    return objects;
}

} // namespace

// Asks for all three faces, as writePdfPages does, even if a report uses just one. True means the
// files exist, not that they can be loaded.
bool pdfFontsAvailable()
{
    for (const char* f : kFaceFiles)
        if (fontFile(f).isEmpty())
            return false;
    return true;
}

Status writePdfPages(QIODevice& device, const ReportLayout& layout, const PageProgress& progress)
{
    std::array<FaceUse, 3> faces;
    // All faces are loaded before the first byte goes out, so a missing or unreadable font leaves
    // the device untouched.
    for (size_t i = 0; i < faces.size(); ++i) {
        const QString file = fontFile(kFaceFiles[i]);
        if (file.isEmpty())
            return Error{QStringLiteral("die Schrift „%1“ ist nicht installiert (Paket %2).")
                             .arg(QLatin1String(kFaceFiles[i]), QLatin1String(kFacePackages[i]))};
        Result<TrueTypeFont> font = TrueTypeFont::load(file);
        if (!font)
            return Error{font.error()};
        faces[i].font = std::move(*font);
    }

    PdfObjects out(device);
    // The comment line of bytes above 127 marks the file as binary for programs that transfer it.
    out.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // These take numbers 1 to 4 in this order, which makes resources the 3 that pages already
    // refer to.
    const int catalog = out.reserve(), pagesObject = out.reserve(), resources = out.reserve(),
              info = out.reserve();
    Q_ASSERT(resources == PdfCanvas::kResources);

    PdfCanvas canvas(out, faces);
    const int pages = layout.pageCount();
    for (int page = 0; page < pages; ++page) {
        canvas.beginPage();
        drawReportPage(canvas, layout, page);
        canvas.endPage(pagesObject);
        // Checked after each page so that a full disk ends the work early rather than after the
        // last page.
        if (!out.error().isEmpty())
            return Error{out.error()};
        // Receives the number of pages finished, from 1 on; false cancels and leaves the device
        // with an incomplete file, which the caller has to discard.
        if (progress && !progress(page + 1, pages))
            return Error{outputCancelled()};
    }

    std::string fonts;
    // Only now are the glyphs of all pages known. The index gives the same /F name that the canvas
    // wrote into the pages.
    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i].object != 0) {
            writeFace(out, faces[i], kFaceFiles[i]);
            fonts += "/F" + std::to_string(i) + " " + std::to_string(faces[i].object) + " 0 R ";
        }
    out.begin(resources);
    out.put("<< /Font << " + fonts + ">> >>\n");
    out.end();

    std::string kids;
    kids.reserve(canvas.pages().size() * 10);
    for (int p : canvas.pages())
        kids += std::to_string(p) + " 0 R ";
    out.begin(pagesObject);
    // The height must equal kPageHeight, which the canvas uses to turn y around.
    out.put("<< /Type /Pages /MediaBox [0 0 595.276 841.89] /Count " +
            std::to_string(canvas.pages().size()) + " /Kids [" + kids + "] >>\n");
    out.end();

    const QString title = layout.definition().title;
    // Has to run before info is begun, since it writes whole objects of its own and objects cannot
    // be nested.
    const ArchiveObjects archive = writeArchiveObjects(out, title);
    out.begin(info);
    out.put(archive.info);
    out.end();
    out.begin(catalog);
    out.put("<< /Type /Catalog /Pages " + std::to_string(pagesObject) + " 0 R" + archive.catalog +
            " >>\n");
    out.end();

    // The document's identifier: its title, size and time of writing.
    QCryptographicHash id(QCryptographicHash::Md5);
    id.addData(title.toUtf8());
    id.addData(QByteArray::number(pages));
    // The milliseconds tell apart two files written from the same report.
    id.addData(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
    out.finish(catalog, info, id.result().toHex().toUpper().toStdString());
    // finish flushed the rest, so this catches a failure in the last stretch, after the check in
    // the page loop.
    if (!out.error().isEmpty())
        return Error{out.error()};
    return {};
}

Status writeReportPdf(const ReportLayout& layout, const QString& path, const PageProgress& progress)
{
    // Written beside the target and renamed into place once complete, so that a full disk or a
    // cancel leaves no cut-short file and an earlier file of that name as it was.
    common::OutputFile file(path);
    if (Status s = file.open(); !s)
        return s;
    // A cancel passes through unchanged so that callers can still recognise it by its text; any
    // other error gets the path in front.
    const auto failed = [&](const Status& s) -> Status {
        if (s.error() == outputCancelled())
            return s;
        return Error{QStringLiteral("Die PDF-Datei „%1“ kann nicht geschrieben werden: %2")
                         .arg(path, s.error())};
    };
    if (pdfFontsAvailable()) {
        if (Status s = writePdfPages(file.device(), layout, progress); !s)
            return failed(s);
    } else {
        // Without the fonts to embed, Qt's writer with whatever font the system gives.
        QPdfWriter writer(&file.device());
        // Set before painting starts, as the first page takes its size and margins from here.
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(600);
        writer.setTitle(layout.definition().title);
        writer.setCreator(QStringLiteral("Orvan 308 VUV"));
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        // The page range counts from 0 and includes its last page.
        if (Status s = paintReport(writer, layout, 0, layout.pageCount() - 1, progress); !s)
            return failed(s);
    }
    // Reached only when every page was written; each failure above returns before it, so the
    // target is not replaced.
    return file.commit();
}

} // namespace orvan::reports
