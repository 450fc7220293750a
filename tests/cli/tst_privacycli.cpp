// No output of the program holds the whole number of a private call or a protected number:
// the lists, the exports, every report as PDF, the statistics and the command line.
#include "common/Paths.h"
#include "download/core/TakeOver.h"
#include "reports/core/CallListReport.h"
#include "store/CallListModel.h"
#include "store/Maske.h"
#include "store/Privacy.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {

// Each number stands for one way a call gets hidden: this one through the private entry 0301999
// that initTestCase puts in the phone book, kProtected through the protected digits 0302, kMarked
// through a mark on the call itself. kBusiness falls under none of them and has to stay readable.
const QString kPhoneBookPrivate = QStringLiteral("0301999123456"); // a private entry's number
const QString kProtected = QStringLiteral("0302555444333");        // the works council
const QString kMarked = QStringLiteral("0303777666555");           // marked private in the list
const QString kBusiness = QStringLiteral("0891234567");

// The extension doubles as the last digit of the minute, so nst must be a single digit: "3" gives
// 10:03. The calls built in initTestCase therefore differ in time and run in the order of their
// extensions.
download::JournalCall call(const QString& number, const QString& nst)
{
    download::JournalCall c;
    c.texts = {QStringLiteral("02.01.27"),
               QStringLiteral("10:0") + nst,
               QStringLiteral("00:02:00"),
               nst,
               number,
               QStringLiteral("4"),
               QStringLiteral("0,48")};
    return c;
}

// A failure comes back as text instead of stopping the test. The word "failed" in it is what
// noOutputHoldsAWholeNumber looks for, so it must stay in the message.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished also returns false when the program cannot be started, so a tool that is not
    // installed ends up here too.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("(%1 failed: %2)")
            .arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfText(const QString& pdf)
{
    // The last "-" sends the text to standard output, where run() picks it up; -layout keeps the
    // cells of a table row on one line.
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

QString xlsxText(const QString& xlsx)
{
    // An xlsx file is a zip archive, and its compressed bytes would not show a number. With -p the
    // contents of all its members come out unpacked, so a number is found in whichever member
    // holds it.
    return run(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx});
}

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll())
                                       : QStringLiteral("(missing)");
}

} // namespace

// Qt Test calls initTestCase first and then the slots in the order they are declared, and this
// order matters. privateStatementPerExtension reads files that noOutputHoldsAWholeNumber_data
// writes, and protectedCommand comes last because it takes away the protection of 0302.
class TestPrivacyCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noOutputHoldsAWholeNumber_data();
    void noOutputHoldsAWholeNumber();
    void privateStatementPerExtension();
    void protectedCommand();

private:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    QString m_db;
};

void TestPrivacyCli::initTestCase()
{
    test::resetUserFolders();
    m_db = file(QStringLiteral("Data.mdb"));
    QCOMPARE(test::runCli({"create", m_db}).code, 0);
    // Only the leading digits are registered, not the whole of kProtected, so its call is hidden
    // only if protection works by prefix.
    QCOMPARE(test::runCli({"protected", "add", "0302", "--db", m_db}).code, 0);
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    store::PhoneBook book;
    QVERIFY_OK(book.set(QStringLiteral("0301999"), QStringLiteral("Zuhause"), true));
    // The whole number of the call marked in the list: its name would tell the hidden digits.
    QVERIFY_OK(book.set(kMarked, QStringLiteral("Beratungsstelle"), false));
    QVERIFY_OK(store::writePhoneBook(maske.Data, book));
    QVERIFY_OK(download::takeOver(maske, {},
                                  {call(kPhoneBookPrivate, "1"), call(kProtected, "2"),
                                   call(kMarked, "3"), call(kBusiness, "4")}));
    // The calls are loaded after the take-over because the mark is set by an identity computed
    // from the stored calls. Rows count from 0, so row 2 is the third call, kMarked at extension
    // 3.
    store::CallStore calls;
    test::loadCalls(m_db, calls);
    QVERIFY_OK(
        store::setPrivateMarks(maske.Data, {store::callIdentity(calls, calls.row(2))}, true));
}

