/*
 * Exercises the path of 64-byte call lines from a download into a journal file and on into the
 * call database, using real files and SQLite databases in a temporary folder. A journal is written
 * in pieces, read back as numbered calls and handed to the take-over, which stores what converts,
 * records which journal lines it stored and leaves the rest pending. That record lets a second
 * import of the same journal store nothing twice, so several tests import twice and compare row
 * counts. A finished journal gets a new name, so its path has to be looked up again after an
 * import. Other tests damage the bytes, the database or the writing process and check what is
 * left.
 */
#include "download/core/DownloadJob.h"
#include "download/core/Journal.h"
#include "download/core/NewCallsModel.h"
#include "download/core/PbxLine.h"
#include "download/core/TakeOver.h"
#include "tests/support/PbxLines.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>

using namespace orvan;
using download::JournalCall;

namespace {

// Cuts at fixed multiples of 64 and numbers the pieces from 0, without searching for line starts
// as parseJournalBytes does. It therefore suits undamaged bytes only: one extra byte would shift
// every later piece.
std::vector<JournalCall> callsOf(const QByteArray& bytes)
{
    std::vector<JournalCall> calls;
    // The bound lets only whole pieces through: 640 bytes give n = 0 to 9, while 639 bytes give 0
    // to 8 and the last 63 bytes are dropped.
    for (int n = 0; n * 64 + 64 <= bytes.size(); ++n)
        calls.push_back({n, download::parsePbxLine(QByteArrayView(bytes).sliced(n * 64, 64))});
    return calls;
}

// Leaves the journal unfinished, since finish() is not called before the object goes out of scope.
// The file keeps its open name, which the tests of pending lines and of renaming rely on. A
// failure ends the whole test program through qFatal, because a helper that returns a value cannot
// use QVERIFY.
QString writeJournal(const QString& folder, const QByteArray& bytes)
{
    auto journal = download::DownloadJournal::create(folder);
    if (!journal)
        qFatal("%s", qPrintable(journal.error()));
    if (Status s = (*journal)->append(bytes); !s)
        qFatal("%s", qPrintable(s.error()));
    return (*journal)->path();
}

// The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops
// the file type. A failed stat gives -1, which equals no mode, so a comparison fails instead of
// passing by chance.
int unixMode(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// An empty result also reads as 0, because value(0) then yields an empty string and toInt() turns
// that into 0.
int rowCount(const QString& db)
{
    return test::querySql(db, QStringLiteral("SELECT count(*) FROM \"Gesprächsdaten\""))
        .value(0)
        .toInt();
}

// Opened for writing, so that SQLite rolls back a transaction a killed writer left behind.
QString integrityCheck(const QString& path)
{
    // The results of opening and preparing are not looked at here. If either fails, stmt stays
    // null, sqlite3_step reports misuse instead of a row, and the function returns an error text,
    // which the caller's comparison with "ok" turns into a test failure.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    QString result =
        sqlite3_step(stmt) == SQLITE_ROW
            ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))
            : QString::fromUtf8(sqlite3_errmsg(db));
    // The statement has to go before the connection: sqlite3_close refuses to close while a
    // statement is still open. Finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, so the two must be renamed together.
class TestJournal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void appendsDurablyAndReadsBack();
    void finishRenamesAndLists();
    void unusableFolderFails();
    void takeOverStoresEveryConvertibleItem_data();
    void takeOverStoresEveryConvertibleItem();
    void fiveHundredItemsInOrder();
    void journalStoresItsCallsOnce();
    void recordsOnlyTheLinesStored_data();
    void recordsOnlyTheLinesStored();
    void downloadJobKeepsEveryCall_data();
    void downloadJobKeepsEveryCall();
    void strayByteWhereTheJournalFellShort();
    void notesCountInTheRightNumber_data();
    void notesCountInTheRightNumber();
    void journalIsKnownByContent_data();
    void journalIsKnownByContent();
    void readerFindsLinesAgainAfterDamage_data();
    void readerFindsLinesAgainAfterDamage();
    void databaseFailureStoresNothing_data();
    void databaseFailureStoresNothing();
    void killedWhileWritingLeavesAllOrNone();

private:
    // Owns the temporary folder on disk. Assigning a new one in init() deletes the folder of the
    // previous test with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path after init(): the folder itself does not exist until DownloadJournal::create
    // makes it, so a test can put something else in its place first.
    QString m_folder;
    QString m_db;
};

// Runs before each test and again before each data row, so row counts start from a new database
// and journal lists from a missing folder. Without that, the exact counts compared below would
// depend on the order of the tests.
void TestJournal::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->filePath(QStringLiteral("journal"));
    m_db = test::makeCallDatabase(m_dir->filePath(QStringLiteral("Data.mdb")));
}

