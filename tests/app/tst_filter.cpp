// The filter row above the call list and the totals line below it.
#include "app/CallListPrint.h"
#include "app/FilterRow.h"
#include "app/Help.h"
#include "app/Main.h"
#include "common/Settings.h"
#include "export/core/CallExport.h"
#include "store/CallFilter.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QTest>
#include <QTreeView>

using namespace orvan;

namespace {

// Dates, extensions and numbers chosen so that each case below picks a different set.
const std::vector<store::CallTexts> kCalls{
    {"31.12.97", "23:59", "00:01:00", "1", "08912345", "1", "0,12"},
    {"01.01.98", "00:00", "00:10:00", "3", "0691234567", "5", "0,60"},
    {"15.01.98", "12:30", "01:00:01", "3", "01701234", "30", "3,60"},
    {"31.01.98", "08:15", "00:00:59", "8", "0089123", "2", "0,24"},
    {"01.02.98", "17:45", "10:00:00", "5", "06923740419", "250", "9999,99"},
    {"14.02.98", "09:00", "00:03:20", "1", "089", "12", "1,44"},
};

// The sums of the fixture's rows, worked out here from the texts.
store::CallTotals expectedTotals(const QList<int>& rows)
{
    // Builds the expected sums without the store's own conversions, so an error there cannot hide
    // in both sides of a comparison. The indices in rows point into kCalls.
    store::CallTotals t;
    for (int i : rows) {
        const store::CallTexts& c = kCalls[size_t(i)];
        // The texts must hold "hh:mm:ss" and an amount with a comma, since the parts are taken by
        // index. "01:00:01" gives 1 * 3600 + 0 * 60 + 1 = 3601 seconds.
        const QStringList hms = c[store::Dauer].split(u':');
        const QStringList money = c[store::Betrag].split(u',');
        t.count += 1;
        t.seconds += hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt();
        t.units += c[store::Einheiten].toInt();
        // Amounts are counted in ten-thousandths: "1,44" gives (1 * 100 + 44) * 100 = 14400. Two
        // digits after the comma are needed; "1,4" would count as 1,04.
        t.amount += (money[0].toLongLong() * 100 + money[1].toLongLong()) * 100;
    }
    return t;
}

} // namespace

// Qt Test runs all cases on one object, so the prompter, the help engine and the printer stay the
// same throughout, while init renews the folder and the settings. Each case opens its own window
// and drops it before the next init.
class TestFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void matching_data();
    void matching();
    void totalsText_data();
    void totalsText();
    void sumsBeyondRange();
    void keysAndToolbar();
    void keptOverSortAndReload();
    void printedAndExportedAreTheShownOnes();

private:
    std::unique_ptr<app::Main> openMain();
    std::unique_ptr<QTemporaryDir> m_dir;
    test::ScriptedPrompter m_prompter;
    app::HelpWindowEngine m_help;
    QPrinter m_printer{QPrinter::HighResolution};
};

// Runs before each case and before each data row. The file name written as the last one opened is
// what makes Form_Load list the six fixture calls.
void TestFilter::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    common::Settings::write(common::kLastFileKey,
                            test::makeCallDatabase(m_dir->filePath("calls.mdb"), kCalls));
}

// Gives null when the window refuses to load. Callers check that with QVERIFY themselves, because
// the macro returns without a value and cannot stand in a function that returns one.
std::unique_ptr<app::Main> TestFilter::openMain()
{
    auto main = std::make_unique<app::Main>(m_prompter, m_help, m_printer);
    if (!main->Form_Load(false))
        return {};
    main->show();
    return main;
}

