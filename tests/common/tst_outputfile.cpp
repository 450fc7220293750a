/*
 * Checks the two steps of saving an output file: checkOutputTarget decides whether a path may be
 * written, and OutputFile then writes it through open, device or openNamed, and commit. Until
 * commit the old file stays as it was, and a failed or dropped write must leave it so. The link
 * tests cover both steps separately, because a link can appear between them. Each test works in a
 * fresh temporary folder, but some change the umask, the file-size limit or a signal handler,
 * which belong to the whole process and have to be put back. Cases with a second user need root.
 */
#include "common/OutputFile.h"
#include "common/Paths.h"
#include "store/CallTable.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvan;

namespace {

// Replaces what the file held; the destructor of QFile flushes and closes it. A failed QVERIFY in
// a helper records the failure but returns from the helper alone, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so callers compare with contents that are not
// empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Used as user and as group id for "somebody else". The tests that hand files over run as root, so
// this owner differs from the running user.
constexpr uid_t kNobody = 65534;

// A folder that everybody may write, with the sticky bit, as /tmp.
QString sharedFolder(const QString& parent, bool ownedByOther)
{
    // Failures here end in qFatal, because QVERIFY returns without a value and cannot be used in a
    // function that returns a string. The mode is set by chmod, as the one given at creation would
    // be cut by the umask.
    const QString folder = parent + QStringLiteral("/shared");
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 01777) != 0)
        qFatal("cannot make %s", qPrintable(folder));
    if (ownedByOther && ::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) != 0)
        qFatal("cannot hand %s over", qPrintable(folder));
    return folder;
}

// A link as another user would plant it: made here, then handed over.
void plantLink(const QString& target, const QString& link, bool othersLink)
{
    // The link is handed over with lchown, which changes the link itself; chown would follow it
    // and give away the target.
    QVERIFY(QFile::link(target, link));
    if (othersLink)
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), kNobody, kNobody), 0);
}

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void targets_data();
    void targets();
    void writtenWholeAndFollowingTheUmask();
    void failedWriteLeavesOldFile();
    void uncommittedLeavesNothing();
    void linksInSharedFolders_data();
    void linksInSharedFolders();
    void linkPlantedAfterTheCheck();

private:
    // Replaced in init for each test and data row; dropping the old object removes its folder with
    // all that the last row left there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestOutputFile::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestOutputFile::targets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("allowed");
    // The replace flag matters for an existing ordinary file. The rows from "SQLite database" on
    // are refused although replacing is allowed.
    QTest::newRow("new file") << "new" << false << true;
    QTest::newRow("existing file, refuse") << "other" << false << false;
    QTest::newRow("existing file, replace") << "other" << true << true;
    QTest::newRow("SQLite database") << "sqlite" << true << false;
    QTest::newRow("Jet database") << "jet" << true << false;
    QTest::newRow("the open database, by another path") << "kept" << true << false;
    QTest::newRow("new file in the journal folder") << "journal" << true << false;
    QTest::newRow("a folder") << "folder" << true << false;
}

void TestOutputFile::targets()
{
    QFETCH(QString, kind);
    QFETCH(bool, replace);
    QFETCH(bool, allowed);
    QString path = m_dir->filePath(QStringLiteral("out.pdf"));
    QStringList keep;
    if (kind == u"other") {
        writeFile(path, "text");
    } else if (kind == u"sqlite") {
        // The database gets the name of a PDF, so it has to be recognised by its contents and not
        // by its suffix.
        path = test::makeCallDatabase(m_dir->filePath(QStringLiteral("calls.pdf")));
    } else if (kind == u"jet") {
        // The length is given because the data begins with a zero byte, at which QByteArray would
        // otherwise stop and stay empty: 4 bytes, 15 letters and spaces, and a closing zero make
        // 20.
        writeFile(path, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20));
    } else if (kind == u"kept") {
        const QString db = test::makeCallDatabase(m_dir->filePath(QStringLiteral("a.mdb")));
        // The list holds the plain path while the target goes through sub/.. and a link. The two
        // strings differ, so the comparison has to resolve both to the same file.
        keep << db;
        QVERIFY(QFile::link(db, m_dir->filePath(QStringLiteral("link.txt"))));
        path = m_dir->filePath(QStringLiteral("sub/../link.txt"));
        // The folder must exist before the check, since the system resolves sub/.. only through a
        // real sub.
        QDir(m_dir->path()).mkdir(QStringLiteral("sub"));
    } else if (kind == u"journal") {
        const QString folder = common::joinPath(common::dataFolder(), QStringLiteral("journal"));
        // Made beforehand, so that a refusal cannot merely come from a missing folder.
        QVERIFY(QDir().mkpath(folder));
        path = folder + QStringLiteral("/report.pdf");
    } else if (kind == u"folder") {
        path = m_dir->path();
    }
    const Status s = common::checkOutputTarget(
        path, replace ? common::Overwrite::Replace : common::Overwrite::Refuse, keep);
    QVERIFY2(s.ok() == allowed, qPrintable(s.error()));
    if (!allowed)
        QVERIFY(!s.error().isEmpty());
}

