// The selection formula: the formulas the report commands build select the right calls of a
// real database file; anything outside the language is refused with its position.
#include "reports/core/Formula.h"
#include "reports/core/ReportDocument.h"
#include "tests/reports/Fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using namespace orvan::reports;

namespace {

// Date takes year, month, day. The outer parentheses keep the period together when the tests
// append further conditions with "and".
const QString kPeriod = QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,10,01) and "
                                       "{Gesprächsdaten.Datum} <= Date (1997,11,01))");

// The fields Formula::parse is given in the refusal tests, which need neither a database nor a
// report definition. The text fields are listed too: Rufnummer must be refused as a text field,
// not as an unknown one.
std::vector<FormulaField> callFields()
{
    using K = FormulaField::Kind;
    return {{"Datum", K::Date},         {"Uhrzeit", K::Text},   {"Dauer", K::Text},
            {"Nst", K::Number},         {"Rufnummer", K::Text}, {"Einheiten", K::Number},
            {"Betrag", K::Number, true}};
}

} // namespace

class TestFormula : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Set once by initTestCase and then only read; the test that changes a row builds its own
    // file, so the counts expected here stay valid.
    QString m_db;

    // The extensions of the selected calls, in the report's order, and the call count.
    QList<int> selected(const QString& formula, qint64* count = nullptr)
    {
        // The formula goes through a whole report run, so it is tried on the real table and not
        // just parsed. The date is fixed and does not follow the clock.
        auto doc = ReportDocument::build({test::definitionFile(QStringLiteral("Übersicht.rpt")),
                                          m_db, formula, QDate(2026, 1, 1)});
        // A failed run gives the list {-1}, which no data row expects, so the comparison fails and
        // the warning shows why. The count is left as the caller set it.
        if (!doc) {
            qWarning() << doc.error();
            return {-1};
        }
        // Groups without rows are left out, so the list names just the extensions that have a
        // selected call.
        QList<int> nst;
        for (const auto& g : (*doc)->groups())
            if (g.rowCount > 0)
                nst << int(g.key);
        if (count)
            *count = (*doc)->grandTotals().count;
        return nst;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db =
            test::makeCallDatabase(m_dir.filePath(QStringLiteral("Data.mdb")), test::periodCalls());
    }

    // The extensions and the count are both compared because the list alone would miss a lost
    // call: extension 3 has two calls in the period, so four extensions stand for five calls.
    void selectsTheCallsOfThePeriod_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QList<int>>("extensions");
        QTest::addColumn<qint64>("count");
        QTest::newRow("overview, both bounds inclusive")
            << kPeriod << QList<int>{1, 3, 5, 8} << qint64(5);
        QTest::newRow("extensions 1, 3 and 8")
            << kPeriod + QStringLiteral(" and ({Gesprächsdaten.Nst} = 1 or {Gesprächsdaten.Nst} = "
                                        "3 or {Gesprächsdaten.Nst} = 8)")
            << QList<int>{1, 3, 8} << qint64(4);
        QTest::newRow("extension 5 alone")
            << kPeriod + QStringLiteral(" and ({Gesprächsdaten.Nst} = 5)") << QList<int>{5}
            << qint64(1);
        // Each term starts with the four characters " or ", and mid(4) drops the first of them.
        // Extensions 2, 4, 6 and 7 have no call in the period, so naming them must not change the
        // result.
        QString all;
        for (int n = 1; n <= 8; ++n)
            all += QStringLiteral(" or {Gesprächsdaten.Nst} = %1").arg(n);
        QTest::newRow("all eight extensions")
            << kPeriod + QStringLiteral(" and (") + all.mid(4) + u')' << QList<int>{1, 3, 5, 8}
            << qint64(5);
        // A single day counts in full: the calls of 01.10.1997 at 08:00 and 07:30 are both
        // selected.
        QTest::newRow("start day equal to end day")
            << QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,10,01) and "
                              "{Gesprächsdaten.Datum} <= Date (1997,10,01))")
            << QList<int>{1, 3} << qint64(2);
        // An empty period is a valid run without calls, not an error; an error would show as {-1}
        // instead of the empty list.
        QTest::newRow("start after end")
            << QStringLiteral("({Gesprächsdaten.Datum} >= Date (1997,11,02) and "
                              "{Gesprächsdaten.Datum} <= Date (1997,10,01))")
            << QList<int>{} << qint64(0);
        // Without a formula the two calls outside the period count as well, which brings in
        // extension 2 and makes seven calls.
        QTest::newRow("empty formula selects all")
            << QString() << QList<int>{1, 2, 3, 5, 8} << qint64(7);
        QTest::newRow("words in any case, no blanks")
            << QStringLiteral(
                   "{Gesprächsdaten.Nst}=2 "
                   "OR({Gesprächsdaten.Datum}>=date(1997,11,1)AND{Gesprächsdaten.Nst}=8)")
            << QList<int>{2, 8} << qint64(2);
        // Of the amounts only 6,00 and 1,2345 reach 1. The 0,60 of extension 2 must stay out,
        // which it would not if the amount and the number were compared in different units.
        QTest::newRow("currency against whole units")
            << QStringLiteral("{Gesprächsdaten.Betrag} >= 1") << QList<int>{3, 8} << qint64(2);
    }
    void selectsTheCallsOfThePeriod()
    {
        QFETCH(QString, formula);
        QFETCH(QList<int>, extensions);
        QFETCH(qint64, count);
        // Starts at a count that no row expects, so a run that fails before setting it cannot
        // pass.
        qint64 selectedCount = -1;
        QCOMPARE(selected(formula, &selectedCount), extensions);
        QCOMPARE(selectedCount, count);
    }

    void aCallWithoutDateIsNotSelected()
    {
        QTemporaryDir dir;
        const QString db =
            test::makeCallDatabase(dir.filePath(QStringLiteral("n.mdb")), test::periodCalls());
        // This call lies on 01.10.1997, inside the period. With its date gone the run must still
        // succeed and count four calls instead of five.
        test::execSql(
            db, QStringLiteral(
                    "UPDATE \"Gesprächsdaten\" SET Datum = NULL WHERE Rufnummer = '0302222'"));
        auto doc = ReportDocument::build({test::definitionFile(QStringLiteral("Übersicht.rpt")), db,
                                          kPeriod, QDate(2026, 1, 1)});
        QVERIFY_OK(doc);
        QCOMPARE((*doc)->grandTotals().count, 4);
    }

    // Positions count characters from 1. "{Gesprächsdaten.Nst}" is 20 characters long, so after a
    // blank the operator stands at 22 and the value at 24.
    void refusesWhatIsOutsideTheLanguage_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("reason");
        QTest::newRow("greater than") << "{Gesprächsdaten.Nst} > 1" << 22 << "nicht erlaubt";
        QTest::newRow("not equal") << "{Gesprächsdaten.Nst} <> 1" << 22 << "„<>“";
        // The position is that of the word Date, not of the day or month that is out of range.
        QTest::newRow("impossible date")
            << "{Gesprächsdaten.Datum} >= Date (1997,02,30)" << 27 << "kein gültiges Datum";
        QTest::newRow("month 13") << "{Gesprächsdaten.Datum} >= Date (1997,13,01)" << 27
                                  << "kein gültiges Datum";
        // A comparison of mismatched kinds is reported at the field, hence position 1.
        QTest::newRow("date with a number")
            << "{Gesprächsdaten.Datum} >= 19971001" << 1 << "ein Datum mit eine Zahl";
        QTest::newRow("unknown field") << "{Gesprächsdaten.Anschluss} = 1" << 1 << "„Anschluss“";
        QTest::newRow("unknown table") << "{Anrufe.Nst} = 1" << 1 << "„Anrufe“";
        QTest::newRow("no table") << "{Nst} = 1" << 1 << "Punkt";
        QTest::newRow("text field") << "{Gesprächsdaten.Rufnummer} = 1" << 1 << "Textfeld";
        QTest::newRow("open parenthesis") << "({Gesprächsdaten.Nst} = 1" << 26 << "„)“";
        // A formula that stops too early is reported one past its last character: 28 characters
        // give 29.
        QTest::newRow("dangling and") << "{Gesprächsdaten.Nst} = 1 and" << 29 << "Ende der Formel";
        QTest::newRow("other word")
            << "{Gesprächsdaten.Nst} = 1 xor {Gesprächsdaten.Nst} = 2" << 26 << "„xor“";
        QTest::newRow("not") << "not {Gesprächsdaten.Nst} = 1" << 1 << "„not“";
        QTest::newRow("SQL after it") << "{Gesprächsdaten.Nst} = 1; DROP TABLE x" << 25 << "„;“";
        QTest::newRow("string") << "{Gesprächsdaten.Nst} = '1'" << 24 << "„'“";
        // The position is that of the opening brace, not of the end of the formula where the
        // search for its partner gives up.
        QTest::newRow("unclosed brace") << "{Gesprächsdaten.Nst = 1" << 1 << "„}“";
        QTest::newRow("date without day")
            << "{Gesprächsdaten.Datum} >= Date (1997,10)" << 40 << "„,“";
        QTest::newRow("negative number") << "{Gesprächsdaten.Nst} = -1" << 24 << "„-“";
        QTest::newRow("comparison alone") << "{Gesprächsdaten.Nst}" << 21 << "Vergleich";
        QTest::newRow("chained comparison") << "{Gesprächsdaten.Nst} = 1 = 1" << 26 << "„=“";
        // This number would still fit into a signed 64-bit integer, so the limit of the language
        // is lower than that of the type.
        QTest::newRow("huge number")
            << "{Gesprächsdaten.Nst} = 1234567890123456789" << 24 << "zu groß";
    }
    void refusesWhatIsOutsideTheLanguage()
    {
        QFETCH(QString, formula);
        QFETCH(int, position);
        QFETCH(QString, reason);
        const auto fields = callFields();
        auto parsed = Formula::parse(formula, QStringLiteral("Gesprächsdaten"), fields);
        QVERIFY(!parsed.ok());
        // The colon belongs to the expected start, so an expected position 2 could not match a
        // reported 22.
        QVERIFY2(parsed.error().startsWith(
                     QStringLiteral("Fehler in der Auswahlformel an Zeichen %1:").arg(position)),
                 qPrintable(parsed.error()));
        QVERIFY2(parsed.error().contains(reason), qPrintable(parsed.error()));
    }

    // The same impossible date as above, now through the whole run: the build must fail and pass
    // the parser's position on.
    void aRefusedFormulaFailsTheRun()
    {
        auto doc = ReportDocument::build(
            {test::definitionFile(QStringLiteral("Übersicht.rpt")), m_db,
             QStringLiteral("{Gesprächsdaten.Datum} >= Date (1997,02,30)"), QDate(2026, 1, 1)});
        QVERIFY(!doc.ok());
        QVERIFY2(doc.error().contains(QStringLiteral("Zeichen 27")), qPrintable(doc.error()));
    }

    void deepNestingIsRefusedNotOverflowed()
    {
        // The parentheses balance and the comparison inside is valid, so depth is the only ground
        // for refusal. A parser that recursed without a limit would exhaust the stack here.
        const QString formula = QString(100000, u'(') + QStringLiteral("{Gesprächsdaten.Nst} = 1") +
                                QString(100000, u')');
        const auto fields = callFields();
        auto parsed = Formula::parse(formula, QStringLiteral("Gesprächsdaten"), fields);
        QVERIFY(!parsed.ok());
        QVERIFY(parsed.error().contains(QStringLiteral("verschachtelt")));
    }
};

// Nothing here needs fonts or a screen, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestFormula)
#include "tst_formula.moc"
