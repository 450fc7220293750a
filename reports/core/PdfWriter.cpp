/*
 * Turns a laid-out report into a PDF file, through libHaru with embedded DejaVu fonts or, where
 * these are missing, through Qt's own writer. writeReportPdf opens the output file, chooses
 * between the two ways and commits at the end. writePdfPages makes one PdfCanvas for the document,
 * calls beginPage, drawReportPage and endPage for each page in turn, and then copies the finished
 * document to the device in chunks. libHaru reports failures through a callback into a HaruState,
 * so the drawing calls return quietly and the error is looked at after each page.
 */
#include "reports/core/PdfWriter.h"

#include "common/OutputFile.h"
#include "reports/core/ReportCanvas.h"

#include <QFileInfo>
#include <QIODevice>
#include <QPageSize>
#include <QPdfWriter>
#include <QStandardPaths>

#include <hpdf.h>

#include <array>
#include <memory>
#include <string>

namespace orvan::reports {

namespace {

// Page height of A4 in points; the layout's twips are twentieths of a point.
constexpr float kPageHeight = 841.89f;

// Layout lengths are whole twips, libHaru's are points: a row of 240 twips becomes 12 points.
float points(int twips)
{
    return float(twips) / 20.0f;
}

// Looks in the generic data directories first and then under /usr/share itself, which counts when
// the environment's data directories leave it out. Empty when neither has the file; the callers
// take that as not installed.
QString fontFile(const char* name)
{
    const QString relative = QStringLiteral("fonts/truetype/dejavu/") + QLatin1String(name);
    QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (found.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/share/") + relative))
        found = QStringLiteral("/usr/share/") + relative;
    return found;
}

// The values index kFaceFiles, kFacePackages and the canvas's m_files, m_names and m_fonts, so a
// new face or another order has to be made in all of them.
enum Face { Regular, BoldFace, Oblique };
constexpr std::array<const char*, 3> kFaceFiles = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                                   "DejaVuSans-Oblique.ttf"};
// The Debian package each face comes in: the oblique face is not in the core package.
constexpr std::array<const char*, 3> kFacePackages = {"fonts-dejavu-core", "fonts-dejavu-core",
                                                      "fonts-dejavu-extra"};

// Bold wins over italic, as there is no bold oblique face here: a spec with both gets BoldFace.
Face faceOf(const FontSpec& style)
{
    return style.bold ? BoldFace : style.italic ? Oblique : Regular;
}

// Windows-1252 bytes of the text, or false when a character has no byte there. Most report
// texts are German and fit; the others take the font's Unicode encoding.
bool toCp1252(const QString& text, std::string& out)
{
    // Entry i stands for byte 0x80 + i, so 0x2026 at index 5 becomes 0x85. A 0 marks a byte that
    // has no character.
    static constexpr char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    out.clear();
    out.reserve(size_t(text.size()));
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(char(c));
            continue;
        }
        int byte = -1;
        // Testing c != 0 keeps a null character from matching one of the 0 entries; such a text
        // fails here, and encode then replaces the character.
        for (int i = 0; i < 32 && byte < 0; ++i)
            if (high[i] == c && c != 0)
                byte = 0x80 + i;
        if (byte < 0)
            return false;
        out.push_back(char(byte));
    }
    return true;
}

// Filled by onHaruError through the pointer given to HPDF_New, so it has to outlive the document.
// Declared before doc in writePdfPages, it is destroyed after it.
struct HaruState
{
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;
};

void onHaruError(HPDF_STATUS error, HPDF_STATUS detail, void* data)
{
    auto* state = static_cast<HaruState*>(data);
    // The first error is kept: those that come after it may be mere consequences and would hide
    // the cause.
    if (state->error == HPDF_OK) {
        state->error = error;
        state->detail = detail;
    }
}

struct DocFree
{
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

// Draws with libHaru, which takes text between BeginText and EndText and rectangles outside them;
// m_inText tracks which side the page is on. m_bytes is scratch space shared by encode, elide and
// text: it has to hold the bytes made for the font that encode returned last.
class PdfCanvas : public ReportCanvas
{
public:
    PdfCanvas(HPDF_Doc doc, const std::array<QString, 3>& files) : m_doc(doc), m_files(files) {}