// The numbers under "shown" are indices into kCalls in table order; matching compares them as a
// list, so order counts as well as membership.
void TestFilter::matching_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<int>>("extensions");
    QTest::addColumn<int>("numberMatch"); // 0 anywhere, 1 prefix
    QTest::addColumn<QString>("number");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<bool>("datesReadable");

    QTest::newRow("nothing set") << ""
                                 << "" << QList<int>{} << 0 << "" << QList<int>{0, 1, 2, 3, 4, 5}
                                 << true;
    QTest::newRow("from, inclusive")
        << "31.01.1998"
        << "" << QList<int>{} << 0 << "" << QList<int>{3, 4, 5} << true;
    QTest::newRow("to, inclusive, two-digit year")
        << ""
        << "1.1.98" << QList<int>{} << 0 << "" << QList<int>{0, 1} << true;
    QTest::newRow("period over the new year")
        << "31.12.97"
        << "15.1.98" << QList<int>{} << 0 << "" << QList<int>{0, 1, 2} << true;
    // A start after the end gives an empty list; the two are not swapped. Both dates can be read,
    // so the totals line carries no warning.
    QTest::newRow("start after end") << "1.2.98"
                                     << "1.1.98" << QList<int>{} << 0 << "" << QList<int>{} << true;
    QTest::newRow("one extension") << ""
                                   << "" << QList<int>{3} << 0 << "" << QList<int>{1, 2} << true;
    QTest::newRow("first and last extension")
        << ""
        << "" << QList<int>{1, 8} << 0 << "" << QList<int>{0, 3, 5} << true;
    // "089" stands at the start of calls 0 and 5 and inside "0089123" of call 3. The prefix row
    // below therefore loses call 3.
    QTest::newRow("digits anywhere")
        << ""
        << "" << QList<int>{} << 0 << "089" << QList<int>{0, 3, 5} << true;
    QTest::newRow("prefix") << ""
                            << "" << QList<int>{} << 1 << "089" << QList<int>{0, 5} << true;
    // The search is reduced to "0692374", which occurs in "06923740419" but not in "0691234567".
    QTest::newRow("blanks and slashes in the search")
        << ""
        << "" << QList<int>{} << 0 << "069 / 2374" << QList<int>{4} << true;
    // The conditions narrow each other: the period leaves calls 1 to 5, extensions 1 and 3 leave
    // 1, 2 and 5, and "1234" drops call 5, whose number is "089".
    QTest::newRow("all together") << "1.1.98"
                                  << "14.2.98" << QList<int>{1, 3} << 0 << "1234"
                                  << QList<int>{1, 2} << true;
    // The unreadable start drops out alone. The end still holds, so calls 0 to 2 remain, and
    // datesReadable turns false.
    QTest::newRow("a date that is none sets no bound")
        << "31.02.98"
        << "15.1.98" << QList<int>{} << 0 << "" << QList<int>{0, 1, 2} << false;
}

void TestFilter::matching()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<int>, extensions);
    QFETCH(int, numberMatch);
    QFETCH(QString, number);
    QFETCH(QList<int>, shown);
    QFETCH(bool, datesReadable);

    auto main = openMain();
    QVERIFY(main);
    main->showFilterRow(true);
    app::FilterRow* row = main->filterRow();
    row->txt_von()->setText(from);
    row->txt_bis()->setText(to);
    for (int n : extensions)
        row->NSt(n)->setChecked(true);
    row->numberMatch()->setCurrentIndex(numberMatch);
    row->txt_Rufnummer()->setText(number);
    // Applies the fields at once instead of waiting for the pause that follows typing.
    main->applyFilter();

    // The list is unsorted: rows show in table order. Each is found in the fixture by its time.
    const store::CallListModel& list = main->callList();
    // Times work as keys because no two fixture calls share one, so each shown row adds exactly
    // one index.
    QList<int> seen;
    for (int r = 0; r < list.rowCount(); ++r)
        for (int i = 0; i < int(kCalls.size()); ++i)
            if (kCalls[size_t(i)][store::Uhrzeit] == list.text(r, store::Uhrzeit))
                seen << i;
    QCOMPARE(seen, shown);
    QCOMPARE(store::totalsText(list.totals()), store::totalsText(expectedTotals(shown)));
    QCOMPARE(row->datesReadable(), datesReadable);
    // Checked as a beginning, since the warning about an unreadable date may stand in the same
    // line.
    QVERIFY(main->totalsLine()->text().startsWith(store::totalsText(expectedTotals(shown))));
    QCOMPARE(main->totalsLine()->text().contains(QStringLiteral("Datum ungültig")), !datesReadable);
}

void TestFilter::totalsText_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<int>{}
                          << "0 Verbindungen, Dauer 00:00:00, 0 Einheiten, Betrag 0,00";
    QTest::newRow("one call, one unit")
        << QList<int>{0} << "1 Verbindung, Dauer 00:01:00, 1 Einheit, Betrag 0,12";
    // Worked by hand: 60 + 600 + 3601 + 59 + 36000 + 200 = 40520 seconds, which is 11:15:20, and 1
    // + 5 + 30 + 2 + 250 + 12 = 300 units.
    QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4, 5}
                         << "6 Verbindungen, Dauer 11:15:20, 300 Einheiten, Betrag 10.005,99";
}

void TestFilter::totalsText()
{
    QFETCH(QList<int>, rows);
    QFETCH(QString, text);
    QCOMPARE(store::totalsText(expectedTotals(rows)), text);
}

void TestFilter::sumsBeyondRange()
{
    // Sums past 99 hours keep every digit; a sum beyond 64 bits is not shown as a wrong figure.
    QCOMPARE(store::formatTotalDuration(1234 * 3600 + 5 * 60), QStringLiteral("1234:05:00"));
    // The first call fills the amount exactly to its limit, which can still be shown; one more
    // step passes it. Count, duration and units stay readable beside the overflow word.
    store::CallTotals huge;
    huge.addCall(0, 1, std::numeric_limits<store::convert::Amount>::max());
    QVERIFY(!store::totalsText(huge).contains(QStringLiteral("Überlauf")));
    huge.addCall(0, 0, 1);
    QCOMPARE(store::totalsText(huge),
             QStringLiteral("2 Verbindungen, Dauer 00:00:00, 1 Einheit, Betrag Überlauf"));
}

