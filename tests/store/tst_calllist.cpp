#include "store/CallListModel.h"
#include "store/Maske.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;
using store::CallListModel;
using store::CallTexts;

class TestCallList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cellsAreFormatted();
    void rowsKeepTableOrder();
    void emptyTable();
    void sortsByValue_data();
    void sortsByValue();
    void reloadKeepsOrder();
    void foreignValuesStopReadingWithReason_data();
    void foreignValuesStopReadingWithReason();

private:
    QString load(CallListModel& model, const std::vector<CallTexts>& rows,
                 const QString& extraSql = {});
    QStringList column(const CallListModel& model, int c) const;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_files = 0;
};

QString TestCallList::load(CallListModel& model, const std::vector<CallTexts>& rows,
                           const QString& extraSql)
{
    const QString file =
        test::makeCallDatabase(m_dir->filePath(QStringLiteral("db%1.mdb").arg(++m_files)), rows);
    if (!extraSql.isEmpty())
        test::execSql(file, extraSql);
    store::Maske maske(file);
    if (Status s = maske.load(); !s)
        return s.error();
    const Status read = model.load(maske);
    return read ? QString() : read.error();
}

QStringList TestCallList::column(const CallListModel& model, int c) const
{
    QStringList cells;
    for (int r = 0; r < model.rowCount(); ++r)
        cells << model.index(r, c).data().toString();
    return cells;
}

void TestCallList::cellsAreFormatted()
{
    CallListModel model;
    QCOMPARE(load(model, {{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "12,4"},
                          {"01.01.05", "23:59", "00:00:01", "8", "110", "0", "0"}}),
             QString());
    QCOMPARE(model.columnCount(), 7);
    QStringList headers;
    for (int c = 0; c < 7; ++c)
        headers << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers,
             QStringList({"Datum", "Uhrzeit", "Dauer", "Tln", "Rufnummer", "Einheiten", "Betrag"}));
    QStringList first;
    for (int c = 0; c < 7; ++c)
        first << model.index(0, c).data().toString();
    QCOMPARE(first,
             QStringList({"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "12,40"}));
    QCOMPARE(model.index(1, 6).data().toString(), QStringLiteral("0,00"));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("01.01.05"));
}

void TestCallList::rowsKeepTableOrder()
{
    CallListModel model;
    QCOMPARE(load(model, {{"03.01.98", "", "", "1", "c", "", ""},
                          {"28.12.97", "", "", "2", "a", "", ""},
                          {"01.01.98", "", "", "3", "b", "", ""}}),
             QString());
    QCOMPARE(column(model, 4), QStringList({"c", "a", "b"}));
    QCOMPARE(*model.date(1), QDate(1997, 12, 28));
}

void TestCallList::emptyTable()
{
    CallListModel model;
    QCOMPARE(load(model, {}), QString());
    QCOMPARE(model.rowCount(), 0);
}

void TestCallList::sortsByValue_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<QStringList>("ascending"); // the sorted column's cells
    QTest::newRow("Datum by date, not by the day's digits")
        << 0 << QStringList({"", "02.01.97", "01.12.97", "05.03.98"});
    QTest::newRow("Uhrzeit by time") << 1 << QStringList({"7:05", "08:15", "10:00", "23:59"});
    QTest::newRow("Dauer by time")
        << 2 << QStringList({"0:00:09", "00:00:10", "00:03:20", "01:00:00"});
    QTest::newRow("Tln numerically") << 3 << QStringList({"", "2", "3", "8"});
    QTest::newRow("Rufnummer as text") << 4 << QStringList({"0891", "10", "110", "9"});
    QTest::newRow("Einheiten: 9 before 10") << 5 << QStringList({"", "9", "10", "100"});
    QTest::newRow("Betrag numerically") << 6 << QStringList({"-1,00", "0,44", "9,00", "10,00"});
}

void TestCallList::sortsByValue()
{
    QFETCH(int, sortColumn);
    QFETCH(QStringList, ascending);
    CallListModel model;
    QCOMPARE(load(model, {{"05.03.98", "23:59", "01:00:00", "8", "9", "100", "10"},
                          {"01.12.97", "08:15", "00:00:10", "2", "110", "9", "0,44"},
                          {"", "10:00", "00:03:20", "", "10", "", "-1"},
                          {"02.01.97", "7:05", "0:00:09", "3", "0891", "10", "9"}}),
             QString());
    model.sort(sortColumn, Qt::AscendingOrder);
    QCOMPARE(column(model, sortColumn), ascending);
    model.sort(sortColumn, Qt::DescendingOrder);
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(column(model, sortColumn), ascending);
}

void TestCallList::reloadKeepsOrder()
{
    const QString file = test::makeCallDatabase(
        m_dir->filePath("reload.mdb"),
        {{"01.01.98", "", "", "1", "", "5", ""}, {"01.01.98", "", "", "2", "", "50", ""}});
    store::Maske maske(file);
    QVERIFY(maske.load());
    CallListModel model;
    QVERIFY(model.load(maske));
    model.sort(5, Qt::DescendingOrder);
    QVERIFY(maske.AppendCallRecord({"01.01.98", "", "", "3", "", "20", ""}));
    QVERIFY(model.load(maske));
    QCOMPARE(column(model, 5), QStringList({"50", "20", "5"}));
}

void TestCallList::foreignValuesStopReadingWithReason_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("reasonPart");
    QTest::addColumn<int>("rowsKept");
    QTest::newRow("text in Nst") << "INSERT INTO \"Gesprächsdaten\" (Nst) VALUES ('abc')"
                                 << "Nst" << 2;
    QTest::newRow("real amount") << "INSERT INTO \"Gesprächsdaten\" (Betrag) VALUES (1.5)"
                                 << "Betrag" << 2;
    QTest::newRow("German date text")
        << "INSERT INTO \"Gesprächsdaten\" (Datum) VALUES ('24.12.1997')"
        << "Datum" << 2;
    QTest::newRow("units beyond 16 bits")
        << "INSERT INTO \"Gesprächsdaten\" (Einheiten) VALUES (70000)"
        << "Einheiten" << 2;
    QTest::newRow("long Uhrzeit shows 5 characters")
        << "INSERT INTO \"Gesprächsdaten\" (Uhrzeit) VALUES ('08:15:59')"
        << "" << 3;
    QTest::newRow("number in a text column")
        << "INSERT INTO \"Gesprächsdaten\" (Rufnummer) VALUES (12345)"
        << "" << 3;
}

void TestCallList::foreignValuesStopReadingWithReason()
{
    QFETCH(QString, sql);
    QFETCH(QString, reasonPart);
    QFETCH(int, rowsKept);
    CallListModel model;
    const CallTexts good{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"};
    const QString error =
        load(model, {good, good},
             sql + QStringLiteral("; INSERT INTO \"Gesprächsdaten\" (Nst) VALUES (4)"));
    QCOMPARE(error.isEmpty(), reasonPart.isEmpty());
    QVERIFY2(error.contains(reasonPart), qPrintable(error));
    QCOMPARE(model.rowCount(), rowsKept + (reasonPart.isEmpty() ? 1 : 0));
    if (sql.contains("08:15:59"))
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("08:15"));
    if (sql.contains("12345"))
        QCOMPARE(model.index(2, 4).data().toString(), QStringLiteral("12345"));
}

QTEST_GUILESS_MAIN(TestCallList)
#include "tst_calllist.moc"
