/*
 * Drives the review dialog for downloaded calls from the download to the decision, with no device
 * attached. A scripted download step fills the journal and the list, a callback set by
 * test::whenShown() presses buttons or keys once the dialog is up, and exec() returns when it
 * closes. The callback has to be set before exec(), which blocks. Afterwards the tests compare
 * three places that must agree: the rows in the database, the finished mark of the journal and the
 * questions recorded by the prompter. init() renews all of this state before each test.
 */
#include "common/Paths.h"
#include "common/Settings.h"
#include "download/core/PbxLine.h"
#include "download/core/TakeOver.h"
#include "download/widgets/AktuelleVerb.h"
#include "download/widgets/DownloadReview.h"
#include "store/Maske.h"
#include "tests/support/PbxLines.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace orvan;
using download::AktuelleVerb;

namespace {

// Compared as a whole string, so each character counts, including the two carriage returns before
// the question.
const QString kWarning = QStringLiteral("Wenn Sie die Verbindungen nicht übernehmen, werden sie "
                                        "UNWIEDERUFLICH GELÖSCHT! Es ist nicht möglich, sie "
                                        "erneut aus der Anlage zu laden, da die daten nach jedem "
                                        "Laden aus der Anlage gelöscht werden!\r\r"
                                        "Wollen Sie die Daten WIRKLICH VERWERFEN?");

// A download as the serial line delivers it: bytes to the journal first, then the lines.
download::DownloadStep sending(QByteArray bytes, bool* ranHidden = nullptr)
{
    // The bytes are captured by value because the step runs after sending() has returned.
    // ranHidden is only a pointer: its target must live until the dialog has run the step.
    return [bytes, ranHidden](QWidget* dialog, download::NewCallsModel& list,
                              download::ReceiveJournal& journal) {
        if (ranHidden)
            *ranHidden = !dialog->isVisible();
        // Pieces of 50 bytes do not line up with the lines of 64, so a line reaches the journal in
        // parts: 128 bytes go as 50, 50 and 28. The minimum keeps the last slice within the array.
        // An append that fails ends the step before a line is listed.
        for (qsizetype at = 0; at < bytes.size(); at += 50)
            if (Status s = journal.append(
                    QByteArrayView(bytes).sliced(at, std::min<qsizetype>(50, bytes.size() - at)));
                !s)
                return s;
        // Only whole lines go to the list. Of 133 bytes, those at 0 and 64 are listed and the last
        // 5 stay in the journal alone.
        for (qsizetype at = 0; at + 64 <= bytes.size(); at += 64)
            list.appendLine(QByteArrayView(bytes).sliced(at, 64));
        return Status{};
    };
}

// The query result comes as text and is parsed here; an empty result counts as 0 rows.
int rowCount(const QString& db)
{
    return test::querySql(db, QStringLiteral("SELECT count(*) FROM \"Gesprächsdaten\""))
        .value(0)
        .toInt();
}

} // namespace

// Each slot ending in _data supplies the rows for the test of the same name, which runs once per
// row and reads its values with QFETCH.
class TestAktuelleVerb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void design();
    void takeOverStoresAllAndCloses_data();
    void takeOverStoresAllAndCloses();
    void refusedCallsStayListed();
    void discardWarning_data();
    void discardWarning();
    void databaseFailureKeepsEverything();
    void noJournalNoDownload();
    void incompleteJournalWarnsAndStillTakesOver();
    void linesTheRunDidNotReadAreListed();
    void recoveryShowsUnfinishedJournals();
    void summaryBesideTheButtons_data();
    void summaryBesideTheButtons();
    void emptyListClosesWithoutWarning_data();
    void emptyListClosesWithoutWarning();
    void damagedBytesAreReported();
    void shortensAsTheListOnScreen_data();
    void shortensAsTheListOnScreen();

