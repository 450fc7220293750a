// The PDF writer of the reports: what a reader of the file gets (texts as pdftotext extracts
// them, also outside Windows-1252; a text too wide for its place cut short as on the screen;
// the fonts embedded as subsets), and every word where the painter puts it.
#include "reports/core/ReportDocument.h"
#include "tests/reports/Fixture.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace orvan;
using namespace orvan::reports;

namespace {

// One word with its page, counted from 1, and its box in points, measured from the top left corner
// of the page.
struct Word
{
    int page;
    QString text;
    double x0, y0, x1, y1;
};

// The words of a PDF with their boxes, in reading order of position.
std::vector<Word> pdfWords(const QString& path)
{
    QProcess p;
    // With -bbox pdftotext writes markup with one word element per line, which is why the output
    // can be matched line by line.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    static const QRegularExpression word(QStringLiteral(
        R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>)re"));
    std::vector<Word> words;
    int page = 0;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        // Page elements carry no number, so they are counted; a word belongs to the page element
        // opened last.
        if (line.contains(QStringLiteral("<page ")))
            ++page;
        const QRegularExpressionMatch m = word.match(line);
        if (m.hasMatch())
            words.push_back({page, m.captured(5), m.captured(1).toDouble(),
                             m.captured(2).toDouble(), m.captured(3).toDouble(),
                             m.captured(4).toDouble()});
    }
    // Sorts by page, line and then left edge. Tops are rounded so that small differences do not
    // split a line: 99.8 and 100.2 both become 100 and the words follow from left to right. Two
    // files that write their texts in different order can then be compared by index.
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
        return std::tuple(a.page, std::lround(a.y0), a.x0) <
               std::tuple(b.page, std::lround(b.y0), b.x0);
    });
    return words;
}

} // namespace

class TestPdfWriter : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // The report written last, kept so that a test can paint the same pages by another route.
    std::shared_ptr<const ReportDocument> m_doc;

    // Builds the extension report on a database of the given name, because the page prints that
    // name, and writes it as PDF. Returns the path of the PDF, or the error text in its place.
    // Each call overwrites the same PDF and replaces m_doc.
    QString writeListOf(const QString& databaseName)
    {
        const QString db =
            test::makeCallDatabase(m_dir.filePath(databaseName), test::periodCalls());
        // Both bounds are inclusive, so five of the seven calls are selected, few enough for the
        // single page that textsAsTheyAre expects.
        auto doc = ReportDocument::build(
            {test::definitionFile(QStringLiteral("Verbindungen.rpt")), db,
             QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,10,01) and "
                            "{Gesprächsdaten.Datum} <= Date (1997,11,01))"),
             QDate(2026, 12, 18)});
        if (!doc)
            return doc.error();
        m_doc = *doc;
        const QString pdf = m_dir.filePath(QStringLiteral("liste.pdf"));
        if (Status s = m_doc->writePdf(pdf); !s)
            return s.error();
        return pdf;
    }