void TestJournal::appendsDurablyAndReadsBack()
{
    auto journal = download::DownloadJournal::create(m_folder);
    QVERIFY2(journal, qPrintable(journal.error()));
    // Three lines of 64 bytes and 10 bytes of a fourth make 202. The step rule below yields chunks
    // of 1, 4, 13, 40, 50, 9, 28, 14 and 43 bytes, which add up to exactly that. The fifth covers
    // bytes 58 to 107 and so crosses the line boundary at 64.
    const QByteArray bytes = test::goodLines(3) + "24.12.97 0";
    // Chunks as a serial line delivers them: across line boundaries, a trailing fragment.
    for (qsizetype at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 % 71 + 1)
        QVERIFY((*journal)->append(
            QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at))));

    QFile file((*journal)->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes); // readable while still open: no bytes wait in a buffer
    // Exact modes are compared, so a single permission for the group or for others fails the test:
    // the journal and its folder belong to their owner alone.
    QCOMPARE(unixMode(file.fileName()), 0600);
    QCOMPARE(unixMode(m_folder), 0700);

    auto calls = download::readJournal((*journal)->path());
    QVERIFY(calls);
    // The 10 trailing bytes are in the file but give no call, as they are less than a line.
    QCOMPARE(calls->size(), size_t(3));
    for (int n = 0; n < 3; ++n) {
        QCOMPARE((*calls)[size_t(n)].line, n);
        QCOMPARE((*calls)[size_t(n)].texts, download::parsePbxLine(test::goodLine(n)));
    }
}

void TestJournal::finishRenamesAndLists()
{
    // Stays open while the second journal is finished, so the list below has to show one of each
    // kind.
    const QString first = writeJournal(m_folder, test::goodLines(1));
    auto second = download::DownloadJournal::create(m_folder);
    QVERIFY(second);
    QVERIFY((*second)->append(test::goodLines(2)));
    QVERIFY((*second)->finish());
    QVERIFY((*second)->path().endsWith(u".done"));
    QVERIFY(QFile::exists((*second)->path()));

    auto journals = download::listJournals(m_folder);
    QVERIFY(journals);
    QCOMPARE(journals->size(), size_t(2));
    // The journal created first leads the list, and the finished state of the second does not move
    // it. Other tests build on this order when they take front() or back().
    QCOMPARE((*journals)[0].path, first);
    QVERIFY(!(*journals)[0].finished);
    QCOMPARE((*journals)[0].bytes, 64);
    QVERIFY((*journals)[1].finished);
    // The id has to survive the renaming: the list works from the new file name, yet must arrive
    // at the id the journal object reports.
    QCOMPARE((*journals)[1].id, (*second)->id());

    QVERIFY(download::markJournalFinished(first));
    QVERIFY(!QFile::exists(first));
    // Both journals are finished by now, so this alone would not tell them apart. The next check
    // does: entry 0 holds one line, where the second journal holds two, so renaming has kept the
    // order.
    QCOMPARE(download::listJournals(m_folder)->at(0).finished, true);
    QCOMPARE(download::readJournal(download::listJournals(m_folder)->at(0).path)->size(),
             size_t(1));
    QVERIFY(!download::markJournalFinished(first)); // gone: no silent success
}