void TestFilter::keysAndToolbar()
{
    auto main = openMain();
    QVERIFY(main);
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    QVERIFY(!main->filterRowShown());
    QCOMPARE(main->totalsLine()->text(), store::totalsText(expectedTotals({0, 1, 2, 3, 4, 5})));

    // Ctrl+F shows the row with the cursor in its first field; typing filters once it pauses.
    QTest::keyClick(main.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(main->filterRowShown());
    // Focus arrives through the event loop, so the check is repeated until it holds or times out.
    QTRY_VERIFY(main->filterRow()->txt_von()->hasFocus());
    QTest::keyClicks(main->filterRow()->txt_Rufnummer(), QStringLiteral("089"));
    QTRY_COMPARE(main->callList().rowCount(), 3);
    QCOMPARE(main->totalsLine()->text(), store::totalsText(expectedTotals({0, 3, 5})));
    // Ctrl+F again goes back to the row; it does not hide it.
    QTest::keyClick(main->filterRow()->txt_Rufnummer(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(main->filterRowShown());
    QTRY_VERIFY(main->filterRow()->txt_von()->hasFocus());
    QCOMPARE(main->callList().rowCount(), 3);

    // Esc hides it and every call shows again; the toolbar button brings the search back.
    QTest::keyClick(main->filterRow()->txt_Rufnummer(), Qt::Key_Escape);
    QVERIFY(!main->filterRowShown());
    QCOMPARE(main->callList().rowCount(), 6);
    QCOMPARE(main->totalsLine()->text(), store::totalsText(expectedTotals({0, 1, 2, 3, 4, 5})));
    // The search text outlives hiding: the row comes back with "089" still in force, hence three
    // calls again without typing.
    main->toolbarButton(14)->trigger();
    QVERIFY(main->filterRowShown());
    QVERIFY(main->toolbarButton(14)->isChecked());
    QCOMPARE(main->callList().rowCount(), 3);
    main->toolbarButton(14)->trigger();
    QVERIFY(!main->filterRowShown());
    QVERIFY(!main->toolbarButton(14)->isChecked());
    QCOMPARE(main->callList().rowCount(), 6);
}

void TestFilter::keptOverSortAndReload()
{
    auto main = openMain();
    QVERIFY(main);
    main->showFilterRow(true);
    main->filterRow()->NSt(1)->setChecked(true);
    main->filterRow()->NSt(3)->setChecked(true);
    main->applyFilter();
    // Extensions 1 and 3 leave calls 0, 1, 2 and 5. The first click on a heading sorts descending,
    // by value: 3,60 before 1,44.
    main->lst_AlleVerb_ColumnClick(store::Betrag); // descending
    const auto amounts = [&] {
        QStringList cells;
        for (int r = 0; r < main->callList().rowCount(); ++r)
            cells << main->callList().text(r, store::Betrag);
        return cells;
    };
    QCOMPARE(amounts(), QStringList({"3,60", "1,44", "0,60", "0,12"}));
    // Reads the database anew; neither the order nor the filter may fall back to the whole table.
    main->DatenbankEinlesen();
    QCOMPARE(amounts(), QStringList({"3,60", "1,44", "0,60", "0,12"}));
    QCOMPARE(store::totalsText(main->callList().totals()),
             store::totalsText(expectedTotals({0, 1, 2, 5})));
}

void TestFilter::printedAndExportedAreTheShownOnes()
{
    auto main = openMain();
    QVERIFY(main);
    main->showFilterRow(true);
    main->filterRow()->NSt(8)->setChecked(true);
    main->applyFilter();
    const QStringList heading = app::callListHeading(main->callList(), main->DatabasePath);
    QVERIFY2(heading.join(u'\n').contains(QStringLiteral("1 Verbindung,")),
             qPrintable(heading.join(u'\n')));

    // An export takes the calls shown, in the order shown.
    main->filterRow()->NSt(8)->setChecked(false);
    main->filterRow()->NSt(1)->setChecked(true);
    main->applyFilter();
    // Extension 1 leaves calls 0 and 5 with 1 and 12 units. In table order 1 would come first, so
    // 12 in front proves that the export follows the sorted list.
    main->lst_AlleVerb_ColumnClick(store::Einheiten); // descending
    const std::vector<store::CallRecord> exported = exporting::shownCalls(main->callList());
    QCOMPARE(exported.size(), size_t(2));
    QCOMPARE(exported[0].einheiten, std::optional<std::int16_t>(12));
    QCOMPARE(exported[1].einheiten, std::optional<std::int16_t>(1));
}

QTEST_MAIN(TestFilter)
#include "tst_filter.moc"