private Q_SLOTS:
    void textsAsTheyAre_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("notShown");
        QTest::newRow("umlauts") << QStringLiteral("Gebühren Jürgen.mdb")
                                 << QStringLiteral("Datenbank: Gebühren Jürgen.mdb") << QString();
        // These characters are in Windows-1252 but not in Latin-1, so they tell the two encodings
        // apart.
        QTest::newRow("quotes, euro") << QStringLiteral("„Büro“ 5 €.mdb")
                                      << QStringLiteral("Datenbank: „Büro“ 5 €.mdb") << QString();
        QTest::newRow("outside Windows-1252")
            << QStringLiteral("Łódź Ωmega.mdb") << QStringLiteral("Datenbank: Łódź Ωmega.mdb")
            << QString();
        // With 150 letters in the middle the name cannot fit its place. The ellipsis must follow
        // the letters, and the end of the name must be gone from the extracted text too, not just
        // hidden on the page.
        const QString longName =
            QStringLiteral("Anrufe ") + QString(150, u'x') + QStringLiteral(" Ende.mdb");
        QTest::newRow("too wide, cut short")
            << longName << QStringLiteral("xxxxxxxx…") << QStringLiteral("Ende.mdb");
    }
    void textsAsTheyAre()
    {
        QFETCH(QString, database);
        QFETCH(QString, shown);
        QFETCH(QString, notShown);
        const QString pdf = writeListOf(database);
        const QString text = test::pdfText(pdf);
        QVERIFY2(text.contains(shown), qPrintable(text));
        if (!notShown.isEmpty())
            QVERIFY2(!text.contains(notShown), qPrintable(text));
        // The rest of the page is there as well.
        QVERIFY2(text.contains(QStringLiteral("Summe Nebenstelle 3")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Seite 1 von 1")), qPrintable(text));
    }

    // Against the same pages painted through Qt's own PDF writer: the same words, each within
    // a point or two (Qt kerns, so long lines drift a little).
    void wordsWhereThePainterPutsThem()
    {
        const QString pdf = writeListOf(QStringLiteral("Gebühren.mdb"));
        const QString painted = m_dir.filePath(QStringLiteral("gemalt.pdf"));
        {
            // The scope ends the writer before pdfWords opens the file, so the PDF is complete by
            // then.
            QPdfWriter writer(painted);
            writer.setPageSize(QPageSize(QPageSize::A4));
            // Without margins the painter's origin is the corner of the page; otherwise the
            // positions would be shifted against the other file.
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            // At 600 dots per inch one device unit is 72 / 600 = 0.12 points, well below the
            // tolerances used here.
            writer.setResolution(600);
            QVERIFY_OK(m_doc->paint(writer, 0, m_doc->pageCount() - 1));
        }
        const std::vector<Word> ours = pdfWords(pdf), theirs = pdfWords(painted);
        QCOMPARE(ours.size(), theirs.size());
        // Two empty lists would also have equal sizes, for instance if pdftotext gave no output.
        QVERIFY(ours.size() > 50);
        for (size_t i = 0; i < ours.size(); ++i) {
            const Word &a = ours[i], &b = theirs[i];
            const QString where = QStringLiteral("„%1“ at %2,%3 against „%4“ at %5,%6")
                                      .arg(a.text)
                                      .arg(a.x0)
                                      .arg(a.y0)
                                      .arg(b.text)
                                      .arg(b.x0)
                                      .arg(b.y0);
            QVERIFY2(a.page == b.page && a.text == b.text, qPrintable(where));
            QVERIFY2(std::abs(a.x0 - b.x0) < 2 && std::abs(a.x1 - b.x1) < 2, qPrintable(where));
            // Tighter than the horizontal limit, because kerning moves words sideways only.
            QVERIFY2(std::abs(a.y0 - b.y0) < 1 && std::abs(a.y1 - b.y1) < 1, qPrintable(where));
        }
    }

    void fontsEmbeddedAsSubsets()
    {
        // The name brings in letters outside Windows-1252, so the fonts must cover those as well.
        const QString pdf = writeListOf(QStringLiteral("Łódź.mdb"));
        QProcess fonts;
        fonts.start(QStringLiteral("pdffonts"), {pdf});
        QVERIFY(fonts.waitForFinished(30000));
        const QStringList lines =
            QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // pdffonts prints two heading lines before its table, so more than two lines means at
        // least one font.
        QVERIFY2(lines.size() > 2, qPrintable(lines.join(u'\n')));
        for (const QString& line : lines.mid(2)) {
            QVERIFY2(line.contains(QStringLiteral("DejaVuSans")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral(" yes yes ")), qPrintable(line)); // emb, sub
        }
    }

    // The file as a whole: objects, cross-reference table, streams and fonts as a checker
    // reads them, for a file of many pages.
    void wellFormed()
    {
        std::vector<store::CallTexts> calls;
        // Days run from 1 to 28 and start again, so each is a valid October date: i = 27 gives 28,
        // i = 28 gives 1. Extensions go round from 1 to 8.
        for (int i = 0; i < 400; ++i)
            calls.push_back({QStringLiteral("%1.10.1997").arg(1 + i % 28), QStringLiteral("08:00"),
                             QStringLiteral("00:02:30"), QString::number(1 + i % 8),
                             QStringLiteral("030%1").arg(i), QStringLiteral("2"),
                             QStringLiteral("0,24")});
        const QString db =
            test::makeCallDatabase(m_dir.filePath(QStringLiteral("viele.mdb")), calls);
        auto doc =
            ReportDocument::build({test::definitionFile(QStringLiteral("Verbindungsliste.rpt")), db,
                                   QString(), QDate(2026, 12, 18)});
        QVERIFY(*doc && (*doc)->pageCount() > 3);
        QVERIFY_OK(doc);
        const QString pdf = m_dir.filePath(QStringLiteral("viele.pdf"));
        QVERIFY_OK((*doc)->writePdf(pdf));
        QProcess check;
        // qpdf exits with 0 only if it has neither errors nor warnings to report.
        check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        // Each page carries its page number line once, so the count of that word must equal the
        // number of pages.
        QCOMPARE(test::pdfText(pdf).count(QStringLiteral("Seite ")), (*doc)->pageCount());
    }
};

QTEST_MAIN(TestPdfWriter)

#include "tst_pdfwriter.moc"
