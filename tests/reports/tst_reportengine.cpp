// The report engine over a real database file: the two definitions, their totals in the PDF
// written through the real writer, page breaks, and the errors that name file and line.
#include "reports/core/Definition.h"
#include "reports/core/ReportDocument.h"
#include "reports/core/ReportLayout.h"
#include "tests/reports/Fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <array>
#include <csignal>

using namespace orvan;
using namespace orvan::reports;

namespace {

// Both bounds are inclusive, so calls of 1 October and of 1 November count. The overview prints
// the two dates back as "Zeitraum: 01.10.1997 bis 01.11.1997", so a change here also changes the
// expected texts. Tests add further conditions by appending " and (...)", which is why the whole
// expression stands in parentheses.
const QString kPeriod = QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,10,01) and "
                                       "{Gesprächsdaten.Datum} <= Date (1997,11,01))");

// Gives an empty array when the file can't be opened. That never equals a SHA-256 digest, which
// has 32 bytes, so a comparison with the hash of known content also fails when the file is gone.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Collapses runs of blanks so that lines of the PDF text compare regardless of column widths.
QString squeezed(const QString& text)
{
    QStringList lines;
    // Each line is simplified on its own and the line breaks are kept. An expected text without a
    // line break can therefore match only within one printed line, never across two.
    for (const QString& line : text.split(u'\n'))
        lines << line.simplified();
    return lines.join(u'\n');
}

} // namespace