void TestOutputFile::writtenWholeAndFollowingTheUmask()
{
    const QString path = m_dir->filePath(QStringLiteral("out.csv"));
    writeFile(path, "old");
    // As other programs' saved files: shared as the umask says, the replaced file's mode aside.
    for (const auto& [mask, mode] : {std::pair{mode_t(022), 0644}, std::pair{mode_t(077), 0600},
                                     std::pair{mode_t(027), 0640}}) {
        // The umask belongs to the process and a failed check returns at once, so the results are
        // collected first and checked after the old mask is back. The expected modes are 0666
        // without the mask's bits: 0666 & ~027 is 0640.
        const mode_t before = ::umask(mask);
        common::OutputFile file(path);
        const Status opened = file.open();
        file.device().write("new contents");
        const QByteArray during = readFile(path);
        const Status s = file.commit();
        ::umask(before);
        QVERIFY_OK(opened);
        QCOMPARE(during, QByteArray("old")); // not yet in place
        QVERIFY_OK(s);
        QCOMPARE(readFile(path), QByteArray("new contents"));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // 07777 strips the file type from st_mode and keeps the permission bits, with setuid,
        // setgid and sticky.
        QCOMPARE(int(info.st_mode & 07777), mode);
        // Rewriting keeps the mode of the last pass. The second pass therefore replaces a 0644
        // file and must still end at 0600.
        writeFile(path, "old");
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"out.csv"});

    // A database is the owner's alone, whatever the umask (the journals' and the settings'
    // files are checked with them).
    const QString db = m_dir->filePath(QStringLiteral("calls.mdb"));
    // With no bit masked, the 0600 below can come only from the creation itself.
    const mode_t before = ::umask(0);
    const Status created = store::createCallDatabase(db);
    ::umask(before);
    QVERIFY_OK(created);
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(db).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0600);
}

void TestOutputFile::failedWriteLeavesOldFile()
{
    // A file-size limit makes writes fail as a full disk does.
    const QString path = m_dir->filePath(QStringLiteral("out.pdf"));
    writeFile(path, "old");
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Declared outside the block, so that the status outlives the OutputFile, whose destructor has
    // to run before the folder is listed.
    Status s;
    {
        common::OutputFile file(path);
        QVERIFY_OK(file.open());
        rlimit small = saved;
        // Lowers the soft limit alone. The hard limit stays, so an ordinary user may raise the
        // soft one again afterwards.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // 65536 bytes against a limit of 4096. The result of write is not looked at: commit has to
        // report the failure, whether it came while writing or while flushing.
        file.device().write(QByteArray(64 * 1024, 'x'));
        s = file.commit();
        // Put back before the checks, since the limit would also hold for other files this process
        // writes, such as a test log.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    }
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!s.ok());
    QVERIFY2(s.error().contains(QStringLiteral("nichts gespeichert")), qPrintable(s.error()));
    QCOMPARE(readFile(path), QByteArray("old"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"out.pdf"});
}

void TestOutputFile::uncommittedLeavesNothing()
{
    const QString path = m_dir->filePath(QStringLiteral("out.pdf"));
    {
        common::OutputFile file(path);
        QVERIFY_OK(file.open());
        file.device().write("half");
    }
    // The block above has ended, so the destructor has run without a commit and must have dropped
    // the half-written data.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
}

void TestOutputFile::linksInSharedFolders_data()
{
    QTest::addColumn<bool>("sticky");        // the link's folder is shared as /tmp, else ours alone
    QTest::addColumn<bool>("folderOfOther"); // that folder belongs to another user
    QTest::addColumn<bool>("othersLink");    // the link belongs to another user
    QTest::addColumn<bool>("toFolder");      // the link leads to the target's folder
    QTest::addColumn<bool>("allowed");
    // The rows follow the rule that Linux applies as protected_symlinks: in a sticky folder that
    // everybody may write, a link is followed if it belongs to the running user or to the folder's
    // owner. Outside such folders the link's owner does not matter.
    QTest::newRow("own link in a shared folder") << true << false << false << false << true;
    QTest::newRow("another user's link in a shared folder")
        << true << false << true << false << false;
    // Here the link is a folder in the middle of the path and the last part is a plain file, so
    // looking at the last part alone would miss it.
    QTest::newRow("another user's link to a folder, in a shared folder")
        << true << false << true << true << false;
    QTest::newRow("the folder owner's link in its shared folder")
        << true << true << true << false << true;
    QTest::newRow("another user's link in a folder of ours")
        << false << false << true << false << true;
}

