/*
 * Writes three reports to PDF from one small call database and checks each file against PDF/A-1b.
 * initTestCase makes the database the rows share, after skipping the run if qpdf does not answer.
 * For each row archivable writes a file, either from the statistics or from a report document, and
 * readPdf has qpdf check it and turn it into JSON. The checks then start at the trailer and follow
 * references through PdfFile to the catalog, metadata and output intent, and end with a pass over
 * the whole object table.
 */
#include "reports/core/PdfWriter.h"
#include "reports/core/ReportDocument.h"
#include "reports/core/Selection.h"
#include "reports/core/Statistics.h"
#include "store/Convert.h"
#include "tests/reports/Fixture.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {

// A PDF file's objects as qpdf reads them (its JSON form, streams decoded), and whether qpdf
// finds the file sound.
struct PdfFile
{
    // The raw file, kept because the version header is not looked up among the parsed objects.
    QByteArray bytes;
    QJsonObject objects; // "obj:N 0 R" and "trailer"
    QString check;       // qpdf --check's output
    // Stays -1 until qpdf has run, so a default PdfFile does not count as sound; the check wants
    // 0.
    int checkCode = -1;

    // Looks a reference up by its text: "12 0 R" becomes the key "obj:12 0 R". A stream gives the
    // part holding "dict" and "data", another object its "value". An unknown reference gives an
    // empty object, so the later comparison fails instead of the lookup.
    QJsonObject object(const QJsonValue& reference) const
    {
        const QJsonObject o = objects.value("obj:" + reference.toString()).toObject();
        return o.contains("stream") ? o.value("stream").toObject() : o.value("value").toObject();
    }
    // A dictionary given in place or by reference.
    QJsonObject dictionary(const QJsonValue& value) const
    {
        if (value.isObject())
            return value.toObject();
        // A stream answers with its dictionary, so metadata and ICC profile can be asked for their
        // keys like plain objects.
        const QJsonObject o = object(value);
        return o.contains("dict") ? o.value("dict").toObject() : o;
    }
    // qpdf puts inline stream data into the JSON as base64; the result is the stream's content in
    // bytes.
    QByteArray streamData(const QJsonValue& reference) const
    {
        return QByteArray::fromBase64(object(reference).value("data").toString().toLatin1());
    }
};

PdfFile readPdf(const QString& path)
{
    PdfFile pdf;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        pdf.bytes = file.readAll();
    QProcess check;
    check.start("qpdf", {"--check", path});
    check.waitForFinished(60000);
    pdf.checkCode = check.exitCode();
    // Both channels are joined because the success line and the error messages need not arrive on
    // the same one, and the whole text is shown if the check fails.
    pdf.check = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    QProcess json;
    // Without inline stream data the JSON would carry no stream contents, and streamData would
    // have nothing to decode for the XMP and the ICC profile.
    json.start("qpdf", {"--json", "--json-stream-data=inline", "--decode-level=generalized", path});
    json.waitForFinished(60000);
    const QJsonArray parts =
        QJsonDocument::fromJson(json.readAllStandardOutput()).object().value("qpdf").toArray();
    // The array holds a header first and the object table second. With fewer than two parts, as
    // after a failed run, the table stays empty and the trailer checks fail.
    pdf.objects = parts.size() > 1 ? parts[1].toObject() : QJsonObject();
    return pdf;
}

// An XMP property, written as an element or as an attribute.
QString xmpValue(const QString& xmp, const QString& name)
{
    const QString n = QRegularExpression::escape(name);
    // The shortest match across line breaks: a value may span lines and hold nested elements,
    // which come back with their tags. That is why the title is compared with contains.
    const QRegularExpression element("<" + n + ">(.*?)</" + n + ">",
                                     QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = element.match(xmp); m.hasMatch())
        return m.captured(1);
    // Without an attribute match either, the capture is an empty string.
    return QRegularExpression(n + "=[\"']([^\"']*)[\"']").match(xmp).captured(1);
}