void TestJournal::unusableFolderFails()
{
    // An ordinary file occupies the folder's path, so creating the folder fails whatever rights
    // the test runs with. Taking away permissions would not stop root.
    QFile blocker(m_folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto journal = download::DownloadJournal::create(m_folder);
    QVERIFY(!journal);
    QVERIFY(journal.error().contains(m_folder));
}

void TestJournal::takeOverStoresEveryConvertibleItem_data()
{
    // The line that takes the fifth place among ten. It must be exactly 64 bytes long, or the
    // lines after it would move off their positions.
    QTest::addColumn<QByteArray>("fifth");
    QTest::addColumn<QString>("refusedField"); // empty: the item is stored

    // Only the four fields that the rows vary are parameters; time, duration and number stay
    // valid, so a refusal can only come from a varied field.
    const auto line = [](const char* date, const char* nst, const char* units, const char* amount) {
        return test::pbxLine(QString::fromLatin1(date), QStringLiteral("10:00"),
                             QStringLiteral("00:01:00"), QString::fromLatin1(nst),
                             QStringLiteral("0301234"), QString::fromLatin1(units),
                             QString::fromLatin1(amount));
    };
    QTest::newRow("letters in units") << line("24.12.97", "3", "1a", "1,44") << "Einheiten";
    QTest::newRow("amount") << line("24.12.97", "3", "12", "1x,44") << "Betrag";
    // Well formed, but February has no 31st day: the date must be checked against the calendar and
    // not just for its pattern.
    QTest::newRow("31.02.97") << line("31.02.97", "3", "12", "1,44") << "Datum";
    // No field of this line converts. The reason is expected to name the date.
    QTest::newRow("blank line") << QByteArray(64, ' ') << "Datum";
    // The extension has to be one that is accepted, not merely a digit: 3 passes in the other
    // rows, while 9, 0 and a blank do not.
    QTest::newRow("extension 9") << line("24.12.97", "9", "12", "1,44") << "Nst";
    QTest::newRow("extension 0") << line("24.12.97", "0", "12", "1,44") << "Nst";
    QTest::newRow("blank extension") << line("24.12.97", " ", "12", "1,44") << "Nst";
    // Reads as a whole number, so it is the sign that has to be refused here.
    QTest::newRow("negative units") << line("24.12.97", "3", "-12", "1,44") << "Einheiten";
}

void TestJournal::takeOverStoresEveryConvertibleItem()
{
    QFETCH(QByteArray, fifth);
    QFETCH(QString, refusedField);
    QByteArray bytes = test::goodLines(10);
    // Overwrites bytes 256 to 319, the line with index 4. The length stays 640, so the other nine
    // lines keep their places.
    bytes.replace(4 * 64, 64, fifth);
    const auto items = callsOf(bytes);

    store::Maske maske(m_db);
    auto outcome = download::takeOver(maske, QStringLiteral("j1"), items);
    QVERIFY2(outcome, qPrintable(outcome.error()));

    const bool refused = !refusedField.isEmpty();
    QCOMPARE(outcome->stored.size(), size_t(refused ? 9 : 10));
    QCOMPARE(rowCount(m_db), refused ? 9 : 10);
    if (refused) {
        QCOMPARE(outcome->rejected.size(), size_t(1));
        // The index counts within the items handed over. It equals the journal line here because
        // all ten lines are passed in order.
        QCOMPARE(outcome->rejected[0].index, 4);
        QVERIFY2(outcome->rejected[0].reason.contains(refusedField),
                 qPrintable(outcome->rejected[0].reason));
        // The refused line is not recorded: it is still pending in its journal.
        QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT count(*) FROM Journalbereiche "
                                                     "WHERE 4 * 64 BETWEEN Von AND Bis")),
                 QStringList{"0"});
    }
    // Rowids grow as rows are inserted, so sorting by them shows the order of storing. The refused
    // item must leave a gap and nothing else: items 5 to 9 follow directly on item 3.
    QStringList expected;
    for (int n = 0; n < 10; ++n)
        if (!(refused && n == 4))
            expected << items[size_t(n)].texts[store::Rufnummer];
    QCOMPARE(test::querySql(
                 m_db, QStringLiteral("SELECT Rufnummer FROM \"Gesprächsdaten\" ORDER BY rowid")),
             expected);
}

// The count and the two ends stand for the order of the whole list; the items between them are not
// compared one by one.
void TestJournal::fiveHundredItemsInOrder()
{
    const auto items = callsOf(test::goodLines(500));
    store::Maske maske(m_db);
    auto outcome = download::takeOver(maske, QString(), items);
    QVERIFY(outcome);
    QCOMPARE(outcome->stored.size(), size_t(500));
    const QStringList numbers = test::querySql(
        m_db, QStringLiteral("SELECT Rufnummer FROM \"Gesprächsdaten\" ORDER BY rowid"));
    QCOMPARE(numbers.size(), 500);
    QCOMPARE(numbers.first(), items.front().texts[store::Rufnummer]);
    QCOMPARE(numbers.last(), items.back().texts[store::Rufnummer]);
    // Without a journal nothing is recorded besides the calls.
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name "
                                                 "IN ('Journalzeilen', 'Journalbereiche')")),
             QStringList{"0"});
}