void TestOutputFile::linksInSharedFolders()
{
    QFETCH(bool, sticky);
    QFETCH(bool, folderOfOther);
    QFETCH(bool, othersLink);
    QFETCH(bool, toFolder);
    QFETCH(bool, allowed);
    // Handing files over needs root. The row with neither flag set runs for every user.
    if ((othersLink || folderOfOther) && ::geteuid() != 0)
        QSKIP("Only root can give a link to another user.");
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString victim = home + QStringLiteral("/Daten.xlsx");
    writeFile(victim, "victim");
    QString folder = m_dir->filePath(QStringLiteral("own"));
    if (sticky)
        folder = sharedFolder(m_dir->path(), folderOfOther);
    else
        QVERIFY(QDir().mkpath(folder));
    QString path = folder + QStringLiteral("/out.xlsx");
    if (toFolder) {
        plantLink(home, folder + QStringLiteral("/ordner"), othersLink);
        path = folder + QStringLiteral("/ordner/Daten.xlsx");
    } else {
        plantLink(victim, path, othersLink);
    }

    const Status checked = common::checkOutputTarget(path, common::Overwrite::Replace);
    common::OutputFile out(path);
    const Status opened = out.open();
    if (opened)
        out.device().write("new");
    // If opening failed, its status is passed on, so that a failure in an allowed row shows the
    // reason.
    const Status committed = opened ? out.commit() : opened;
    if (allowed) {
        QVERIFY_OK(checked);
        QVERIFY_OK(committed);
        QCOMPARE(readFile(victim), QByteArray("new"));
        // Replacing through a link names the file that is replaced.
        QCOMPARE(common::linkTarget(path), victim);
        // Asked again after the commit: the link is still in place, and the refusal has to name
        // the file behind it, not the path that was given.
        const Status refused = common::checkOutputTarget(path, common::Overwrite::Refuse);
        QVERIFY2(refused.error().contains(victim), qPrintable(refused.error()));
    } else {
        // Neither the check nor the writer follows the link; the message names it.
        QVERIFY(!checked && !opened);
        // The message must name the link itself, which is the folder "ordner" when the link sits
        // inside the path and the output path otherwise.
        for (const QString& error : {checked.error(), opened.error()})
            QVERIFY2(error.contains(toFolder ? folder + QStringLiteral("/ordner") : path) &&
                         error.contains(QStringLiteral("anderen Benutzer")),
                     qPrintable(error));
        QCOMPARE(readFile(victim), QByteArray("victim"));
        // Opening through the folder link would have put new files beside the victim, so the
        // refusal has to come before anything is created there.
        QCOMPARE(QDir(home).entryList(QDir::Files), QStringList{"Daten.xlsx"});
    }
}

void TestOutputFile::linkPlantedAfterTheCheck()
{
    if (::geteuid() != 0)
        QSKIP("Only root can give a link to another user.");
    const QString victim = m_dir->filePath(QStringLiteral("Daten.csv"));
    writeFile(victim, "victim");
    const QString folder = sharedFolder(m_dir->path(), false);
    const QString path = folder + QStringLiteral("/out.csv");
    // Planted between the check and the writing: the writer looks again.
    QVERIFY_OK(common::checkOutputTarget(path, common::Overwrite::Refuse));
    plantLink(victim, path, true);
    {
        common::OutputFile out(path);
        // The check above passed while the path was still free, so its answer no longer holds and
        // open has to find the link by itself.
        const Status opened = out.open();
        QVERIFY(!opened);
        QVERIFY2(opened.error().contains(QStringLiteral("anderen Benutzer")),
                 qPrintable(opened.error()));
    }
    // Planted while the file is written: the new file takes the link's place, never its target's.
    QVERIFY(QFile::remove(path));
    // Both ways of writing are tried: through the device, and by a file name handed out for others
    // to write to.
    for (bool named : {false, true}) {
        common::OutputFile out(path);
        if (named) {
            auto file = out.openNamed();
            QVERIFY_OK(file);
            // This QFile closes at the end of the branch, so its data is written out before commit
            // runs.
            QFile written(*file);
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write("new");
        } else {
            QVERIFY_OK(out.open());
            out.device().write("new");
        }
        plantLink(victim, path, true);
        (void)out.commit();
        // The result of commit is left open, since what counts is that the victim is untouched
        // whether it succeeded or not.
        QCOMPARE(readFile(victim), QByteArray("victim"));
        // Clears the path for the next pass; on a link, remove takes away the link and not its
        // target.
        QFile::remove(path);
    }
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