void TestPrivacyCli::noOutputHoldsAWholeNumber_data()
{
    // "output" tells the test whether the business number must appear in the text; "text" is
    // everything that output showed.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("text");
    // Standard error is added to the output so that messages are searched for numbers as well. A
    // non-zero exit code becomes a text with "failed", which the test rejects.
    const auto cli = [&](const QStringList& args) {
        const test::CliRun r = test::runCli(args + QStringList{"--db", m_db});
        return r.code == 0 ? r.out + r.err : QStringLiteral("(failed: %1)").arg(r.err);
    };
    const QStringList period{"--from", "1.1.27", "--to", "31.1.27"};
    // Shortening off, so that only the rules for private and protected numbers hide digits.
    QTest::newRow("list") << "list" << cli({"list", "--shorten", "0"});
    QTest::newRow("list --csv") << "csv" << cli({"list", "--shorten", "0", "--csv"});
    // The result of this call is dropped. If no file was written, unzip fails on the next line and
    // its message makes the row fail.
    cli({"list", "--shorten", "0", "--xlsx", file("liste.xlsx")});
    QTest::newRow("list --xlsx") << "xlsx" << xlsxText(file("liste.xlsx"));
    // The kind serves as report name, file name, row name and "output" value at once. Of the
    // three, only "extensions" is also checked for the business number.
    for (const char* kind : {"overview", "extensions", "statistics"}) {
        const QString pdf = file(QStringLiteral("%1.pdf").arg(QLatin1String(kind)));
        const QString said =
            cli(QStringList{"report", kind, "--shorten", "0", "--pdf", pdf} + period);
        QTest::newRow(kind) << kind << said + pdfText(pdf);
    }
    // One run writes all three forms of the statement. The files stay in m_dir, and
    // privateStatementPerExtension reads the PDF and the CSV again.
    const QString said = cli(QStringList{"report", "private", "--pdf", file("privat.pdf"), "--csv",
                                         file("privat.csv"), "--xlsx", file("privat.xlsx")} +
                             period);
    QTest::newRow("private statement")
        << "statement"
        << said + pdfText(file("privat.pdf")) + fileText(file("privat.csv")) +
               xlsxText(file("privat.xlsx"));

    // The window's list and its printout, through the same core the window uses.
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    store::CallListModel model;
    QVERIFY_OK(model.load(maske));
    QString shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown += model.text(r, store::Rufnummer) + u'\n';
    QTest::newRow("window list") << "list" << shown;
    auto printed = reports::buildCallListReport(
        QDir(common::resourceFolder()).filePath(QStringLiteral("Verbindungsliste.rpt")), model, {},
        m_db);
    QVERIFY_OK(printed);
    QVERIFY_OK((*printed)->writePdf(file("liste.pdf")));
    QTest::newRow("printed list") << "list" << pdfText(file("liste.pdf"));
}

void TestPrivacyCli::noOutputHoldsAWholeNumber()
{
    QFETCH(QString, output);
    QFETCH(QString, text);
    // This check has to come first: the text of a failed command or a missing file holds no number
    // and would pass the checks below.
    QVERIFY2(!text.contains("failed") && !text.contains("(missing)"), qPrintable(text));
    for (const QString& number : {kPhoneBookPrivate, kProtected, kMarked})
        QVERIFY2(!text.contains(number), qPrintable(number + " in:\n" + text));
    // "Zuhause" is not looked for, since that entry stands only for the leading digits 0301999,
    // not for a whole number.
    QVERIFY2(!text.contains("Beratungsstelle"), qPrintable(text));
    // The business call is listed whole: the rules hide only what they must.
    if (output == u"list" || output == u"csv" || output == u"xlsx" || output == u"extensions")
        QVERIFY2(text.contains(kBusiness), qPrintable(text));
}

// Works on the files left by noOutputHoldsAWholeNumber_data, so it cannot be run alone.
void TestPrivacyCli::privateStatementPerExtension()
{
    QVERIFY(QFile::exists(file("privat.csv")));
    // Extension 1 made the call to the private entry and extension 3 the marked one, each 00:02:00
    // and 0,48, which adds up to 00:04:00 and 0,96. The protected call at extension 2 and the
    // business call at 4 do not count as private.
    QCOMPARE(fileText(file("privat.csv")),
             QString::fromUtf8("\xEF\xBB\xBFNebenstelle;Name;Verbindungen;Dauer;Betrag\r\n"
                               "1;;1;00:02:00;0,48\r\n"
                               "3;;1;00:02:00;0,48\r\n"
                               "Gesamt;;2;00:04:00;0,96\r\n"));
    const QString pdf = pdfText(file("privat.pdf"));
    QVERIFY2(pdf.contains("Privatgespräche je Nebenstelle"), qPrintable(pdf));
    // simplified() turns each run of white space into one blank, so the column widths in the PDF
    // do not matter.
    QVERIFY2(pdf.simplified().contains("Gesamt 2 00:04:00 0,96"), qPrintable(pdf));
    // Neither period bound nor an output is optional.
    QCOMPARE(
        test::runCli({"report", "private", "--db", m_db, "--from", "1.1.27", "--to", "31.1.27"})
            .code,
        2);
}

void TestPrivacyCli::protectedCommand()
{
    test::CliRun listed = test::runCli({"protected", "list", "--db", m_db});
    QCOMPARE(listed.code, 0);
    QCOMPARE(listed.out, QStringLiteral("0302\n"));
    // The hyphen is dropped before the comparison, so 03-02 is the entry that already exists and
    // nothing is added.
    QCOMPARE(test::runCli({"protected", "add", "03-02", "--db", m_db}).out,
             QStringLiteral("0302 ist schon geschützt.\n"));
    // The exit codes differ: 2 for input that is no number, 1 for a valid number that is not in
    // the list.
    QCOMPARE(test::runCli({"protected", "add", "0800x", "--db", m_db}).code, 2);
    QCOMPARE(test::runCli({"protected", "remove", "0999", "--db", m_db}).code, 1);
    QCOMPARE(test::runCli({"protected", "remove", "0302", "--db", m_db}).code, 0);
    QCOMPARE(test::runCli({"protected", "list", "--db", m_db}).out, QString());
    // Each change is in the change log.
    const QString log = test::runCli({"log", "--db", m_db}).out;
    // The mark in this log was set by initTestCase directly through the store, not by a command.
    QVERIFY2(log.contains("hinzugefügt: 0302") && log.contains("entfernt: 0302") &&
                 log.contains("Als privat markiert"),
             qPrintable(log));
}

QTEST_GUILESS_MAIN(TestPrivacyCli)
#include "tst_privacycli.moc"