// Covers a journal's life across repeated imports: partly stored, imported again with one line
// refused, and, for a second journal, finished and then imported once more.
void TestJournal::journalStoresItsCallsOnce()
{
    QByteArray bytes = test::goodLines(4);
    bytes.replace(2 * 64, 64,
                  test::pbxLine("24.12.97", "10:00", "00:01:00", "9", "0301234", "1", "0,12"));
    const QString path = writeJournal(m_folder, bytes);
    store::Maske maske(m_db);

    // A crash after the commit and before the mark: the journal is still open.
    auto first = download::takeOver(maske, *download::journalKey(path), callsOf(bytes));
    QVERIFY(first);
    QCOMPARE(first->stored.size(), size_t(3));
    auto pending = download::pendingCalls(maske, path);
    QVERIFY(pending);
    QCOMPARE(pending->size(), size_t(1));
    QCOMPARE(pending->front().line, 2);

    // Importing the whole journal again stores nothing twice; the bad line keeps it open.
    auto again = download::takeOverJournal(maske, path);
    QVERIFY(again);
    QCOMPARE(again->alreadyStored.size(), size_t(3));
    QCOMPARE(again->rejected.size(), size_t(1));
    // Still 3: the second import recognises the three stored lines and the refused one adds no
    // row.
    QCOMPARE(rowCount(m_db), 3);
    QVERIFY(QFile::exists(path));

    // A journal that converts completely is finished by its import, and only once stored.
    const QString good = writeJournal(m_folder, test::goodLines(2));
    QVERIFY(download::takeOverJournal(maske, good));
    QVERIFY(!QFile::exists(good));
    // The import renamed the file, so the old path is of no use. The good journal was created last
    // and is therefore at the back of the list.
    const QString done = download::listJournals(m_folder)->back().path;
    // A finished journal may be imported again. Its two lines are reported as already stored, and
    // the total stays at 3 + 2 = 5 rows.
    QVERIFY(download::takeOverJournal(maske, done)->alreadyStored.size() == 2);
    QCOMPARE(rowCount(m_db), 5);
}

void TestJournal::recordsOnlyTheLinesStored_data()
{
    QTest::addColumn<QList<int>>("given"); // journal lines handed to the take-over, in order
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("pending"); // the journal's lines still to store afterwards
    QTest::newRow("lines with gaps") << QList<int>{1, 2, 4, 5} << 4 << QList<int>{0, 3, 6, 7};
    // Six numbers but five different lines, as 5 comes twice. Five are stored, and the second 5
    // counts as already stored although its first copy arrived in the same take-over.
    QTest::newRow("out of order, one twice")
        << QList<int>{5, 6, 2, 3, 5, 7} << 5 << QList<int>{0, 1, 4};
    // Each line precedes the one before it, so a run cannot be found just by checking whether the
    // next number is one higher.
    QTest::newRow("backwards") << QList<int>{7, 6, 5, 4} << 4 << QList<int>{0, 1, 2, 3};
}

void TestJournal::recordsOnlyTheLinesStored()
{
    // Stored lines are recorded as runs: a run must not cover a line between that was not
    // given, nor may a line given twice be stored twice.
    QFETCH(QList<int>, given);
    QFETCH(int, stored);
    QFETCH(QList<int>, pending);
    const QString path = writeJournal(m_folder, test::goodLines(8));
    auto scan = download::scanJournal(path);
    QVERIFY(scan);
    // The items are taken in the order given, with gaps and repeats, but each keeps its own line
    // number from the scan. That number, not the position in this list, decides what is recorded.
    std::vector<JournalCall> items;
    for (int line : given)
        items.push_back(scan->call(size_t(line)));
    store::Maske maske(m_db);
    auto outcome = download::takeOver(maske, *download::journalKey(path), items);
    QVERIFY2(outcome, qPrintable(outcome.error()));
    QCOMPARE(int(outcome->stored.size()), stored);
    // Each item given is either stored or already stored, since the lines convert: for the row
    // with the repeat, 6 - 5 = 1.
    QCOMPARE(int(outcome->alreadyStored.size()), given.size() - stored);
    QCOMPARE(rowCount(m_db), stored);
    auto left = download::pendingCalls(maske, path);
    QVERIFY(left);
    QList<int> lines;
    for (const JournalCall& call : *left)
        lines << call.line;
    QCOMPARE(lines, pending);
    // The whole journal then stores exactly the rest.
    auto rest = download::takeOverJournal(maske, path);
    QVERIFY(rest);
    // The number stored must match the pending lines exactly. Had a run covered too much, fewer
    // would be stored here and the total would stay below 8.
    QCOMPARE(int(rest->stored.size()), pending.size());
    QCOMPARE(rowCount(m_db), 8);
}

