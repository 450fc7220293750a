/*
 * Checks tariffs from end to end: prices read from German text, the tariff a number picks, the
 * charge for a call's length, and a whole table's way through CSV and a call database. The helpers
 * build their values with the price parser and the table's own set, so the charge, CSV and
 * database tests depend on both. Prices count in hundred-millionths of a euro, charges in
 * ten-thousandths: 0,12 € is 12000000 as a price and 1200 as a charge. Functions ending in _data
 * fill the rows that the function of the same name fetches.
 */
#include "store/DataControl.h"
#include "store/Tariffs.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using store::Tariff;
using store::TariffTable;

namespace {

// Ends the program on a text that is no price. QVERIFY cannot do this here, as it returns without
// a value and so fits only functions returning void.
store::Price price(const char* text)
{
    auto p = store::parsePrice(QString::fromUtf8(text));
    if (!p)
        qFatal("%s", qPrintable(p.error()));
    return *p;
}

// Each tariff goes in through set, so a fixture the table refuses stops the run instead of showing
// up later as a wrong match or charge.
TariffTable table(std::initializer_list<Tariff> tariffs)
{
    TariffTable t;
    for (const Tariff& tariff : tariffs)
        if (Status s = t.set(tariff); !s)
            qFatal("%s", qPrintable(s.error()));
    return t;
}

} // namespace