// A PDF date ("D:20270103131000+00'00'", "D:20270103131000Z") as a time.
QDateTime pdfDate(const QString& text)
{
    const QRegularExpressionMatch m =
        QRegularExpression("^D:(\\d{14})(Z|([+-])(\\d\\d)'(\\d\\d)'?)?$").match(text);
    // An invalid time tells the caller that the text has no PDF date form.
    if (!m.hasMatch())
        return {};
    QDateTime t = QDateTime::fromString(m.captured(1), "yyyyMMddHHmmss");
    int offset = 0;
    // Signed seconds: +01'30' gives 1 * (3600 + 1800) = 5400. With "Z" or no zone the sign is
    // missing and the offset stays 0.
    if (!m.captured(3).isEmpty())
        offset = (m.captured(3) == "-" ? -1 : 1) *
                 (m.captured(4).toInt() * 3600 + m.captured(5).toInt() * 60);
    // Keeps the clock digits and only says which zone they belong to.
    t.setOffsetFromUtc(offset);
    return t;
}

// A PDF text string of qpdf's JSON form ("u:text").
QString text(const QJsonValue& value)
{
    // Drops the two-character prefix: "u:Titel" becomes "Titel", and a missing value stays empty.
    return value.toString().mid(2);
}

} // namespace

class TestPdfA : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void archivable_data();
    void archivable();

private:
    // Holds the database and the PDFs, and removes them with the test object.
    QTemporaryDir m_dir;
    QString m_db;
};

// A nonzero result covers both a qpdf that fails and one that cannot be started. Skipping here
// skips the rows as well.
void TestPdfA::initTestCase()
{
    test::resetUserFolders();
    QVERIFY(m_dir.isValid());
    if (QProcess::execute("qpdf", {"--version"}) != 0)
        QSKIP("qpdf is not installed");
    m_db = test::makeCallDatabase(m_dir.filePath("calls.mdb"), test::periodCalls());
}

// The kind selects the branch in archivable and names the output file. The title must come back in
// the document information as it stands and in the XMP in escaped form.
void TestPdfA::archivable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("overview") << "overview"
                              << "Verbindungsübersicht - alle Nebenstellen";
    QTest::newRow("extensions") << "extensions"
                                << "Verbindungsdaten der Nebenstellen";
    QTest::newRow("statistics") << "statistics"
                                << "Statistik der Verbindungen";
}

