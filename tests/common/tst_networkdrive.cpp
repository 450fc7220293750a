/*
 * Checks how a database's file system is classed as local, network or FUSE, and what follows from
 * that. The first tests go from a bare type number to its kind and name, then to the type found
 * for a real path, with the stat program as the reference. The later ones take the warning text
 * apart, run its copy command through a shell, and check that a database once marked as warned is
 * known again by other paths. The tests share no state, as the user folders are reset before each
 * one.
 */
#include "common/NetworkDrive.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace orvan;
using common::FileSystemKind;

// Makes the enum known to Qt's meta type system, so that a data column can hold it and QFETCH can
// get it back.
Q_DECLARE_METATYPE(common::FileSystemKind)

class TestNetworkDrive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest calls init before each test function and again before each data row, so a database
    // marked as warned in one test cannot sway another.
    void init() { test::resetUserFolders(); }
    void kindOfEveryFileSystem_data();
    void kindOfEveryFileSystem();
    void statfsOfTheFileOrItsFolder();
    void warningNamesTheCommandThatMovesOver_data();
    void warningNamesTheCommandThatMovesOver();
    void rememberedPerDatabaseWhereverItIsReachedFrom();
};

void TestNetworkDrive::kindOfEveryFileSystem_data()
{
    QTest::addColumn<quint32>("fType");
    QTest::addColumn<FileSystemKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("NFS") << 0x6969u << FileSystemKind::Network << "NFS";
    QTest::newRow("SMB") << 0x517Bu << FileSystemKind::Network << "SMB";
    QTest::newRow("CIFS") << 0xFF534D42u << FileSystemKind::Network << "CIFS";
    QTest::newRow("SMB2") << 0xFE534D42u << FileSystemKind::Network << "SMB2";
    QTest::newRow("AFS") << 0x5346414Fu << FileSystemKind::Network << "AFS";
    // A second type number with the same display name: the row label tells the two AFS rows apart
    // in the test log, while the expected name is "AFS" in both.
    QTest::newRow("kAFS") << 0x6B414653u << FileSystemKind::Network << "AFS";
    QTest::newRow("Ceph") << 0x00C36400u << FileSystemKind::Network << "Ceph";
    QTest::newRow("9p") << 0x01021997u << FileSystemKind::Network << "9p";
    QTest::newRow("Coda") << 0x73757245u << FileSystemKind::Network << "Coda";
    // A kind of its own, since a FUSE mount may be backed by a local disk or by a server and the
    // number does not tell which.
    QTest::newRow("FUSE") << 0x65735546u << FileSystemKind::Fuse << "FUSE";
    // Local ones, among them neighbours of network magics (tmpfs is one off 9p).
    QTest::newRow("ext4") << 0xEF53u << FileSystemKind::Local << "";
    QTest::newRow("tmpfs") << 0x01021994u << FileSystemKind::Local << "";
    QTest::newRow("btrfs") << 0x9123683Eu << FileSystemKind::Local << "";
    QTest::newRow("overlay") << 0x794C7630u << FileSystemKind::Local << "";
    QTest::newRow("XFS") << 0x58465342u << FileSystemKind::Local << "";
    // The NFS number moved up by one byte, 0x6969 to 0x696900. The whole value has to match;
    // finding the digits somewhere in it is not enough.
    QTest::newRow("NFS in the high half") << 0x00696900u << FileSystemKind::Local << "";
}

void TestNetworkDrive::kindOfEveryFileSystem()
{
    QFETCH(quint32, fType);
    QFETCH(FileSystemKind, kind);
    QFETCH(QString, name);
    const common::FileSystemType type = common::fileSystemType(fType);
    QCOMPARE(type.kind, kind);
    QCOMPARE(type.name, name);
}

// The real statfs against the one of coreutils: for a database that exists, for one about to be
// made in an existing folder, and for one in a folder that does not exist.
void TestNetworkDrive::statfsOfTheFileOrItsFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString existing = test::makeCallDatabase(dir.filePath(QStringLiteral("calls.mdb")));
    // Asks stat for the type of the file system (-f), printed in hex (%t), so "ef53" and a newline
    // become 0xEF53. A timeout, an exit code other than 0 or output that is no hex number gives
    // nullopt, which keeps a failed call apart from a real type.
    const auto statType = [](const QString& path) {
        QProcess stat;
        stat.start(QStringLiteral("stat"),
                   {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("%t"), path});
        const bool done = stat.waitForFinished(10000) && stat.exitCode() == 0;
        bool ok = false;
        const uint fType =
            QString::fromLatin1(stat.readAllStandardOutput()).trimmed().toUInt(&ok, 16);
        return done && ok ? std::optional<quint32>(fType) : std::nullopt;
    };
    // The reference is taken from the folder, because one of the two paths below does not exist
    // yet and stat would fail on it.
    const std::optional<quint32> here = statType(dir.path());
    QVERIFY(here);
    for (const QString& path : {existing, dir.filePath(QStringLiteral("neu.mdb"))}) {
        const common::FileSystemType type = common::databaseFileSystem(path);
        // Both sides go through the same table, so the test holds on whatever file system the
        // temporary folder lies: with 0x01021994 it expects Local and an empty name.
        QCOMPARE(type.kind, common::fileSystemType(*here).kind);
        QCOMPARE(type.name, common::fileSystemType(*here).name);
    }
    // With no folder to ask, the answer falls back to Local.
    QCOMPARE(common::databaseFileSystem(dir.filePath(QStringLiteral("fehlt/neu.mdb"))).kind,
             FileSystemKind::Local);
}