private:
    bool journalFinished() const;
    // Held by pointer so that init() can put a new folder in its place; the old one is deleted
    // with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
    // The dialogs are given a reference to this object, so it must outlive them. They are locals
    // of the test functions and are gone before init() replaces it.
    std::unique_ptr<store::Maske> m_maske;
    // Answers are set before the dialog can ask; each question is kept in asked for the checks
    // afterwards.
    test::ScriptedPrompter m_prompter;
};

// The user folders are reset first because journalFinished() counts the journals and expects just
// the one of the running test. The new prompter drops the questions and answers of the test
// before.
void TestAktuelleVerb::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = test::makeCallDatabase(m_dir->filePath(QStringLiteral("Data.mdb")));
    m_maske = std::make_unique<store::Maske>(m_db);
    QVERIFY(m_maske->load());
    m_prompter = test::ScriptedPrompter();
}

// Whether the one journal of the test is marked finished.
bool TestAktuelleVerb::journalFinished() const
{
    // The size is checked before front(), which must not be called on an empty list. The result is
    // also false when the list cannot be read or holds more than one journal.
    auto journals = download::listJournals();
    return journals && journals->size() == 1 && journals->front().finished;
}

void TestAktuelleVerb::design()
{
    // exec() is not called here, so title, flags and geometry have to be complete once the dialog
    // is constructed.
    AktuelleVerb dialog(*m_maske, m_prompter, sending({}));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Neue Verbindungen"));
    const Qt::WindowFlags flags = dialog.windowFlags();
    // The window types share bits, and Qt::Tool contains those of a plain window. Only the masked
    // value tells them apart; a simple bit test would also accept other types.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(dialog.size(), ui::twipsSize(7155, 4155));
    // Equal minimum and maximum sizes keep the user from resizing the dialog, whose children have
    // fixed places.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!dialog.windowIcon().isNull());

    QCOMPARE(dialog.Frame1()->title(), QStringLiteral("Neue Verbindungen "));
    QCOMPARE(dialog.Frame1()->geometry(), ui::twipsRect(60, 60, 7035, 3495));
    QTreeView* list = dialog.lst_NeueVerb();
    QCOMPARE(list->parentWidget(), dialog.Frame1());
    // Relative to Frame1, the parent checked above, and not to the dialog.
    QCOMPARE(list->geometry(), ui::twipsRect(120, 240, 6795, 3135));
    QVERIFY(!list->isSortingEnabled());
    // Headings and widths are checked against the shared column table and ui::callColumnWidth(),
    // so a change there needs no new numbers here.
    for (int c = 0; c < store::CallColumnCount; ++c) {
        QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(),
                 QString::fromUtf16(store::kListColumns[size_t(c)].heading));
        QCOMPARE(list->header()->sectionSize(c), ui::callColumnWidth(list, c));
    }
    QCOMPARE(dialog.cmd_Verwerfen()->text(), QStringLiteral("&Verwerfen"));
    QCOMPARE(dialog.cmd_Verwerfen()->geometry(), ui::twipsRect(4440, 3660, 1215, 375));
    QCOMPARE(dialog.cmd_Übernahme()->text(), QStringLiteral("Über&nehmen"));
    QCOMPARE(dialog.cmd_Übernahme()->geometry(), ui::twipsRect(5820, 3660, 1215, 375));
    // Being the default button is what lets Enter in the list take the calls over, as the row
    // "three, Enter" tries out.
    QVERIFY(dialog.cmd_Übernahme()->isDefault());
}

void TestAktuelleVerb::takeOverStoresAllAndCloses_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("no line") << 0 << false;
    QTest::newRow("three, Enter") << 3 << true;
    QTest::newRow("120, past the old limit of 100") << 120 << false;
}