    void beginPage()
    {
        m_page = HPDF_AddPage(m_doc);
        HPDF_Page_SetSize(m_page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        m_inText = false;
        // A new page starts without a font, so forgetting the last one makes the first text set it
        // again.
        m_pageFont = nullptr;
    }
    void endPage()
    {
        if (m_inText)
            HPDF_Page_EndText(m_page);
        m_inText = false;
    }

    void setFont(ReportFont which) override
    {
        m_spec = fontSpec(which);
        m_face = faceOf(m_spec);
    }
    int advance(const QString& text) override
    {
        HPDF_Font font = encode(text);
        // Points go back to twips, rounded to the nearest: 50.02 points are 1000.4 twips and give
        // 1000.
        return font ? int(width(font, m_bytes) * 20.0f + 0.5f) : 0;
    }
    void text(const QRect& r, const QString& s, Qt::Alignment horizontal) override
    {
        if (s.isEmpty())
            return;
        HPDF_Font font = encode(s);
        if (!font)
            return;
        const float size = points(m_spec.sizeTwips);
        const float room = points(r.width());
        float w = width(font, m_bytes);
        // The hundredth of a point is slack for float rounding, so that text filling the room
        // exactly is not cut. Where not even “…” fits, the cell stays empty.
        if (w > room + 0.01f && !elide(s, room, font, w))
            return;
        if (!m_inText) {
            HPDF_Page_BeginText(m_page);
            m_inText = true;
        }
        if (m_pageFont != font || m_pageSize != size) {
            HPDF_Page_SetFontAndSize(m_page, font, size);
            m_pageFont = font;
            m_pageSize = size;
        }
        // Centred as Qt centres one line: the font's ascent plus descent in the middle.
        const float ascent = HPDF_Font_GetAscent(font) * size / 1000.0f;
        // libHaru gives the descent as a negative number, measured from the baseline.
        const float descent = -HPDF_Font_GetDescent(font) * size / 1000.0f;
        // In a row of 12 points, with an ascent of 9 and a descent of 2, 1 point is left over and
        // the text begins 0.5 points below the row's top.
        const float top = points(r.y()) + (points(r.height()) - ascent - descent) / 2.0f;
        const float x = horizontal & Qt::AlignRight ? points(r.x() + r.width()) - w : points(r.x());
        // PDF counts y upwards from the foot of the page and places text by its baseline, hence
        // the page height less top and ascent.
        HPDF_Page_TextOut(m_page, x, kPageHeight - top - ascent, m_bytes.c_str());
    }
    void fill(const QRect& r) override
    {
        if (m_inText)
            HPDF_Page_EndText(m_page);
        // The font stays set across EndText, so m_pageFont keeps its value.
        m_inText = false;
        HPDF_Page_Rectangle(m_page, points(r.x()), kPageHeight - points(r.y() + r.height()),
                            points(r.width()), points(r.height()));
        HPDF_Page_Fill(m_page);
    }

private:
    // The font for text in the current face, with text's bytes in m_bytes.
    HPDF_Font encode(const QString& text)
    {
        const bool unicode = !toCp1252(text, m_bytes);
        if (unicode) {
            QString clean = text;
            for (QChar& c : clean)
                if (c.unicode() < 0x20)
                    c = QLatin1Char('?'); // the library takes C strings
            m_bytes = clean.toStdString();
        }
        // Each face has up to two fonts, one per encoding, made at first use from one loaded file.
        // Names and fonts belong to the document and are not freed here.
        HPDF_Font& font = m_fonts[m_face][unicode ? 1 : 0];
        if (!font) {
            if (!m_names[m_face])
                m_names[m_face] = HPDF_LoadTTFontFromFile(
                    m_doc, QFile::encodeName(m_files[m_face]).constData(), HPDF_TRUE);
            if (m_names[m_face])
                font = HPDF_GetFont(m_doc, m_names[m_face], unicode ? "UTF-8" : "CP1252");
        }
        return font;
    }
    float width(HPDF_Font font, const std::string& bytes) const
    {
        const HPDF_TextWidth tw = HPDF_Font_TextWidth(
            font, reinterpret_cast<const HPDF_BYTE*>(bytes.data()), HPDF_UINT(bytes.size()));
        // The library's width is in thousandths of the font size: 5000 at 200 twips is 5000 * 10 /
        // 1000 = 50 points.
        return float(tw.width) * points(m_spec.sizeTwips) / 1000.0f;
    }
    // Cuts text short with "…" to fit room, as the screen does; false when not even that fits.
    bool elide(const QString& text, float room, HPDF_Font& font, float& w)
    {
        // Takes one character less each time, so the first try that fits is the longest. Each try
        // encodes again, since dropping the one character outside Windows-1252 changes the font;
        // font and w go back to the caller to match m_bytes. At keep 0 just “…” is left.
        for (qsizetype keep = text.size() - 1; keep >= 0; --keep) {
            font = encode(text.left(keep) + QChar(0x2026));
            if (!font)
                return false;
            w = width(font, m_bytes);
            if (w <= room + 0.01f)
                return keep > 0 || w <= room;
        }
        return false;
    }

    HPDF_Doc m_doc;
    std::array<QString, 3> m_files;
    std::array<const char*, 3> m_names{};
    HPDF_Font m_fonts[3][2] = {};
    HPDF_Page m_page = nullptr;
    FontSpec m_spec = fontSpec(ReportFont::Plain);
    Face m_face = Regular;
    HPDF_Font m_pageFont = nullptr;
    float m_pageSize = 0;
    bool m_inText = false;
    std::string m_bytes;
};

QString haruFailure(const HaruState& state)
{
    return QStringLiteral("die PDF-Ausgabe meldet den Fehler 0x%1 (%2).")
        .arg(qulonglong(state.error), 4, 16, QLatin1Char('0'))
        .arg(qulonglong(state.detail));
}

} // namespace

bool pdfFontsAvailable()
{
    for (const char* f : kFaceFiles)
        if (fontFile(f).isEmpty())
            return false;
    return true;
}

Status writePdfPages(QIODevice& device, const ReportLayout& layout, const PageProgress& progress)
{
    std::array<QString, 3> files;
    // All files are looked up before the document is made, so a missing font ends in an error that
    // names its package.
    for (size_t i = 0; i < files.size(); ++i) {
        files[i] = fontFile(kFaceFiles[i]);
        if (files[i].isEmpty())
            return Error{QStringLiteral("die Schrift „%1“ ist nicht installiert (Paket %2).")
                             .arg(QLatin1String(kFaceFiles[i]), QLatin1String(kFacePackages[i]))};
    }
    HaruState state;
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree> doc(HPDF_New(onHaruError, &state));
    if (!doc)
        return Error{QStringLiteral("für die PDF-Ausgabe fehlt der Speicher.")};
    HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
    HPDF_UseUTFEncodings(doc.get());
    HPDF_SetInfoAttr(doc.get(), HPDF_INFO_CREATOR, "Orvan 308 VUV");
    std::string title;
    if (toCp1252(layout.definition().title, title))
        HPDF_SetInfoAttr(doc.get(), HPDF_INFO_TITLE, title.c_str());

    PdfCanvas canvas(doc.get(), files);
    const int pages = layout.pageCount();
    for (int page = 0; page < pages; ++page) {
        canvas.beginPage();
        drawReportPage(canvas, layout, page);
        canvas.endPage();
        // The canvas returns no errors of its own; a font that failed to load or a failed drawing
        // call on this page shows up here.
        if (state.error != HPDF_OK)
            return Error{haruFailure(state)};
        if (progress && !progress(page + 1, pages))
            return Error{outputCancelled()};
    }
    if (HPDF_SaveToStream(doc.get()) != HPDF_OK)
        return Error{haruFailure(state)};
    std::string chunk(1 << 16, '\0');
    for (;;) {
        // size goes in as the room in chunk and comes back as the bytes read, so it is set anew
        // each time round. The last bytes can come together with HPDF_STREAM_EOF, hence the write
        // before the test for the end.
        HPDF_UINT32 size = HPDF_UINT32(chunk.size());
        const HPDF_STATUS read =
            HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(chunk.data()), &size);
        if (read != HPDF_OK && read != HPDF_STREAM_EOF)
            return Error{haruFailure(state)};
        if (size > 0 && device.write(chunk.data(), qint64(size)) != qint64(size))
            return Error{device.errorString()};
        if (read == HPDF_STREAM_EOF)
            break;
    }
    return {};
}

Status writeReportPdf(const ReportLayout& layout, const QString& path, const PageProgress& progress)
{
    // Written beside the target and renamed into place once complete, so that a full disk or a
    // cancel leaves no cut-short file and an earlier file of that name as it was.
    common::OutputFile file(path);
    if (Status s = file.open(); !s)
        return s;
    // A cancel passes unchanged, so that a caller can still compare it with outputCancelled();
    // other errors get the path in front. One arg call takes both texts, which leaves a “%2”
    // within the path alone.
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
        writer.setPageSize(QPageSize(QPageSize::A4));
        // With no margins the whole sheet is the printable area, so the pages are not shrunk to
        // fit inside it.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(600);
        writer.setTitle(layout.definition().title);
        writer.setCreator(QStringLiteral("Orvan 308 VUV"));
        if (Status s = paintReport(writer, layout, 0, layout.pageCount() - 1, progress); !s)
            return failed(s);
    }
    return file.commit();
}

} // namespace orvan::reports