void TestJournal::downloadJobKeepsEveryCall_data()
{
    QTest::addColumn<QByteArray>("read"); // what the run read from the line
    QTest::addColumn<int>("journalled");  // how many of its lines reached the journal
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("journalLeft"); // "open", "done" or "none"
    const QByteArray three = test::goodLines(3);
    // Overwrites bytes 49 to 53 of the third line with a text the take-over refuses. Five bytes
    // replace five, so the line keeps its 64 bytes.
    const QByteArray badThird = QByteArray(three).replace(2 * 64 + 49, 5, "  1a ");
    QTest::newRow("all in the journal") << three << 3 << 3 << "done";
    // The journal holds one line and the run three. The two missing from the journal are stored
    // from memory, after which nothing is left to do and the journal counts as done.
    QTest::newRow("journal fell short") << three << 1 << 3 << "done";
    // The journal's only line is stored, yet the journal stays open, because a call known only to
    // the run was refused. Judging by the journal's own lines would mark it done too early.
    QTest::newRow("a call only the run holds is refused") << badThird << 1 << 2 << "open";
    QTest::newRow("nothing came") << QByteArray() << 0 << 0 << "none";
}

// Plays a download whose journal takes only the first lines while the list receives everything
// read, then checks that the take-over works from both.
void TestJournal::downloadJobKeepsEveryCall()
{
    QFETCH(QByteArray, read);
    QFETCH(int, journalled);
    QFETCH(int, stored);
    QFETCH(QString, journalLeft);
    auto job = download::DownloadJob::start(m_folder);
    QVERIFY(job);
    // The callback stands in for the exchange: it fills the list and the journal as a run would
    // and reports whether the journal failed.
    const download::DownloadedCalls& got =
        (*job)->download([&](download::NewCallsModel& list, download::ReceiveJournal& journal) {
            download::RunReport report;
            if (Status s = journal.append(read.left(journalled * 64)); !s)
                report.journalError = s.error();
            // Any shortfall has to be reported as a journal error, as a full disk would be. With
            // nothing read, both sides are 0 and no error is set.
            if (journalled * 64 < read.size())
                report.journalError = QStringLiteral("Kein Platz");
            for (qsizetype at = 0; at + 64 <= read.size(); at += 64)
                list.appendLine(QByteArrayView(read).sliced(at, 64));
            return report;
        });
    QCOMPARE(int(got.calls.size()), int(read.size() / 64));
    // For three lines read and one journalled this is 3 - 1 = 2.
    QCOMPARE(got.notInJournal, int(read.size() / 64) - journalled);

    store::Maske maske(m_db);
    auto outcome = (*job)->takeOver(maske, got.calls);
    QVERIFY2(outcome, qPrintable(outcome.error()));
    QCOMPARE(int(outcome->stored.size()), stored);
    auto journals = download::listJournals(m_folder);
    // When nothing was read, not even an empty journal may remain in the folder. The return comes
    // before the checks below, which need a journal to look at.
    if (journalLeft == u"none") {
        QVERIFY(QDir(m_folder).isEmpty());
        return;
    }
    QCOMPARE(journals->size(), size_t(1));
    QCOMPARE(journals->front().finished, journalLeft == u"done");
    // The journal's own lines are known: taken over again, it stores nothing twice.
    auto again = download::takeOverJournal(maske, journals->front().path);
    QVERIFY(again);
    // Holds for the open journal as well: its one good line is recorded as stored, and the refused
    // call was not in it, so the import finds nothing new.
    QCOMPARE(again->stored.size(), size_t(0));
    QCOMPARE(rowCount(m_db), stored);
}

void TestJournal::strayByteWhereTheJournalFellShort()
{
    // The journal took only the first line; the run read on past a stray byte after it. The
    // calls come from what the run read, found again as the journal's reader finds them.
    const QByteArray stream = QByteArray(test::goodLines(4)).insert(64, '~');
    auto job = download::DownloadJob::start(m_folder);
    QVERIFY(job);
    const download::DownloadedCalls& got =
        (*job)->download([&](download::NewCallsModel& list, download::ReceiveJournal& journal) {
            download::RunReport report;
            (void)journal.append(stream.left(64));
            report.journalError = QStringLiteral("Kein Platz");
            // The pieces start at 0, 64, 128 and 192, so from the second on they do not match the
            // lines. They end at byte 255, which leaves byte 256, the last of the fourth line,
            // unread.
            for (qsizetype at = 0; at + 64 <= stream.size(); at += 64)
                list.appendLine(QByteArrayView(stream).sliced(at, 64));
            return report;
        });
    QCOMPARE(int(got.calls.size()), 3);
    for (int n = 0; n < 3; ++n) {
        QCOMPARE(got.calls[size_t(n)].texts, download::parsePbxLine(test::goodLine(n)));
        QCOMPARE(got.calls[size_t(n)].line, n == 0 ? 0 : -1);
    }
    QCOMPARE(got.notInJournal, 2);
    // The stray byte and the fourth line, whose last byte the run never read.
    QList<qint64> damaged;
    for (const download::DamagedBytes& d : got.damaged)
        damaged << d.offset << d.length;
    // Pairs of offset and length in the bytes the run read: one byte at 64, then bytes 193 to 255.
    // That cut-off line counts as damage, so the fragment is 0.
    QCOMPARE(damaged, (QList<qint64>{64, 1, 193, 63}));
    QCOMPARE(got.fragment, qint64(0));

    store::Maske maske(m_db);
    auto outcome = (*job)->takeOver(maske, got.calls);
    QVERIFY2(outcome, qPrintable(outcome.error()));
    QCOMPARE(outcome->stored.size(), size_t(3));
}