// Qt Test calls initTestCase before the other slots, and the database it makes is then shared
// through m_db. Tests only read that one; a test that needs other rows or changes some with SQL
// makes a database of its own, so the order of the tests doesn't matter. Most tests go through
// build and renderedText, which take a definition and a formula to the squeezed text of a written
// PDF. The PDFs all land in m_dir, so each test uses its own file names there.
class TestReportEngine : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Set once in initTestCase. build falls back to it when no database is passed.
    QString m_db;

    // Returns null on failure after logging the engine's message, so callers check the pointer
    // with QVERIFY before they use it. The print date is fixed, which keeps the expected "Gedruckt
    // am 18.12.2026" independent of the day the test runs.
    std::shared_ptr<const ReportDocument> build(const QString& definition, const QString& formula,
                                                const QString& db = {})
    {
        auto doc = ReportDocument::build({test::definitionFile(definition),
                                          db.isEmpty() ? m_db : db, formula, QDate(2026, 12, 18)});
        if (!doc)
            qWarning() << doc.error();
        return doc ? *doc : nullptr;
    }

    // When writing fails, the error message is returned in place of the text. The caller's search
    // for an expected line then fails and prints that message, so no separate check is needed
    // here.
    QString renderedText(const ReportDocument& doc, const QString& name)
    {
        const QString pdf = m_dir.filePath(name);
        const Status written = doc.writePdf(pdf);
        if (!written)
            return written.error();
        return squeezed(test::pdfText(pdf));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db =
            test::makeCallDatabase(m_dir.filePath(QStringLiteral("Data.mdb")), test::periodCalls());
    }

    // A large table is read in parts side by side: the report is the same as from one reader,
    // and an unreadable row is named by its place in the whole table.
    void partsReadSideBySideGiveTheSameReport()
    {
        // 2400 calls with values that depend only on i. Days stop at 28, so each date exists in
        // every month; months advance every 28 rows and start over after 336. For i = 2299, which
        // becomes row 2300, the extension is 1 + 2299 % 8 = 4, the duration 00:19:13 and the
        // amount 11,99.
        std::vector<store::CallTexts> calls;
        for (int i = 0; i < 2400; ++i)
            calls.push_back(
                {QStringLiteral("%1.%2.97").arg(1 + i % 28).arg(1 + (i / 28) % 12),
                 QStringLiteral("%1:%2")
                     .arg(i % 24, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0')),
                 QStringLiteral("00:%1:%2")
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg((i * 7) % 60, 2, 10, QLatin1Char('0')),
                 QString::number(1 + i % 8), QStringLiteral("0301%1").arg(i),
                 QString::number(i % 97),
                 QStringLiteral("%1,%2").arg(i % 13).arg(i % 100, 2, 10, QLatin1Char('0'))});
        const QString db =
            test::makeCallDatabase(m_dir.filePath(QStringLiteral("parts.mdb")), calls);
        // The whole of 1997, so each of the generated rows is selected and the counts below can be
        // derived from the 2400 rows alone.
        const QString all = QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,01,01) and "
                                           "{Gesprächsdaten.Datum} <= Date (1997,12,31))");
        // Extensions 2 and 7 belong to i % 8 = 1 and 6. That leaves 600 of the 2400 rows, spread
        // over the whole table, so the selection touches every stretch of it.
        const QString some =
            all + QStringLiteral(" and ({Gesprächsdaten.Nst} = 2 or {Gesprächsdaten.Nst} = 7)");
        // Gives the report's text for a number of readers, or the build error as text. The reader
        // count is part of the PDF's name, so the runs with one and with five readers write
        // different files.
        const auto text = [&](const QString& definition, const QString& formula, int readers) {
            auto doc = ReportDocument::build(
                {test::definitionFile(definition), db, formula, QDate(2026, 12, 18), readers});
            return doc ? renderedText(**doc, QStringLiteral("parts%1.pdf").arg(readers))
                       : doc.error();
        };
        for (const auto& [definition, formula] :
             {std::pair(QStringLiteral("Übersicht.rpt"), all),
              std::pair(QStringLiteral("Verbindungen.rpt"), some)}) {
            const QString one = text(definition, formula, 1);
            // Needed before the comparison: if building failed in the same way for both reader
            // counts, the two error texts would be equal and the QCOMPARE below would pass.
            QVERIFY2(one.contains(QStringLiteral("Gedruckt am")), qPrintable(one.left(300)));
            QCOMPARE(text(definition, formula, 5), one);
        }
        // An unreadable row is left out and counted the same way by one reader and by five.
        test::execSql(
            db,
            QStringLiteral("UPDATE \"Gesprächsdaten\" SET Einheiten = 'viel' WHERE rowid = 2300"));
        for (int readers : {1, 5}) {
            auto doc = ReportDocument::build({test::definitionFile(QStringLiteral("Übersicht.rpt")),
                                              db, all, QDate(2026, 12, 18), readers});
            QVERIFY2(doc, qPrintable(doc.error()));
            // 2400 calls less the one unreadable row. The row is missing from the totals
            // altogether, not counted with zero units.
            QCOMPARE((*doc)->grandTotals().count, 2399);
            QCOMPARE((*doc)->layout().unreadableRows(), 1);
            QVERIFY2((*doc)->layout().firstUnreadable().contains(QStringLiteral("Zeile 2300")),
                     qPrintable((*doc)->layout().firstUnreadable()));
        }
        // The note must also reach the printed report, in the singular form for one row. This text
        // then serves as the reference for a run with one reader.
        const QString leftOut = text(QStringLiteral("Übersicht.rpt"), all, 5);
        QVERIFY2(
            leftOut.contains(QStringLiteral(
                "1 Zeile der Tabelle konnte nicht gelesen werden und fehlt in diesem Bericht.")),
            qPrintable(leftOut));
        QCOMPARE(text(QStringLiteral("Übersicht.rpt"), all, 1), leftOut);
        // A table with a gap in its row numbers is read by one reader, with the same result.
        test::execSql(
            db, QStringLiteral("UPDATE \"Gesprächsdaten\" SET Einheiten = 1 WHERE rowid = 2300;"
                               "DELETE FROM \"Gesprächsdaten\" WHERE rowid = 10"));
        QCOMPARE(text(QStringLiteral("Übersicht.rpt"), all, 5),
                 text(QStringLiteral("Übersicht.rpt"), all, 1));
    }

    void overviewPdfShowsEveryExtensionAndExactTotals()
    {
        // Taken before the report is built and compared again at the end: building and printing
        // must leave the database file byte for byte as it was.
        const QByteArray before = fileHash(m_db);
        auto doc = build(QStringLiteral("Übersicht.rpt"), kPeriod);
        QVERIFY(doc);
        QCOMPARE(doc->pageCount(), 1);
        const QString text = renderedText(*doc, QStringLiteral("overview.pdf"));
        // Extension 2 has no calls in the period but still gets a line with zeros. The amounts as
        // printed, 0,24 + 6,12 + 0,00 + 1,23, add up to 7,59, while the total line must show 7,60
        // because it is rounded from the exact sum.
        for (const char* line :
             {"Verbindungsübersicht - alle Nebenstellen",
              "Zeitraum: 01.10.1997 bis 01.11.1997 Datenbank: Data.mdb",
              "Nebenstelle Verbindungen Dauer Einheiten Betrag (€)",
              "Nebenstelle 1 1 00:02:30 2 0,24", "Nebenstelle 2 0 00:00:00 0 0,00",
              "Nebenstelle 3 2 01:00:45 51 6,12", "Nebenstelle 5 1 00:00:20 1 0,00",
              "Nebenstelle 8 1 00:10:00 10 1,23", "Gesamt 5 01:13:35 64 7,60",
              "Gedruckt am 18.12.2026 Seite 1 von 1"})
            QVERIFY2(text.contains(QString::fromUtf8(line)),
                     qPrintable(QString::fromUtf8(line) + u'\n' + text));
        // 0,24 + 6,12 + 0,0005 + 1,2345 = 7,5950: summed exactly, then rounded once.
        QCOMPARE(doc->grandTotals().amount, 75950);
        QCOMPARE(fileHash(m_db), before);
    }

    void extensionListIsInDateAndTimeOrderWithSubtotals()
    {
        auto doc =
            build(QStringLiteral("Verbindungen.rpt"),
                  kPeriod + QStringLiteral(
                                " and ({Gesprächsdaten.Nst} = 1 or {Gesprächsdaten.Nst} = 3)"));
        QVERIFY(doc);
        const QString text = renderedText(*doc, QStringLiteral("list.pdf"));
        const QStringList expected = {
            "Datum Uhrzeit Dauer Rufnummer Einheiten Betrag (€)",
            "Nebenstelle 1",
            "01.10.1997 08:00 00:02:30 0302222 2 0,24",
            "Summe Nebenstelle 1 00:02:30 1 Verbindung 2 0,24",
            "Nebenstelle 3",
            "01.10.1997 07:30 00:00:45 0304444 1 0,12",
            "15.10.1997 12:00 01:00:00 0303333 50 6,00",
            "Summe Nebenstelle 3 01:00:45 2 Verbindungen 51 6,12",
            "Gesamtsumme 01:03:15 3 Verbindungen 53 6,36",
        };
        // Each search starts behind the previous match, so the lines must appear in exactly this
        // order; other text may stand between them. A plain contains would also accept a list
        // sorted wrongly.
        qsizetype at = 0;
        for (const QString& line : expected) {
            const qsizetype found = text.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line + u'\n' + text));
            at = found + line.size();
        }
    }

    void timesNotInTheExchangeFormStillSortByDate()
    {
        QTemporaryDir dir;
        // The rows go in as 2, 3 and 1 October, so a report that kept the table's order would
        // fail. Within extension 1 the dates alone settle the order, as no two calls share a day.
        const QString db = test::makeCallDatabase(
            dir.filePath(QStringLiteral("t.mdb")),
            {
                {"02.10.1997", "10:00", "00:01:00", "1", "0302", "1", "0,12"},
                {"03.10.1997", "08:30", "00:01:00", "1", "0303", "1", "0,12"},
                {"01.10.1997", "10:00", "00:01:00", "1", "0301", "1", "0,12"},
            });
        // As text, "9:5" sorts after "10:00" because '9' is greater than '1'. The call on 3
        // October must still be placed by its date, and the report prints the time as it is
        // stored.
        test::execSql(
            db, QStringLiteral(
                    "UPDATE \"Gesprächsdaten\" SET Uhrzeit = '9:5' WHERE Rufnummer = '0303'"));
        auto doc = build(QStringLiteral("Verbindungen.rpt"), kPeriod, db);
        QVERIFY(doc);
        const QString text = renderedText(*doc, QStringLiteral("times.pdf"));
        const qsizetype first = text.indexOf(QStringLiteral("01.10.1997 10:00"));
        const qsizetype second = text.indexOf(QStringLiteral("02.10.1997 10:00"));
        const qsizetype third = text.indexOf(QStringLiteral("03.10.1997 9:5"));
        QVERIFY2(first >= 0 && first < second && second < third, qPrintable(text));
    }

    void emptySelectionGivesAnEmptyReport()
    {
        // The period starts on 2 November and ends on 1 October, so no date can meet both
        // conditions. The formula is still valid: the result is a report of one page with a note
        // and a zero total, not an error.
        auto doc = build(QStringLiteral("Verbindungen.rpt"),
                         QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,11,02) and "
                                        "{Gesprächsdaten.Datum} <= Date (1997,10,01))"));
        QVERIFY(doc);
        QCOMPARE(doc->pageCount(), 1);
        const QString text = renderedText(*doc, QStringLiteral("empty.pdf"));
        QVERIFY2(text.contains(QStringLiteral("Im gewählten Zeitraum gibt es keine Verbindungen.")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Gesamtsumme 00:00:00 0 Verbindungen 0 0,00")),
                 qPrintable(text));
    }

    void longListBreaksIntoNumberedPages()
    {
        std::vector<store::CallTexts> calls;
        // 150 calls of one minute, one unit and 0,12 each, 75 for each of the extensions 1 and 2.
        // That gives 02:30:00, 150 units and 18,00 in the total line. The days run from 1 to 28
        // October, all inside kPeriod.
        for (int i = 0; i < 150; ++i)
            calls.push_back({QStringLiteral("%1.10.1997").arg(1 + i % 28),
                             QStringLiteral("%1:00").arg(i % 24, 2, 10, QLatin1Char('0')),
                             "00:01:00", QString::number(1 + i % 2), "0301", "1", "0,12"});
        QTemporaryDir dir;
        const QString db = test::makeCallDatabase(dir.filePath(QStringLiteral("long.mdb")), calls);
        auto doc = build(
            QStringLiteral("Verbindungen.rpt"),
            kPeriod + QStringLiteral(" and ({Gesprächsdaten.Nst} = 1 or {Gesprächsdaten.Nst} = 2)"),
            db);
        QVERIFY(doc);
        QVERIFY(doc->pageCount() >= 3);
        const QString text = renderedText(*doc, QStringLiteral("long.pdf"));
        const int pages = doc->pageCount();
        // Every page must carry its own number together with the final page count, so the count
        // has to be known before the first page is written.
        for (int p = 1; p <= pages; ++p)
            QVERIFY2(text.contains(QStringLiteral("Seite %1 von %2").arg(p).arg(pages)),
                     qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Gesamtsumme 02:30:00 150 Verbindungen 150 18,00")));
        // Shows that no call is lost or printed twice at a page break. It works because no sum
        // contains "0,12": the subtotals are 9,00 and the total is 18,00.
        QCOMPARE(text.count(QStringLiteral("0,12")), 150);
    }

    // An empty definition or database column stands for the valid one, so each row breaks exactly
    // one of the two inputs and the message can be tied to it.
    void failuresNameTheFile_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no definition")
            << QStringLiteral("/nonexistent/Übersicht.rpt") << QString()
            << QStringLiteral("„/nonexistent/Übersicht.rpt“ kann nicht geöffnet werden");
        QTest::newRow("no database")
            << QString() << QStringLiteral("/nonexistent/Data.mdb")
            << QStringLiteral("„/nonexistent/Data.mdb“ kann nicht gelesen werden");
    }
    void failuresNameTheFile()
    {
        QFETCH(QString, definition);
        QFETCH(QString, database);
        QFETCH(QString, expected);
        auto doc = ReportDocument::build(
            {definition.isEmpty() ? test::definitionFile(QStringLiteral("Übersicht.rpt"))
                                  : definition,
             database.isEmpty() ? m_db : database, kPeriod, QDate(2026, 1, 1)});
        QVERIFY(!doc.ok());
        QVERIFY2(doc.error().contains(expected), qPrintable(doc.error()));
        QVERIFY(!QFile::exists(QStringLiteral("/nonexistent/Data.mdb")));
    }

    // Any text the take-over stored as Dauer or Uhrzeit: the call is shown with its text,
    // counted with no time, and a note says how many there are.
    void oddDurationsAndTimesAreShownAndCounted()
    {
        QTemporaryDir dir;
        const QString db =
            test::makeCallDatabase(dir.filePath(QStringLiteral("odd.mdb")), test::periodCalls());
        // Two calls get an odd duration (0303333 and 0304444) and two an odd time (0304444 and
        // 0302222). One call is in both groups, so each note must count 2 on its own. "24:00" has
        // the right shape but is no time of day.
        test::execSql(
            db, QStringLiteral("UPDATE \"Gesprächsdaten\" SET Dauer = '1:2' WHERE Rufnummer = "
                               "'0303333';"
                               "UPDATE \"Gesprächsdaten\" SET Dauer = 'lang', Uhrzeit = '9 Uhr' "
                               "WHERE Rufnummer = '0304444';"
                               "UPDATE \"Gesprächsdaten\" SET Uhrzeit = '24:00' WHERE Rufnummer = "
                               "'0302222'"));
        auto list = build(QStringLiteral("Verbindungen.rpt"),
                          kPeriod + QStringLiteral(" and ({Gesprächsdaten.Nst} = 1 or "
                                                   "{Gesprächsdaten.Nst} = 3)"),
                          db);
        QVERIFY(list);
        const QString text = renderedText(*list, QStringLiteral("odd.pdf"));
        // Both calls of extension 3 have lost their duration, so its subtotal is 00:00:00 while
        // units and amount stay complete. Only the 00:02:30 of extension 1 is left for the total.
        for (const char* line :
             {"01.10.1997 9 Uhr lang 0304444 1 0,12", "15.10.1997 12:00 1:2 0303333 50 6,00",
              "01.10.1997 24:00 00:02:30 0302222 2 0,24",
              "Summe Nebenstelle 3 00:00:00 2 Verbindungen 51 6,12",
              "Gesamtsumme 00:02:30 3 Verbindungen 53 6,36",
              "* 2 Verbindungen haben eine Dauer, die keine Zeit h:mm:ss ist; sie sind mit der "
              "Dauer 0 gezählt.",
              "* 2 Verbindungen haben eine Uhrzeit, die keine Zeit hh:mm ist."})
            QVERIFY2(text.contains(QString::fromUtf8(line)),
                     qPrintable(QString::fromUtf8(line) + u'\n' + text));
        // The overview shows no times of day, so only the durations are noted.
        auto overview = build(QStringLiteral("Übersicht.rpt"), kPeriod, db);
        QVERIFY(overview);
        QCOMPARE(overview->grandTotals().count, 5);
        // Extensions 1, 5 and 8 give 150 + 20 + 600 = 770 seconds. The two calls of extension 3
        // add nothing but are still among the 5 counted.
        QCOMPARE(overview->grandTotals().seconds, 2 * 60 + 30 + 20 + 10 * 60);
        // notes() holds the bare sentences; the "* " before them appears only in the printed text.
        // Comparing the whole vector also proves that there is no second note about times.
        QCOMPARE(overview->notes(),
                 std::vector<QString>{QStringLiteral(
                     "2 Verbindungen haben eine Dauer, die keine Zeit h:mm:ss ist; sie sind mit "
                     "der Dauer 0 gezählt.")});
    }

    // Two amounts near the largest the column holds: their sum is no number of the report.
    void overflowingTotalsAreMarkedNotWrapped()
    {
        QTemporaryDir dir;
        const QString db =
            test::makeCallDatabase(dir.filePath(QStringLiteral("big.mdb")), test::periodCalls());
        // A signed 64-bit integer ends at 9223372036854775807, so one such amount fits with 807 to
        // spare and the sum of two does not. Extension 3 has two calls in the period, which makes
        // both its own sum and the grand total overflow.
        test::execSql(db, QStringLiteral("UPDATE \"Gesprächsdaten\" SET Betrag = "
                                         "9223372036854775000 WHERE Nst = 3"));
        auto doc = build(QStringLiteral("Übersicht.rpt"), kPeriod, db);
        QVERIFY(doc);
        // The overflow value is a set of flags, one per summed quantity. An amount that overflows
        // must not spoil the units, which are still printed as 51 and 64.
        QVERIFY(doc->grandTotals().overflow & Totals::AmountOverflow);
        QVERIFY(!(doc->grandTotals().overflow & Totals::UnitsOverflow));
        const QString text = renderedText(*doc, QStringLiteral("big.pdf"));
        // The word replaces only the sums that overflowed. Extension 8 keeps its 1,23, and the
        // overflowed rows keep their durations and units.
        for (const char* line :
             {"Nebenstelle 3 2 01:00:45 51 Überlauf", "Nebenstelle 8 1 00:10:00 10 1,23",
              "Gesamt 5 01:13:35 64 Überlauf",
              "* Eine Summe ist zu groß für eine Zahl dieses Berichts; statt "
              "ihrer steht „Überlauf“."})
            QVERIFY2(text.contains(QString::fromUtf8(line)),
                     qPrintable(QString::fromUtf8(line) + u'\n' + text));
    }

    // A write cut short (here by a file size limit, as by a full disk) or cancelled is an
    // error and leaves the earlier file of that name as it was.
    void pdfWrittenCompletelyOrNotAtAll()
    {
        auto doc = build(QStringLiteral("Verbindungen.rpt"), kPeriod);
        QVERIFY(doc);
        const QString pdf = m_dir.filePath(QStringLiteral("cut.pdf"));
        // Puts seven known bytes at the target path. The QFile closes and flushes when the lambda
        // returns, so the content is on file before the size limit is set.
        const auto earlier = [&] {
            QFile f(pdf);
            return f.open(QIODevice::WriteOnly) && f.write("earlier") == 7;
        };
        QVERIFY(earlier());

        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit saved = limit;
        // A write past the limit raises SIGXFSZ, which ends the process by default. When the
        // signal is ignored, the write fails with an error instead, and that is the case to be
        // tested.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards without special rights.
        limit.rlim_cur = 2000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const Status cut = doc->writePdf(pdf);
        // Limit and handler are restored before the first QVERIFY on the result. A failing check
        // leaves the function at once, and the limit holds for the whole process, so later tests
        // and any log file would run into it.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!cut.ok());
        QVERIFY2(cut.error().contains(pdf), qPrintable(cut.error()));
        QCOMPARE(fileHash(pdf), QCryptographicHash::hash("earlier", QCryptographicHash::Sha256));

        int told = 0;
        // The callback gets the pages done and the total, and returning false cancels. It refuses
        // only at done == total, the latest possible moment, so even a document with all its pages
        // reported must not replace the earlier file.
        const Status cancelled = doc->writePdf(pdf, [&](int done, int total) {
            ++told;
            return done < total; // cancelled on the last page
        });
        QCOMPARE(cancelled.error(), outputCancelled());
        // Told once per page, the last one included.
        QCOMPARE(told, doc->pageCount());
        QCOMPARE(fileHash(pdf), QCryptographicHash::hash("earlier", QCryptographicHash::Sha256));
        // The pattern also matches names that continue after "cut.pdf", so a partial or temporary
        // file left beside the target under such a name would show up here.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("cut.pdf*")}, QDir::Files),
                 QStringList{QStringLiteral("cut.pdf")});

        // The same document can still be written after a failed and a cancelled attempt, and a
        // successful write does replace the earlier file.
        QVERIFY(doc->writePdf(pdf).ok());
        QVERIFY(test::pdfText(pdf).contains(QStringLiteral("Gesamtsumme")));
    }

    // Pages as data: a group that goes on over a break gets its heading again, and with a
    // page per group each group after the first heads a page of its own.
    void groupsOverPageBreaks_data()
    {
        QTest::addColumn<bool>("pagePerGroup");
        QTest::newRow("flowing") << false;
        QTest::newRow("page per group") << true;
    }
    // Feeds ReportLayout directly with rows made in memory, without a database or a PDF. Each page
    // is reduced to a short string of its group lines, so one list comparison shows where
    // headings, repeated headings, footers and the total fall.
    void groupsOverPageBreaks()
    {
        QFETCH(bool, pagePerGroup);
        auto def = ReportDefinition::load(test::definitionFile(QStringLiteral("Verbindungen.rpt")));
        QVERIFY(def);
        ReportRows rows;
        // 80 calls of extension 1 (more than a page), then 3 of extension 2 and 3 of 3.
        for (int i = 0; i < 86; ++i) {
            // The braces give the columns that aren't set below their default values. The layout
            // needs only a date and the extension here, as the test looks at grouping and not at
            // cell texts.
            std::array<store::FieldValue, store::CallColumnCount> call{};
            call[store::Datum] = {
                store::FieldValue::Kind::Date, QDate(1997, 10, 1).toJulianDay(), {}};
            // i = 0 to 79 goes to extension 1, 80 to 82 to extension 2 and 83 to 85 to extension
            // 3. The rows are appended already in group order.
            call[store::Nst] = {store::FieldValue::Kind::Integer, i < 80 ? 1 : i < 83 ? 2 : 3, {}};
            QVERIFY(rows.calls.append(call).ok());
        }
        const ReportLayout layout(*def, rows, {QString(), QString(), QDate(), pagePerGroup, {}});
        QStringList pages; // the group lines of each page: H1 heading, C1 continued, F1 footer
        for (int p = 0; p < layout.pageCount(); ++p) {
            QStringList seen;
            int details = 0;
            for (const Line& line : layout.pageLines(p)) {
                // A lambda, so that line.index is used as a group index only in the branches for
                // group lines. It isn't evaluated for details and the grand total.
                const auto group = [&] { return QString::number(layout.groups()[line.index].key); };
                if (line.kind == LineKind::Detail)
                    ++details;
                else if (line.kind == LineKind::GroupHeader)
                    seen << u'H' + group();
                else if (line.kind == LineKind::ContinuedHeader)
                    seen << u'C' + group();
                else if (line.kind == LineKind::GroupFooter)
                    seen << u'F' + group();
                else if (line.kind == LineKind::GrandTotal)
                    seen << QStringLiteral("T");
            }
            // No page may consist of headings, footers or the total alone; at least one call
            // stands on each.
            QVERIFY(details > 0);
            pages << seen.join(u' ');
        }
        // The 80 calls of extension 1 take two pages, so "C1 F1" follows "H1" in both modes.
        // Flowing, the other groups share the second page; with a page per group they get a third
        // and a fourth. The grand total stays on the page of the last group.
        const QStringList expected = pagePerGroup ? QStringList{"H1", "C1 F1", "H2 F2", "H3 F3 T"}
                                                  : QStringList{"H1", "C1 F1 H2 F2 H3 F3 T"};
        QCOMPARE(pages, expected);
        // The break and the repeated heading must not split the group: it remains one group with
        // all 80 calls.
        QCOMPARE(layout.groups()[0].totals.count, 80);
    }

    void definitionErrorsGiveFileAndLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "# Kommentar\nTabelle: Gesprächsdaten\nTitel: T\n";
        const QByteArray column = "Spalte: Betrag | Betrag | 30 | rechts | Summe\n";
        QTest::newRow("unknown key") << head + "Farbe: rot\n" + column << 4 << "„Farbe“";
        QTest::newRow("no colon") << head + "Spalte Betrag\n" << 4 << "Schlüssel: Wert";
        QTest::newRow("unknown field") << head + "Spalte: X | Preis | 30 | rechts | keine\n"
                                       << 4 << "„Preis“";
        QTest::newRow("four parts") << head + "Spalte: X | Betrag | 30 | rechts\n"
                                    << 4 << "fünf Angaben";
        QTest::newRow("bad width") << head + "Spalte: X | Betrag | breit | rechts | keine\n"
                                   << 4 << "„breit“";
        QTest::newRow("sum of a text") << head + "Spalte: X | Rufnummer | 30 | rechts | Summe\n"
                                       << 4 << "Summiert";
        QTest::newRow("other table") << QByteArray("Tabelle: Kunden\n") << 1 << "„Gesprächsdaten“";
        QTest::newRow("group by text")
            << head + "Gruppe: Rufnummer\n" + column << 4 << "Zahl oder einem Datum";
        // The range runs downwards, 8 to 1. The error belongs to the line of the values, 5, not to
        // that of the group on 4.
        QTest::newRow("bad group values")
            << head + "Gruppe: Nst\nGruppenwerte: 8-1\n" + column << 5 << "von-bis";
        QTest::newRow("too wide") << head + column + column + column + column + column + column << 9
                                  << "170 mm";
        QTest::newRow("no title") << QByteArray("Tabelle: Gesprächsdaten\n") + column << 2
                                  << "„Titel“";
        QTest::newRow("no column") << head << 3 << "keine Spalte";
        QTest::newRow("continuation without group")
            << head + "Fortsetzung: weiter\n" + column << 5 << "„Gruppe“";
        QTest::newRow("bad date form") << head + "Datumsform: mittel\n" << 4 << "„kurz“";
    }
    void definitionErrorsGiveFileAndLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        // The text is parsed from memory; the path serves only as the name in the message, and no
        // such file has to exist.
        auto def = ReportDefinition::parse(text, QStringLiteral("/x/Test.rpt"));
        QVERIFY(!def.ok());
        QVERIFY2(
            def.error().startsWith(
                QStringLiteral("Die Berichtsdefinition „/x/Test.rpt“ ist fehlerhaft, Zeile %1:")
                    .arg(line)),
            qPrintable(def.error()));
        QVERIFY2(def.error().contains(reason), qPrintable(def.error()));
    }

    void shippedDefinitionsParse()
    {
        for (const char* name : {"Übersicht.rpt", "Verbindungen.rpt"}) {
            auto def = ReportDefinition::load(test::definitionFile(QString::fromUtf8(name)));
            QVERIFY_OK(def);
        }
    }
};

// QTEST_MAIN supplies main and the application object. The class with Q_OBJECT is defined in a
// .cpp file, so its moc output has to be included here, after the class, or the test won't link.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