void TestAktuelleVerb::takeOverStoresAllAndCloses()
{
    QFETCH(int, count);
    QFETCH(bool, byEnter);
    const QByteArray bytes = test::goodLines(count);
    bool ranHidden = false;
    AktuelleVerb dialog(*m_maske, m_prompter, sending(bytes, &ranHidden));
    // Starts at -1 so that a callback that never ran cannot pass for an empty list in the row with
    // count 0.
    int listedWhenShown = -1;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* shown) {
        listedWhenShown = shown->newCalls().rowCount();
        // The key goes to the list and not to the button, so it has to find its way to the default
        // button as it would for a user.
        if (byEnter)
            QTest::keyClick(shown->lst_NeueVerb(), Qt::Key_Return);
        else
            shown->cmd_Übernahme()->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    QVERIFY(ranHidden);
    QCOMPARE(listedWhenShown, count);
    QCOMPARE(m_prompter.asked.size(), 0);
    QStringList expected;
    for (int n = 0; n < count; ++n)
        expected << download::parsePbxLine(test::goodLine(n))[store::Rufnummer];
    // Ordered by rowid, the order of insertion, so the calls must also be stored in the order in
    // which they were downloaded.
    QCOMPARE(test::querySql(
                 m_db, QStringLiteral("SELECT Rufnummer FROM \"Gesprächsdaten\" ORDER BY rowid")),
             expected);
    // This row has to return early: journalFinished() needs exactly one journal and would be false
    // here.
    if (count == 0) {
        // A download that brought nothing leaves no journal behind.
        QVERIFY(QDir(download::journalFolder()).isEmpty());
        return;
    }
    QVERIFY(journalFinished());
    auto journal = download::listJournals()->front();
    // The journal counts raw bytes, 64 for each line: 192 for three calls, 7680 for 120.
    QCOMPARE(journal.bytes, bytes.size());
}

void TestAktuelleVerb::refusedCallsStayListed()
{
    QByteArray bytes = test::goodLines(10);
    // Offset 4 * 64 + 49 = 305 lies in the fifth line. Five characters replace five, so the lines
    // after it keep their places.
    bytes.replace(4 * 64 + 49, 5, "  1a "); // letters in the units of the fifth
    AktuelleVerb dialog(*m_maske, m_prompter, sending(bytes));
    m_prompter.answers = {ui::Answer::Yes};
    bool stayedOpen = false;
    int left = -1;
    // Both decisions fall in one showing. The first click stores nine calls and leaves the refused
    // one listed, so the journal must not be finished yet; discarding the rest then marks it and
    // closes the dialog.
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* shown) {
        shown->cmd_Übernahme()->click();
        stayedOpen = shown->isVisible();
        left = shown->newCalls().rowCount();
        QVERIFY(!journalFinished());
        shown->cmd_Verwerfen()->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));

    QVERIFY(stayedOpen);
    QCOMPARE(left, 1);
    QCOMPARE(rowCount(m_db), 9);
    QCOMPARE(m_prompter.asked.size(), 2);
    const auto& refused = m_prompter.asked[0];
    QCOMPARE(refused.title, QStringLiteral("Fehler"));
    QCOMPARE(refused.icon, ui::Icon::Critical);
    // The message counts calls from 1, so index 4 is "Verbindung 5"; the blank after it rules out
    // numbers such as 50. The quote directly before 1a shows that the field is quoted without its
    // leading blanks.
    QVERIFY2(refused.text.startsWith(u"1 von 10 Verbindungen") &&
                 refused.text.contains(u"Verbindung 5 ") && refused.text.contains(u"Einheiten") &&
                 refused.text.contains(u"\"1a"),
             qPrintable(refused.text));
    QCOMPARE(m_prompter.asked[1].text, kWarning);
    QVERIFY(journalFinished()); // discarded after the warning
}

void TestAktuelleVerb::discardWarning_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("yes");
    // Three ways out with two answers each make six rows; every way has to lead to the same
    // warning.
    for (const char* route : {"button", "Esc", "close button"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, No").arg(QLatin1String(route))))
            << route << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, Yes").arg(QLatin1String(route))))
            << route << true;
    }
}