void TestJournal::journalIsKnownByContent_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("known");
    QTest::newRow("the same journal under another name") << "copy" << 0 << 3;
    QTest::newRow("another journal under the same name") << "same name" << 3 << 0;
    QTest::newRow("lines recorded by name, as older versions did") << "old rows" << 1 << 2;
}

void TestJournal::journalIsKnownByContent()
{
    QFETCH(QString, second);
    QFETCH(int, stored);
    QFETCH(int, known);
    store::Maske maske(m_db);
    const QString first = writeJournal(m_folder, test::goodLines(3));
    // Taken before the import, which renames the file when it finishes. The copy of this name goes
    // into another folder, so the two files can share it.
    const QString name = QFileInfo(first).fileName();
    QDir elsewhere(m_dir->filePath(QStringLiteral("elsewhere")));
    QVERIFY(elsewhere.mkpath(QStringLiteral(".")));
    QString other;
    if (second == u"old rows") {
        test::execSql(m_db, QStringLiteral("CREATE TABLE Journalzeilen (Kennung TEXT NOT NULL, "
                                           "Zeile INTEGER NOT NULL, PRIMARY KEY (Kennung, Zeile)) "
                                           "WITHOUT ROWID"));
        for (int line : {0, 1})
            test::execSql(m_db, QStringLiteral("INSERT INTO Journalzeilen VALUES ('%1', %2)")
                                    .arg(download::journalId(first))
                                    .arg(line));
        other = first;
    } else {
        // Stores the first three calls, so the second file meets a database that already knows
        // their content.
        QVERIFY(download::takeOverJournal(maske, first));
        other = elsewhere.filePath(second == u"copy" ? QStringLiteral("kopie.done") : name);
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(second == u"copy" ? test::goodLines(3) : test::goodLines(6).mid(3 * 64));
    }
    const int before = rowCount(m_db);
    auto outcome = download::takeOverJournal(maske, other);
    QVERIFY2(outcome, qPrintable(outcome.error()));
    QCOMPARE(int(outcome->stored.size()), stored);
    QCOMPARE(int(outcome->alreadyStored.size()), known);
    // The starting count is 3 where the first journal was imported and 0 for the old rows, so the
    // comparison is made with the growth.
    QCOMPARE(rowCount(m_db), before + stored);
}

