#include "common/OutputFile.h"
#include "common/Paths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace orvan;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void targets_data();
    void targets();
    void writtenWholeAndOwnerOnly();
    void failedWriteLeavesOldFile();
    void uncommittedLeavesNothing();

private:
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
        path = test::makeCallDatabase(m_dir->filePath(QStringLiteral("calls.pdf")));
    } else if (kind == u"jet") {
        writeFile(path, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20));
    } else if (kind == u"kept") {
        const QString db = test::makeCallDatabase(m_dir->filePath(QStringLiteral("a.mdb")));
        keep << db;
        QVERIFY(QFile::link(db, m_dir->filePath(QStringLiteral("link.txt"))));
        path = m_dir->filePath(QStringLiteral("sub/../link.txt"));
        QDir(m_dir->path()).mkdir(QStringLiteral("sub"));
    } else if (kind == u"journal") {
        const QString folder = common::joinPath(common::dataFolder(), QStringLiteral("journal"));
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

void TestOutputFile::writtenWholeAndOwnerOnly()
{
    const QString path = m_dir->filePath(QStringLiteral("out.csv"));
    writeFile(path, "old");
    common::OutputFile file(path);
    QVERIFY_OK(file.open());
    file.device().write("new contents");
    QCOMPARE(readFile(path), QByteArray("old")); // not yet in place
    const Status s = file.commit();
    QVERIFY_OK(s);
    QCOMPARE(readFile(path), QByteArray("new contents"));
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"out.csv"});
}

void TestOutputFile::failedWriteLeavesOldFile()
{
    // A file-size limit makes writes fail as a full disk does.
    const QString path = m_dir->filePath(QStringLiteral("out.pdf"));
    writeFile(path, "old");
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    Status s;
    {
        common::OutputFile file(path);
        QVERIFY_OK(file.open());
        rlimit small = saved;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        file.device().write(QByteArray(64 * 1024, 'x'));
        s = file.commit();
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
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