void TestAktuelleVerb::discardWarning()
{
    QFETCH(QString, route);
    QFETCH(bool, yes);
    AktuelleVerb dialog(*m_maske, m_prompter, sending(test::goodLines(3)));
    m_prompter.answers = {yes ? ui::Answer::Yes : ui::Answer::No};
    bool openAfter = false;
    int listedAfter = -1;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* shown) {
        if (route == u"button")
            shown->cmd_Verwerfen()->click();
        else if (route == u"Esc")
            QTest::keyClick(shown->lst_NeueVerb(), Qt::Key_Escape);
        else
            shown->close();
        openAfter = shown->isVisible();
        listedAfter = shown->newCalls().rowCount();
        // After No the dialog is still open and exec() would not return. done() closes it
        // directly, without the warning that the button, Esc and close() bring up.
        if (openAfter)
            shown->done(QDialog::Accepted); // ends the test's showing without a decision
    });
    // Accepted stands here for the done() call of the callback, not for a take-over; the database
    // stays empty with either answer.
    QCOMPARE(dialog.exec(), int(yes ? QDialog::Rejected : QDialog::Accepted));

    QCOMPARE(m_prompter.asked.size(), 1);
    const auto& warning = m_prompter.asked[0];
    QCOMPARE(warning.text, kWarning);
    QCOMPARE(warning.title, QStringLiteral("Warnung!"));
    QCOMPARE(warning.icon, ui::Icon::Critical);
    QCOMPARE(warning.buttons, ui::Buttons::YesNo);
    // With No as the default, a hasty Enter at the warning deletes nothing.
    QCOMPARE(warning.defaultAnswer, ui::Answer::No);
    QCOMPARE(openAfter, !yes);
    QCOMPARE(listedAfter, 3);
    QCOMPARE(rowCount(m_db), 0);
    // Only Yes finishes the journal. After No it stays unfinished, so the calls can still be
    // offered by a recovery.
    QCOMPARE(journalFinished(), yes);
}

void TestAktuelleVerb::databaseFailureKeepsEverything()
{
    AktuelleVerb dialog(*m_maske, m_prompter, sending(test::goodLines(3)));
    bool openAfter = false;
    int listedAfter = -1;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* shown) {
        // Without the right to write, the first take-over fails while the file can still be read.
        // The right is given back before the second click, in the same showing of the dialog.
        QVERIFY(QFile::setPermissions(m_db, QFile::ReadOwner));
        shown->cmd_Übernahme()->click();
        openAfter = shown->isVisible();
        listedAfter = shown->newCalls().rowCount();
        QVERIFY(QFile::setPermissions(m_db, QFile::ReadOwner | QFile::WriteOwner));
        shown->cmd_Übernahme()->click(); // writable again: the same calls go in
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    QVERIFY(openAfter);
    QCOMPARE(listedAfter, 3);
    QCOMPARE(m_prompter.asked.size(), 1);
    QCOMPARE(m_prompter.asked[0].title, QStringLiteral("Fehler"));
    QVERIFY2(m_prompter.asked[0].text.contains(u"schreibgeschützt") &&
                 m_prompter.asked[0].text.contains(u"Es wurde keine Verbindung gespeichert"),
             qPrintable(m_prompter.asked[0].text));
    // Three and not more: the failed attempt left no rows behind, and the second stored each call
    // once.
    QCOMPARE(rowCount(m_db), 3);
    QVERIFY(journalFinished());
}