void TestJournal::readerFindsLinesAgainAfterDamage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("calls");      // the good lines read, by number
    QTest::addColumn<QList<qint64>>("damaged"); // offset, length, ...
    QTest::addColumn<qint64>("fragment");

    const QByteArray six = test::goodLines(6);
    // For the rows in which the third line, with index 2, is lost and the other five must still be
    // found.
    const QList<int> withoutThird{0, 1, 3, 4, 5};
    // The inserted byte makes the damaged stretch 64 + 1 = 65 bytes long from offset 128, so the
    // fourth line begins at 193. A lost byte makes it 63 instead, and ten extra ones 74.
    QTest::newRow("noise before the times of the third")
        << QByteArray(six).insert(2 * 64 + 5, '~') << withoutThird << QList<qint64>{128, 65}
        << qint64(0);
    QTest::newRow("noise after the times of the third")
        << QByteArray(six).insert(2 * 64 + 40, '~') << withoutThird << QList<qint64>{128, 65}
        << qint64(0);
    QTest::newRow("ten noise bytes in the third")
        << QByteArray(six).insert(2 * 64 + 3, QByteArray(10, '\0')) << withoutThird
        << QList<qint64>{128, 74} << qint64(0);
    QTest::newRow("a digit among those of the third's day")
        << QByteArray(six).insert(2 * 64 + 2, '1') << withoutThird << QList<qint64>{128, 65}
        << qint64(0);
    QTest::newRow("byte lost before the times of the third")
        << QByteArray(six).remove(2 * 64 + 5, 1) << withoutThird << QList<qint64>{128, 63}
        << qint64(0);
    QTest::newRow("byte lost after the times of the third")
        << QByteArray(six).remove(2 * 64 + 40, 1) << withoutThird << QList<qint64>{128, 63}
        << qint64(0);
    // A piece that is no whole line is no call, even where the cut is right.
    QTest::newRow("a blank line") << QByteArray(six).replace(2 * 64, 64, QByteArray(64, ' '))
                                  << withoutThird << QList<qint64>{128, 64} << qint64(0);
    // The 200 bytes could hold three lines by length alone, but none is recognised, so they are
    // reported as one damaged stretch.
    QTest::newRow("noise to the end") << test::goodLines(2) + QByteArray(200, 'x')
                                      << QList<int>{0, 1} << QList<qint64>{128, 200} << qint64(0);
    // The two faults cancel out in length: the second line has 63 bytes, the stray byte fills it
    // up to 64, and the third still starts at 128. The line is lost all the same, and the stretch
    // covers both faults.
    QTest::newRow("a lost byte in the second, a stray one after it")
        << QByteArray(six).insert(2 * 64, '~').remove(64 + 40, 1) << QList<int>{0, 2, 3, 4, 5}
        << QList<qint64>{64, 64} << qint64(0);
    // Noise between whole lines costs its own bytes, never a line.
    const QList<int> all{0, 1, 2, 3, 4, 5};
    QTest::newRow("a stray byte between the second and the third")
        << QByteArray(six).insert(2 * 64, '~') << all << QList<qint64>{128, 1} << qint64(0);
    QTest::newRow("a stray byte at the start")
        << QByteArray(six).insert(0, '\0') << all << QList<qint64>{0, 1} << qint64(0);
    // The later place is filled first so that its offset still counts from undamaged bytes. The
    // byte then inserted at 64 moves the pair from 256 to 257.
    QTest::newRow("stray bytes in two places")
        << QByteArray(six).insert(4 * 64, "\r\n").insert(64, '~') << all
        << QList<qint64>{64, 1, 257, 2} << qint64(0);
    // The broken-off start is 20 bytes long and looks like a line, yet the whole line after it at
    // offset 148 must be found.
    QTest::newRow("the start of a line, broken off, before the third")
        << QByteArray(six).insert(2 * 64, " 24.12.97 08:15 00:0") << all << QList<qint64>{128, 20}
        << qint64(0);
    // With 70 bytes the rest is longer than a line, so it counts as damage and not as an
    // unfinished line.
    QTest::newRow("noise after the last")
        << six + QByteArray(70, '~') << all << QList<qint64>{384, 70} << qint64(0);
    // Fewer bytes than a line at the end may be a line the exchange did not finish.
    QTest::newRow("a stray byte after the last")
        << six + '~' << all << QList<qint64>{} << qint64(1);
    QTest::newRow("the start of a line at the end")
        << test::goodLines(2) + "24.12" << QList<int>{0, 1} << QList<qint64>{} << qint64(5);
}

void TestJournal::readerFindsLinesAgainAfterDamage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, calls);
    QFETCH(QList<qint64>, damaged);
    QFETCH(qint64, fragment);
    const download::JournalContents read = download::parseJournalBytes(bytes);
    QCOMPARE(int(read.calls.size()), calls.size());
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(read.calls[size_t(i)].line, i);
        QCOMPARE(read.calls[size_t(i)].texts, download::parsePbxLine(test::goodLine(calls[i])));
    }
    QList<qint64> found;
    // Flattened to offset, length, offset, length, the form the data rows use, so that a mismatch
    // is reported for the whole list at once.
    for (const download::DamagedBytes& d : read.damaged)
        found << d.offset << d.length;
    QCOMPARE(found, damaged);
    QCOMPARE(read.fragment, fragment);

    // Taken over, the damaged journal stores every whole call once, and again nothing.
    const QString path = writeJournal(m_folder, bytes);
    store::Maske maske(m_db);
    auto outcome = download::takeOverJournal(maske, path);
    QVERIFY(outcome);
    QCOMPARE(int(outcome->stored.size()), int(calls.size()));
    // The import may have renamed the journal, so its path comes from the folder, where it is the
    // only one.
    auto again = download::takeOverJournal(maske, download::listJournals(m_folder)->front().path);
    QVERIFY(again);
    QCOMPARE(again->stored.size(), size_t(0));
}

void TestJournal::databaseFailureStoresNothing_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("made read-only") << false;
    QTest::newRow("deleted") << true;
}