void TestNetworkDrive::warningNamesTheCommandThatMovesOver_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Data.mdb";
    // The space and the apostrophe would split the path or open a quoted string in a shell if left
    // bare; the umlaut checks the encoding on the way out and back.
    QTest::newRow("spaces, umlauts and quotes") << "Büro Daten/Chef's Data.mdb";
}

// The command in the warning moves exactly this database when pasted into a shell.
void TestNetworkDrive::warningNamesTheCommandThatMovesOver()
{
    QFETCH(QString, name);
    // The path need not exist: the type is handed in below, so no network share has to be mounted.
    const QString path = QStringLiteral("/mnt/server/") + name;
    const QStringList network =
        common::networkDriveWarning(path, {FileSystemKind::Network, QStringLiteral("CIFS")});
    // Checked first, as the lines are then read by index.
    QCOMPARE(network.size(), 3);
    QVERIFY2(
        network[0].contains(QStringLiteral("\"%1\" liegt auf einem Netzlaufwerk (CIFS)").arg(path)),
        qPrintable(network[0]));
    QVERIFY(network[1].contains(QStringLiteral("nicht zuverlässig")));
    QVERIFY(network[1].contains(QStringLiteral("Verbindungen verloren")));
    // Captures from the program's name up to the next double quote, so the command itself must not
    // contain one. The apostrophe in the second row passes.
    const QRegularExpression command(QStringLiteral("\"(orvan-vuv-cli copy [^\"]*)\""));
    const QRegularExpressionMatch match = command.match(network[2]);
    QVERIFY2(match.hasMatch(), qPrintable(network[2]));
    QProcess shell;
    // The program's name is cut off and the rest becomes the arguments of printf, which repeats
    // its format for each of them. The shell thus undoes the quoting and prints one argument per
    // line, without a copy being run. A badly quoted space would show up as an extra line.
    shell.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") +
                                   match.captured(1).mid(QStringLiteral("orvan-vuv-cli ").size())});
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
             QStringList({"copy", "--from", path, "--to", "postgresql://SERVER/DATENBANK"}));

    // FUSE may be local: the note says "if", and the same way over.
    const QStringList fuse =
        common::networkDriveWarning(path, {FileSystemKind::Fuse, QStringLiteral("FUSE")});
    QCOMPARE(fuse.size(), 3);
    QVERIFY(!fuse[0].contains(QStringLiteral("Netzlaufwerk")));
    QVERIFY(fuse[1].startsWith(QStringLiteral("Ist das ein Netzlaufwerk, ")));
    // The command captured from the network warning must turn up here unchanged.
    QVERIFY(fuse[2].contains(match.captured(1)));
    QVERIFY(common::networkDriveWarning(path, {}).isEmpty());
}

void TestNetworkDrive::rememberedPerDatabaseWhereverItIsReachedFrom()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = test::makeCallDatabase(dir.filePath(QStringLiteral("calls.mdb")));
    const QString other = test::makeCallDatabase(dir.filePath(QStringLiteral("andere.mdb")));
    // The link lies in the folder it points to, so link/calls.mdb is calls.mdb itself under a
    // second name.
    QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("link"))));
    const QString throughLink = dir.filePath(QStringLiteral("link/calls.mdb"));
    const QString relative = QDir::current().relativeFilePath(file);

    QVERIFY(!common::networkDriveWarned(file));
    // Marking the same file by two paths must do no harm, and each spelling must find it
    // afterwards, the relative one included.
    common::rememberNetworkDriveWarned(throughLink);
    common::rememberNetworkDriveWarned(file);
    for (const QString& path : {file, throughLink, relative})
        QVERIFY2(common::networkDriveWarned(path), qPrintable(path));
    // A neighbour in the same folder stays unmarked: what is remembered belongs to the database,
    // not to its folder or drive.
    QVERIFY(!common::networkDriveWarned(other));
}

QTEST_GUILESS_MAIN(TestNetworkDrive)
#include "tst_networkdrive.moc"