void TestAktuelleVerb::noJournalNoDownload()
{
    // A plain file takes the path where the journal folder belongs, so the folder cannot be made
    // and no journal can be created.
    QFile blocker(download::journalFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    bool ran = false;
    AktuelleVerb dialog(*m_maske, m_prompter,
                        [&](QWidget*, download::NewCallsModel&, download::ReceiveJournal&) {
                            ran = true;
                            return Status{};
                        });
    // No callback is set, so the dialog has to end by itself. The step must not run, since loading
    // deletes the calls in the device and without a journal they would exist only in memory.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(!ran);
    QCOMPARE(m_prompter.asked.size(), 1);
    QVERIFY(m_prompter.asked[0].text.contains(u"nicht aus der Anlage geladen"));
}

void TestAktuelleVerb::incompleteJournalWarnsAndStillTakesOver()
{
    // The disk filled during the download: the journal holds less than the list.
    const QByteArray bytes = test::goodLines(3);
    // The step journals 64 of 192 bytes, lists all three calls and then returns the error, whose
    // text must appear in brackets in the warning.
    AktuelleVerb dialog(
        *m_maske, m_prompter,
        [&](QWidget*, download::NewCallsModel& list, download::ReceiveJournal& journal) {
            (void)journal.append(bytes.left(64));
            for (int n = 0; n < 3; ++n)
                list.appendLine(test::goodLine(n));
            return Status{Error{QStringLiteral("Kein Platz mehr auf dem Datenträger")}};
        });
    test::whenShown<AktuelleVerb>([](AktuelleVerb* shown) { shown->cmd_Übernahme()->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    QCOMPARE(m_prompter.asked.size(), 1);
    QVERIFY2(
        m_prompter.asked[0].text.contains(u"unvollständig (Kein Platz mehr auf dem Datenträger)"),
        qPrintable(m_prompter.asked[0].text));
    // All three calls are stored. The query below counts journal lines from their ranges with
    // integer division: a range from 0 to 63 gives 63 / 64 + 1 = 1, two lines would give 2.
    QCOMPARE(rowCount(m_db), 3);
    // The one call the journal holds is recorded as coming from it, the two others are not.
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT sum((Bis - Von) / 64 + 1) FROM "
                                                 "Journalbereiche")),
             QStringList{"1"});
    QVERIFY(journalFinished());
    // Imported once more, the journal stores nothing twice.
    auto again = download::takeOverJournal(*m_maske, download::listJournals()->front().path);
    // The second import goes through the file and not the dialog. It finds its one call already
    // stored, so the count of rows stays at 3.
    QVERIFY(again);
    QCOMPARE(again->alreadyStored.size(), size_t(1));
    QCOMPARE(rowCount(m_db), 3);
}

void TestAktuelleVerb::linesTheRunDidNotReadAreListed()
{
    // The third line became whole on the tick the run ended: in the journal, not in the list.
    const QByteArray bytes = test::goodLines(3);
    // The journal gets 196 bytes, three lines and four characters more, while the list gets two
    // lines. The dialog has to fetch the third from the journal before it is shown.
    AktuelleVerb dialog(
        *m_maske, m_prompter,
        [&](QWidget*, download::NewCallsModel& list, download::ReceiveJournal& journal) {
            (void)journal.append(QByteArray(bytes + "0123"));
            for (int n = 0; n < 2; ++n)
                list.appendLine(test::goodLine(n));
            return Status{};
        });
    int listed = 0;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* shown) {
        listed = shown->newCalls().rowCount();
        shown->cmd_Übernahme()->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(listed, 3);
    // The four characters left over raise no question; a mere rest at the end is told in the
    // summary beside the buttons.
    QVERIFY(m_prompter.asked.isEmpty());
    QCOMPARE(rowCount(m_db), 3);
    QVERIFY(journalFinished());
}