void TestPdfA::archivable()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    const QString path = m_dir.filePath(kind + ".pdf");
    const QDate from(1997, 10, 1), to(1997, 11, 1);
    if (kind == u"statistics") {
        auto statistics = reports::readStatistics(m_db, from, to, 0, QDate(2027, 1, 3));
        QVERIFY_OK(statistics);
        QVERIFY_OK(reports::writeStatisticsPdf(*statistics, path));
    } else {
        const auto reportKind = kind == u"overview" ? reports::ReportKind::Overview
                                                    : reports::ReportKind::ExtensionList;
        reports::ReportJob job;
        job.definitionPath = test::definitionFile(reportKind == reports::ReportKind::Overview
                                                      ? QStringLiteral("Übersicht.rpt")
                                                      : QStringLiteral("Verbindungen.rpt"));
        job.databasePath = m_db;
        // The extension list gets the four extensions that have calls inside the period; the
        // overview takes an empty list, which means no restriction by extension.
        job.selectionFormula = reports::selectionFormula(
            reportKind, store::convert::formatLongDate(from), store::convert::formatLongDate(to),
            reportKind == reports::ReportKind::ExtensionList ? QList<int>{1, 3, 5, 8}
                                                             : QList<int>{});
        job.printDate = QDate(2027, 1, 3);
        auto document = reports::ReportDocument::build(job);
        QVERIFY_OK(document);
        QVERIFY_OK((*document)->writePdf(path));
    }
    const PdfFile pdf = readPdf(path);

    // Sound as a PDF file, of a version PDF/A-1 allows, and never encrypted.
    QVERIFY2(pdf.checkCode == 0 && pdf.check.contains("No syntax or stream encoding errors"),
             qPrintable(pdf.check));
    QVERIFY2(pdf.bytes.startsWith("%PDF-1.4") || pdf.bytes.startsWith("%PDF-1.3"),
             pdf.bytes.left(8).constData());
    const QJsonObject trailer = pdf.objects.value("trailer").toObject().value("value").toObject();
    QVERIFY(!trailer.contains("/Encrypt"));
    // PDF/A-1 requires a file identifier in the trailer, an array of two strings.
    QCOMPARE(trailer.value("/ID").toArray().size(), 2);

    // The metadata: unfiltered XMP naming PDF/A-1b, with the title, program and times of the
    // document information.
    const QJsonObject catalog = pdf.dictionary(trailer.value("/Root"));
    const QJsonObject info = pdf.dictionary(trailer.value("/Info"));
    const QJsonObject metadata = pdf.dictionary(catalog.value("/Metadata"));
    QCOMPARE(metadata.value("/Type").toString(), QStringLiteral("/Metadata"));
    QCOMPARE(metadata.value("/Subtype").toString(), QStringLiteral("/XML"));
    QVERIFY(!metadata.contains("/Filter"));
    const QString xmp = QString::fromUtf8(pdf.streamData(catalog.value("/Metadata")));
    QCOMPARE(xmpValue(xmp, "pdfaid:part"), QStringLiteral("1"));
    QCOMPARE(xmpValue(xmp, "pdfaid:conformance"), QStringLiteral("B"));
    // XMP is XML, so the title is looked for with its markup characters escaped.
    QVERIFY2(xmpValue(xmp, "dc:title").contains(title.toHtmlEscaped()), qPrintable(xmp));
    QCOMPARE(text(info.value("/Title")), title);
    QCOMPARE(xmpValue(xmp, "xmp:CreatorTool"), text(info.value("/Creator")));
    QCOMPARE(xmpValue(xmp, "pdf:Producer"), text(info.value("/Producer")));
    const QString created = text(info.value("/CreationDate"));
    QVERIFY2(!created.isEmpty(), "no CreationDate");
    QVERIFY2(pdfDate(created).isValid(), qPrintable(created));
    // Compares moments, not texts, so the two dates may be written with different zone offsets.
    QCOMPARE(QDateTime::fromString(xmpValue(xmp, "xmp:CreateDate"), Qt::ISODate), pdfDate(created));

    // The output intent: PDF/A's, with an RGB ICC profile.
    const QJsonArray intents = catalog.value("/OutputIntents").toArray();
    QCOMPARE(intents.size(), 1);
    const QJsonObject intent = pdf.dictionary(intents[0]);
    QCOMPARE(intent.value("/S").toString(), QStringLiteral("/GTS_PDFA1"));
    QVERIFY(intent.contains("/OutputConditionIdentifier"));
    // /N is the number of colour components of the profile, three for RGB.
    QCOMPARE(pdf.dictionary(intent.value("/DestOutputProfile")).value("/N").toInt(), 3);
    const QByteArray icc = pdf.streamData(intent.value("/DestOutputProfile"));
    // Fields of the ICC header: bytes 36 to 39 hold the profile signature, bytes 16 to 19 the
    // colour space, padded to four characters.
    QCOMPARE(icc.mid(36, 4), QByteArray("acsp"));
    QCOMPARE(icc.mid(16, 4), QByteArray("RGB "));

    // Every font embedded; nothing transparent.
    int fonts = 0;
    // Goes through the whole object table, so a font or graphics state counts wherever it is
    // referenced from.
    for (auto it = pdf.objects.begin(); it != pdf.objects.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        const QJsonObject dict = o.contains("stream")
                                     ? o.value("stream").toObject().value("dict").toObject()
                                     : o.value("value").toObject();
        // A Type0 font leaves its descriptor to its descendant font, which is an object of its own
        // here, and a Type3 font draws its glyphs by content streams. Neither has a font file to
        // look for.
        if (dict.value("/Type") == "/Font" && dict.value("/Subtype") != "/Type0" &&
            dict.value("/Subtype") != "/Type3") {
            ++fonts;
            const QJsonObject descriptor = pdf.dictionary(dict.value("/FontDescriptor"));
            QVERIFY2(descriptor.contains("/FontFile") || descriptor.contains("/FontFile2") ||
                         descriptor.contains("/FontFile3"),
                     qPrintable(it.key() + " is not embedded"));
        }
        QVERIFY2(!dict.contains("/SMask") || dict.value("/SMask") == "/None", qPrintable(it.key()));
        // Stroke and fill opacity; a graphics state may name them as long as they are 1.
        for (const char* alpha : {"/CA", "/ca"})
            QVERIFY2(!dict.contains(alpha) || dict.value(alpha).toDouble() == 1.0,
                     qPrintable(it.key()));
        QVERIFY2(dict.value("/Group").toObject().value("/S") != "/Transparency",
                 qPrintable(it.key()));
    }
    // Without this a file in which no font was recognised would pass the loop.
    QVERIFY(fonts > 0);
}

QTEST_MAIN(TestPdfA)
#include "tst_pdfa.moc"