void TestJournal::databaseFailureStoresNothing()
{
    QFETCH(bool, deleted);
    store::Maske maske(m_db);
    // Loading while the file is intact means that the failure has to show up in the take-over and
    // not already on opening.
    QVERIFY(maske.load());
    const auto items = callsOf(test::goodLines(3));

    if (deleted)
        QVERIFY(QFile::remove(m_db));
    else
        QVERIFY(QFile::setPermissions(m_db, QFile::ReadOwner | QFile::ReadUser));
    auto outcome = download::takeOver(maske, QStringLiteral("j1"), items);
    QVERIFY(!outcome);
    // The message must name the database, so that the user can tell which file could not be
    // written.
    QVERIFY2(outcome.error().contains(m_db), qPrintable(outcome.error()));

    if (deleted) {
        // SQLite can create a missing file on opening. The take-over must not leave a new, empty
        // database where the user's was deleted.
        QVERIFY(!QFile::exists(m_db));
        return;
    }
    // The same form object and the same journal key are used again. Had the failed attempt
    // recorded its lines, the three items would now count as already stored instead of going in.
    QVERIFY(QFile::setPermissions(m_db, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(rowCount(m_db), 0);
    // Once writable again the same items go in.
    QCOMPARE(download::takeOver(maske, QStringLiteral("j1"), items)->stored.size(), size_t(3));
    QCOMPARE(rowCount(m_db), 3);
}

void TestJournal::killedWhileWritingLeavesAllOrNone()
{
    // Kill the writer at several moments; each take-over of 10 000 calls is there whole or not at
    // all.
    for (int delayMs : {0, 5, 17, 40}) {
        QProcess helper;
        helper.start(QStringLiteral(REVIEW_HELPER), {QStringLiteral("takeover-loop"), m_db});
        QVERIFY(helper.waitForStarted());
        QByteArray said;
        // Output can arrive in parts, so it is collected before searching. The newline belongs to
        // the text searched for: without it, a number that merely begins with 1 would match as
        // well.
        while (!said.contains("committed 1\n")) {
            // Fails when the helper ends early or stays silent for 20 seconds, and shows what it
            // wrote to its error output.
            QVERIFY2(helper.waitForReadyRead(20000), helper.readAllStandardError().constData());
            said += helper.readAllStandardOutput();
        }
        QTest::qWait(delayMs);
        // On Unix this sends SIGKILL, which the helper cannot catch, so it gets no chance to roll
        // back or close the database.
        helper.kill();
        QVERIFY(helper.waitForFinished());

        // Comes before the counting because it opens the database for writing and so deals with a
        // transaction left half done.
        QCOMPARE(integrityCheck(m_db), QStringLiteral("ok"));
        const int rows = rowCount(m_db);
        // At least one commit was seen, so 0 rows would mean lost data, and a remainder, as with
        // 14 000 rows, would mean a take-over stored in part.
        QVERIFY2(rows > 0 && rows % 10000 == 0, qPrintable(QString::number(rows)));
        // The calls and the record of their lines must come from the same transactions. Von and
        // Bis are byte offsets: a run of three lines from 0 gives 3 whether Bis is 128, where the
        // last line starts, or 191, where it ends.
        QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT sum((Bis - Von) / 64 + 1) FROM "
                                                     "Journalbereiche")),
                 QStringList{QString::number(rows)});
    }
}

void TestJournal::notesCountInTheRightNumber_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");
    // German changes more than the noun here: the verb, the adjective ending and the relative
    // pronoun differ between one and several, so each note needs both forms.
    QTest::newRow("one") << 1
                         << QStringList{
                                "1 der 3 gelesenen Verbindungen steht nicht im Journal",
                                "1 beschädigtes Zeichen ab Zeichen 5 des Journals",
                                "Am Ende kam noch 1 Zeichen, das keine ganze Verbindung ist"};
    QTest::newRow("two") << 2
                         << QStringList{"2 der 3 gelesenen Verbindungen stehen nicht im Journal",
                                        "2 beschädigte Zeichen ab Zeichen 5 des Journals",
                                        "Am Ende kamen noch 2 Zeichen, die keine ganze Verbindung"};
}

void TestJournal::notesCountInTheRightNumber()
{
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    // Filled by hand, without a download, so that one count can drive the three notes together.
    download::DownloadedCalls calls;
    calls.calls.resize(3);
    calls.notInJournal = count;
    calls.journalError = QStringLiteral("Kein Platz");
    // The offset counts from 0 and the note from 1: offset 4 is reported as character 5.
    calls.damaged.push_back({4, count, true});
    calls.fragment = count;
    const QStringList notes = download::downloadNotes(calls, QStringLiteral("j.journal"));
    QCOMPARE(notes.size(), expected.size());
    // Only the beginnings are compared, so the wording after them can change without touching this
    // test.
    for (int i = 0; i < notes.size(); ++i)
        QVERIFY2(notes[i].startsWith(expected[i]), qPrintable(notes[i]));
}

// Starts the tests with a QCoreApplication, which needs no display. The moc output is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