void TestAktuelleVerb::recoveryShowsUnfinishedJournals()
{
    // Stops with qFatal() because the QtTest checks return without a value and cannot be used in a
    // function that has to return a path.
    const auto write = [](const QByteArray& bytes) {
        auto journal = download::DownloadJournal::create();
        if (!journal || !(*journal)->append(bytes))
            qFatal("cannot write a journal");
        return (*journal)->path();
    };
    // Taken over, but the program ended before the mark.
    const QString stored = write(test::goodLines(2));
    auto storedCalls = download::readJournal(stored);
    // Stored under the journal's own key but not marked. The recovery has to tell from the
    // database that these two calls are in, and finish the journal without showing it.
    QVERIFY(download::takeOver(*m_maske, *download::journalKey(stored), *storedCalls));
    // Finished already.
    const QString done = write(test::goodLines(1));
    QVERIFY(download::markJournalFinished(done));
    // Downloaded, no decision: three calls and the start of a fourth.
    const QString open = write(test::goodLines(1) + "##" + test::goodLines(2) + "24.12");

    // The open journal holds 64 good bytes, 2 of noise, 128 good ones and a rest of 5. The
    // callback serves the one dialog that the recovery is expected to show.
    int listed = -1;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* shown) {
        listed = shown->newCalls().rowCount();
        shown->cmd_Übernahme()->click();
    });
    // Of the three journals only the undecided one counts: the stored one is just marked and the
    // finished one is passed over.
    QCOMPARE(download::recoverUnfinishedDownloads(nullptr, *m_maske, m_prompter), 1);

    QCOMPARE(m_prompter.asked.size(), 1);
    QCOMPARE(m_prompter.asked[0].title, QStringLiteral("Warnung"));
    QCOMPARE(m_prompter.asked[0].icon, ui::Icon::Information);
    QVERIFY2(m_prompter.asked[0].text.contains(u"3 Verbindungen"),
             qPrintable(m_prompter.asked[0].text));
    // The noise and the start of a fourth line are told as the download would have told them.
    QVERIFY2(
        m_prompter.asked[0].text.contains(
            QStringLiteral("2 beschädigte Zeichen ab Zeichen 65 des Journals \"%1\"").arg(open)),
        qPrintable(m_prompter.asked[0].text));
    QVERIFY2(m_prompter.asked[0].text.contains(
                 QStringLiteral("Am Ende kamen noch 5 Zeichen, die keine ganze Verbindung sind; "
                                "sie bleiben im Journal \"%1\".")
                     .arg(open)),
             qPrintable(m_prompter.asked[0].text));
    QCOMPARE(listed, 3);
    // Two calls were stored beforehand and three come from the open journal. The call in the
    // finished journal must not be among them.
    QCOMPARE(rowCount(m_db), 5);
    auto journals = download::listJournals();
    QCOMPARE(journals->size(), size_t(3));
    for (const auto& j : *journals)
        QVERIFY2(j.finished, qPrintable(j.path));

    // Nothing is left for the next start.
    QCOMPARE(download::recoverUnfinishedDownloads(nullptr, *m_maske, m_prompter), 0);
    // Still the one question from the first run: the second recovery asked nothing.
    QCOMPARE(m_prompter.asked.size(), 1);
}

void TestAktuelleVerb::summaryBesideTheButtons_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("summary");
    QTest::newRow("three") << test::goodLines(3) << "3 neue Verbindungen, 3 Einheiten, Betrag 3,03";
    QTest::newRow("one") << test::goodLines(2).mid(64)
                         << "1 neue Verbindung, 1 Einheit, Betrag 1,01";
    QTest::newRow("none") << QByteArray() << "0 neue Verbindungen, 0 Einheiten, Betrag 0,00";
    // Offset 2 * 64 + 49 = 177 spoils the units of the third line. The call still counts among the
    // three, but neither its units nor its 2,02 enter the sums, which leaves 1 and 1,01.
    QTest::newRow("units not a number")
        << QByteArray(test::goodLines(3)).replace(2 * 64 + 49, 5, "  1a ")
        << "3 neue Verbindungen, 1 Einheit, Betrag 1,01 (ohne 1 nicht lesbare)";
    QTest::newRow("start of a line at the end")
        << test::goodLines(2) + "24.12"
        << "2 neue Verbindungen, 1 Einheit, Betrag 1,01\n"
           "Am Ende 5 Zeichen ohne ganze Verbindung (im Journal).";
}