class TestTariffs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row; if the folder could not be made, the test
    // fails here and its body is not run.
    void init() { QVERIFY(m_dir.isValid()); }

    void chargeOfACall_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("prefix"); // of the tariff that matches; "-" none
        QTest::addColumn<qint64>("units");
        QTest::addColumn<qint64>("amount"); // ten-thousandths

        // 0: 60/60 at 0,12 €; 030: 60/1 at 0,002 € a second (0,12 € a minute); 0301: 1/1 at
        // 0,00015 €; 0171: 60/60 at 0,39 € plus 0,10 € a connection; 0900: a first unit of
        // 30 s, then 10 s; a number without 0 matches nothing.
        QTest::newRow("60/60, one second")
            << "0891234" << qint64(1) << "0" << qint64(1) << qint64(1200);
        QTest::newRow("60/60, a whole unit")
            << "0891234" << qint64(60) << "0" << qint64(1) << qint64(1200);
        QTest::newRow("60/60, a second more")
            << "0891234" << qint64(61) << "0" << qint64(2) << qint64(2400);
        // Without any duration not even the first unit is charged; only a connection price would
        // remain, as in the row for 0171 with 0 seconds.
        QTest::newRow("0 seconds, no unit")
            << "0891234" << qint64(0) << "0" << qint64(0) << qint64(0);
        // The first unit is charged in full but counted in units of the later length: 10 s cost 60
        // units of one second, 60 * 0,002 € = 0,12 €.
        QTest::newRow("60/1 within the first unit")
            << "0309999" << qint64(10) << "030" << qint64(60) << qint64(1200);
        QTest::newRow("60/1 past it")
            << "0309999" << qint64(61) << "030" << qint64(61) << qint64(1220);
        // 61 * 0,00015 € is 91,5 ten-thousandths, which gives 92. Rounding each unit before
        // multiplying would give 61 * 2 = 122.
        QTest::newRow("1/1, rounded once, half up")
            << "03011" << qint64(61) << "0301" << qint64(61) << qint64(92);
        QTest::newRow("1/1, exact") << "03011" << qint64(2) << "0301" << qint64(2) << qint64(3);
        // The second unit has begun, so 2 * 0,39 € + 0,10 € = 0,88 €. The connection price is
        // added once, not per unit.
        QTest::newRow("connection price")
            << "01711234" << qint64(61) << "0171" << qint64(2) << qint64(8800);
        QTest::newRow("connection price alone")
            << "01711234" << qint64(0) << "0171" << qint64(0) << qint64(1000);
        // The first 30 s make 3 units of 10 s and the remaining 11 s begin 2 more, so 5 units at 1
        // € each.
        QTest::newRow("first unit 30, then 10")
            << "09001" << qint64(41) << "0900" << qint64(5) << qint64(50000);
        // The number is the prefix itself, with no digit after it; 0 and 030 match as well but are
        // shorter. One unit is 1,5 ten-thousandths, rounded up to 2.
        QTest::newRow("longest prefix: exact")
            << "0301" << qint64(1) << "0301" << qint64(1) << qint64(2);
        // The test returns once it has seen that nothing matches, so the two zeros are not
        // compared.
        QTest::newRow("no prefix matches") << "112" << qint64(60) << "-" << qint64(0) << qint64(0);
    }
    void chargeOfACall()
    {
        QFETCH(QString, number);
        QFETCH(qint64, seconds);
        QFETCH(QString, prefix);
        QFETCH(qint64, units);
        QFETCH(qint64, amount);
        // The numbers after the price are the unit, the first unit and the connection price, the
        // unit standing first: 030 has 1, 60 although it is written 60/1.
        const TariffTable t = table({{QStringLiteral("0"), price("0,12"), 60, 60, 0},
                                     {QStringLiteral("030"), price("0,002"), 1, 60, 0},
                                     {QStringLiteral("0301"), price("0,00015"), 1, 1, 0},
                                     {QStringLiteral("0171"), price("0,39"), 60, 60, price("0,1")},
                                     {QStringLiteral("0900"), price("1"), 10, 30, 0}});
        const Tariff* match = t.match(number);
        if (prefix == u"-") {
            QVERIFY(!match);
            return;
        }
        QVERIFY(match);
        QCOMPARE(match->prefix, prefix);
        QCOMPARE(store::chargeFor(*match, seconds), (store::Charge{units, amount}));
    }

    // The empty prefix is the fallback: it matches even an empty number, but gives way to any
    // longer prefix that fits.
    void emptyPrefixMatchesEveryNumber()
    {
        const TariffTable t = table({{QString(), price("0,05"), 60, 60, 0},
                                     {QStringLiteral("0"), price("0,12"), 60, 60, 0}});
        QCOMPARE(t.match(u"112")->prefix, QString());
        QCOMPARE(t.match(u"")->prefix, QString());
        QCOMPARE(t.match(u"0301")->prefix, QStringLiteral("0"));
    }

    void pricesAreExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value"); // hundred-millionths; -1 refused
        QTest::addColumn<QString>("formatted");
        // Formatting shows at least two decimals and more only where the price has them, so the
        // result can differ from the text read: "2" comes back as "2,00".
        QTest::newRow("cents") << "0,12" << qint64(12000000) << "0,12";
        QTest::newRow("whole euro") << "2" << qint64(200000000) << "2,00";
        QTest::newRow("eight decimals") << "0,00000001" << qint64(1) << "0,00000001";
        QTest::newRow("no leading digit") << ",5" << qint64(50000000) << "0,50";
        // The upper bound itself is accepted, one cent more is refused below. In
        // hundred-millionths it no longer fits 32 bits, hence the qint64 column.
        QTest::newRow("the most") << "1000" << qint64(100000000000) << "1000,00";
        QTest::newRow("nine decimals") << "0,000000001" << qint64(-1) << "";
        QTest::newRow("decimal point") << "0.12" << qint64(-1) << "";
        QTest::newRow("negative") << "-0,12" << qint64(-1) << "";
        QTest::newRow("too much") << "1000,01" << qint64(-1) << "";
        QTest::newRow("currency") << "0,12 €" << qint64(-1) << "";
        QTest::newRow("empty") << "" << qint64(-1) << "";
    }
    void pricesAreExact()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(QString, formatted);
        auto p = store::parsePrice(text);
        if (value < 0) {
            QVERIFY(!p);
            return;
        }
        QVERIFY_OK(p);
        QCOMPARE(*p, value);
        QCOMPARE(store::formatPrice(*p), formatted);
    }

    void csvRoundTrip()
    {
        // 0301 is handed in before 0171, yet the expected text has them sorted by prefix, with the
        // empty one first.
        const TariffTable t =
            table({{QString(), price("0,05"), 60, 60, 0},
                   {QStringLiteral("0301"), price("0,00015"), 1, 1, 0},
                   {QStringLiteral("0171"), price("0,39"), 60, 30, price("0,1")}});
        const QByteArray csv = store::tariffCsv(t);
        QCOMPARE(csv, QByteArray("Vorwahl;Preis;Takt;Erster Takt;Grundpreis\r\n"
                                 ";0,05;60;60;0,00\r\n"
                                 "0171;0,39;60;30;0,10\r\n"
                                 "0301;0,00015;1;1;0,00\r\n"));
        auto back = store::parseTariffCsv(csv);
        QVERIFY_OK(back);
        QCOMPARE(*back, t);
    }

    // Three columns, a byte order mark, blanks and separators in a prefix, quoted fields; of
    // five columns the last two may be empty.
    void csvWithThreeColumns()
    {
        // Without the last two columns the first unit takes the length of the unit and the
        // connection price is 0. The blanks and the slash drop out of the prefix, leaving 03012.
        auto t = store::parseTariffCsv("\xEF\xBB\xBFVorwahl;Preis;Takt\n"
                                       "\"030 / 12\";0,12;60\n"
                                       "0171;\"0,39\";1\n");
        QVERIFY_OK(t);
        QCOMPARE(t->tariffs(),
                 (std::vector<Tariff>{{QStringLiteral("0171"), price("0,39"), 1, 1, 0},
                                      {QStringLiteral("03012"), price("0,12"), 60, 60, 0}}));
        auto optional = store::parseTariffCsv("Vorwahl;Preis;Takt;Erster Takt;Grundpreis\n"
                                              "0;0,12;60;;\n");
        QVERIFY_OK(optional);
        QCOMPARE(optional->tariffs().front(),
                 (Tariff{QStringLiteral("0"), price("0,12"), 60, 60, 0}));
    }

    void csvErrorsNameTheLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray head = "Vorwahl;Preis;Takt;Erster Takt;Grundpreis\n0;0,12;60;60;0\n";
        QTest::newRow("header") << QByteArray("Rufnummer;Preis;Takt\n0;0,12;60\n")
                                << "Die erste Zeile muss die Spaltenköpfe „Vorwahl;Preis;Takt“";
        // A file may have three columns, but once the header names five, each row must have five
        // fields.
        QTest::newRow("fields") << head + "030;0,12;60\n"
                                << "Zeile 3: Erwartet werden 5 Felder";
        QTest::newRow("price") << head + "030;0.12;60;60;0\n"
                               << "Zeile 3: „0.12“ ist kein Preis";
        QTest::newRow("unit 0") << head + "030;0,12;0;60;0\n"
                                << "Zeile 3: Der Takt „0“";
        QTest::newRow("first unit") << head + "030;0,12;60;x;0\n"
                                    << "Zeile 3: Der erste Takt „x“";
        QTest::newRow("connection") << head + "030;0,12;60;60;-1\n"
                                    << "Zeile 3: Grundpreis: „-1“";
        QTest::newRow("prefix") << head + "03a;0,12;60;60;0\n"
                                << "Zeile 3: Vorwahl „03a“";
        QTest::newRow("twice") << head + "\n0 ;0,10;60;60;0\n"
                               << "Zeile 4: Die Vorwahl „0“ steht schon in einer früheren Zeile.";
        // A quoted empty field and a bare one are the same prefix.
        QTest::newRow("empty twice")
            << head + ";0,1;60;60;0\n\"\";0,2;60;60;0\n"
            << "Zeile 4: Die leere Vorwahl steht schon in einer früheren Zeile.";
        QTest::newRow("quote") << head + "\"030;0,12;60;60;0\n"
                               << "Zeile 3: Ein Anführungszeichen wird nicht geschlossen.";
        // The first bad line is named, not a later one.
        QTest::newRow("first of two") << head + "1;x;60;60;0\n2;0,1;0;60;0\n"
                                      << "Zeile 3:";
    }
    void csvErrorsNameTheLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        auto t = store::parseTariffCsv(text);
        QVERIFY(!t);
        // Only the start is compared, so a row can stop at the part that matters to it.
        QVERIFY2(t.error().startsWith(error), qPrintable(t.error()));
    }

    // In a file, the table is made on the first save, replaced whole, and read back; a file
    // without it has no tariffs.
    void databaseRoundTrip()
    {
        const QString file = test::makeCallDatabase(m_dir.filePath(QStringLiteral("t.mdb")));
        auto none = store::readTariffs(file);
        QVERIFY_OK(none);
        QVERIFY(none->empty());
        // The control is opened on the call table, not on the tariffs; the table is saved through
        // it.
        store::DataControl data;
        data.DatabaseName = file;
        data.RecordSource = store::kCallTable;
        QVERIFY_OK(data.Refresh());
        const TariffTable t =
            table({{QString(), price("0,05"), 60, 60, 0},
                   {QStringLiteral("0301"), price("0,00015"), 1, 1, price("0,1")}});
        QVERIFY_OK(store::writeTariffs(data, t));
        QVERIFY_OK(store::writeTariffs(data, t)); // replaced, not added
        // Read once by file name and once through the control that wrote it: both must see the
        // saved table.
        auto back = store::readTariffs(file);
        QVERIFY_OK(back);
        QCOMPARE(*back, t);
        auto mine = store::readTariffs(data);
        QVERIFY_OK(mine);
        QCOMPARE(*mine, t);
    }

private:
    // Shared by all tests of the run and removed with the test object.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestTariffs)
#include "tst_tariffs.moc"