void TestAktuelleVerb::summaryBesideTheButtons()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, summary);
    AktuelleVerb dialog(*m_maske, m_prompter, sending(bytes));
    QString shown;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* d) {
        shown = d->summary()->text();
        // Closes without a decision, so that no discard warning gets among the questions checked
        // below.
        d->done(QDialog::Accepted);
    });
    dialog.exec();
    QCOMPARE(shown, summary);
    QVERIFY(m_prompter.asked.isEmpty());
    // In the row of the buttons, clear of them and of the list.
    const QRect place = dialog.summary()->geometry();
    QVERIFY(!place.intersects(dialog.cmd_Verwerfen()->geometry()));
    QVERIFY(!place.intersects(dialog.Frame1()->geometry()));
    QVERIFY(dialog.rect().contains(place));
}

void TestAktuelleVerb::emptyListClosesWithoutWarning_data()
{
    QTest::addColumn<bool>("byCloseButton");
    QTest::newRow("Verwerfen") << false;
    QTest::newRow("close button") << true;
}

void TestAktuelleVerb::emptyListClosesWithoutWarning()
{
    QFETCH(bool, byCloseButton);
    AktuelleVerb dialog(*m_maske, m_prompter, sending({}));
    // The same ways out that bring up the warning when calls are listed.
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* d) {
        if (byCloseButton)
            d->close();
        else
            d->cmd_Verwerfen()->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(m_prompter.asked.isEmpty()); // nothing to lose, nothing to ask
}

void TestAktuelleVerb::damagedBytesAreReported()
{
    // A noise byte in the third line: the others are listed at their right places.
    const QByteArray bytes = QByteArray(test::goodLines(5)).insert(2 * 64 + 5, '~');
    // The 321 bytes are cut every 64, so each cut after the noise is one byte off and the last
    // byte of the fifth call reaches only the journal. The right list thus depends on the
    // journal's bytes.
    AktuelleVerb dialog(*m_maske, m_prompter, sending(bytes));
    QStringList listed;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* d) {
        for (const store::CallTexts& call : d->newCalls().items())
            listed << call[store::Rufnummer];
        d->cmd_Übernahme()->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QStringList expected;
    // The third call, number 2, is lost to the noise byte; the calls after it must be found again.
    for (int n : {0, 1, 3, 4})
        expected << download::parsePbxLine(test::goodLine(n))[store::Rufnummer];
    QCOMPARE(listed, expected);
    QCOMPARE(rowCount(m_db), 4);
    QCOMPARE(m_prompter.asked.size(), 1);
    // Two whole lines are 128 characters, so the damage begins at 129, counted from 1. It covers
    // the 64 characters of the broken line and the one added to it.
    QVERIFY2(m_prompter.asked[0].text.contains(u"65 beschädigte Zeichen ab Zeichen 129"),
             qPrintable(m_prompter.asked[0].text));
}

void TestAktuelleVerb::shortensAsTheListOnScreen_data()
{
    QTest::addColumn<QString>("onScreen");
    QTest::addColumn<QString>("shown");
    QTest::newRow("printouts only: whole") << "0"
                                           << "0891234567";
    QTest::newRow("on screen too: shortened") << "1"
                                              << "0891234xxx";
}

void TestAktuelleVerb::shortensAsTheListOnScreen()
{
    QFETCH(QString, onScreen);
    QFETCH(QString, shown);
    // Both settings are written before the dialog is made and loaded. Three digits turn 0891234567
    // into 0891234xxx, but only if shortening on screen is switched on as well.
    common::Settings::write(common::kShortenDigitsKey, QStringLiteral("3"));
    common::Settings::write(common::kShortenOnScreenKey, onScreen);
    store::CallTexts texts{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"};
    // This form of the constructor takes a journal path and calls already read in place of a
    // download step. Form_Load() is called by hand because the dialog is never shown.
    AktuelleVerb dialog(*m_maske, m_prompter, m_dir->filePath("j"), {{0, texts}});
    dialog.Form_Load();
    QCOMPARE(dialog.newCalls().index(0, store::Rufnummer).data().toString(), shown);
}

// Creates a full QApplication, which the widgets need.
QTEST_MAIN(TestAktuelleVerb)
#include "tst_aktuelleverb.moc"
