#include "cli/Cli.h"
#include "common/NetworkDrive.h"
#include "common/Settings.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace orvan;
using common::FileSystemKind;

namespace {

// What the file system of every database is said to be.
common::FileSystemType g_type;

struct Run
{
    int code = -1;
    QString out;
    QStringList err;
};

// Runs the command line in a fresh folder that holds the database "calls.mdb" with one call,
// a phone book file "in.csv" and a file "kaputt.mdb" that is no database; "%dir" in args and in
// what is printed stands for the folder.
Run runIn(const QStringList& args, FileSystemKind kind)
{
    test::resetUserFolders();
    QTemporaryDir dir;
    const QString calls = test::makeCallDatabase(
        dir.filePath(QStringLiteral("calls.mdb")),
        {{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"}});
    common::Settings::write(common::kLastFileKey, calls);
    for (const auto& [name, bytes] : {std::pair{"in.csv", "Rufnummer;Name\n089;München\n"},
                                      std::pair{"kaputt.mdb", "keine Datenbank\n"}}) {
        QFile f(dir.filePath(QLatin1String(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0)
            qFatal("fixture not written");
    }
    g_type = {kind, kind == FileSystemKind::Network ? QStringLiteral("NFS") : QString()};
    common::setFileSystemProbe([](const QString&) { return g_type; });

    QStringList filled;
    for (const QString& arg : args)
        filled << QString(arg).replace(QStringLiteral("%dir"), dir.path());
    // Devices, as the program's own: the CSV goes to the output's device directly.
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    Run run;
    run.code = cli::run(filled, outStream, errStream);
    common::setFileSystemProbe(nullptr);
    outStream.flush();
    errStream.flush();
    // A job's lines are dated: the two runs differ in their seconds.
    run.out =
        test::undated(QString::fromUtf8(out.data())).replace(dir.path(), QStringLiteral("%dir"));
    run.err = test::undated(QString::fromUtf8(err.data()))
                  .replace(dir.path(), QStringLiteral("%dir"))
                  .split(u'\n', Qt::SkipEmptyParts);
    return run;
}

} // namespace

class TestCliNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noteLeavesOutputAndExitCode_data();
    void noteLeavesOutputAndExitCode();
};

void TestCliNetwork::noteLeavesOutputAndExitCode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("database"); // the one noted; empty where none is opened
    QTest::newRow("create") << QStringList{"create", "%dir/neu.mdb"} << "%dir/neu.mdb";
    QTest::newRow("list") << QStringList{"list", "--db", "%dir/calls.mdb", "--csv"}
                          << "%dir/calls.mdb";
    QTest::newRow("list of the last database") << QStringList{"list", "--csv"} << "%dir/calls.mdb";
    QTest::newRow("phonebook import")
        << QStringList{"phonebook", "import", "%dir/in.csv", "--db", "%dir/calls.mdb"}
        << "%dir/calls.mdb";
    QTest::newRow("not a database: exit 3 stays")
        << QStringList{"list", "--db", "%dir/kaputt.mdb"} << "%dir/kaputt.mdb";
    QTest::newRow("journal list opens none") << QStringList{"journal", "list"} << "";
}

// On a network drive a command prints what it prints on a local disk, ends with the same code,
// and says so in one more line on stderr; a FUSE file system gets the softer note.
void TestCliNetwork::noteLeavesOutputAndExitCode()
{
    QFETCH(QStringList, args);
    QFETCH(QString, database);
    const Run local = runIn(args, FileSystemKind::Local);
    for (const auto& [kind, opening] :
         {std::pair{FileSystemKind::Network, QStringLiteral("orvan-vuv-cli: Warnung: ")},
          std::pair{FileSystemKind::Fuse, QStringLiteral("orvan-vuv-cli: Hinweis: ")}}) {
        const Run run = runIn(args, kind);
        QCOMPARE(run.code, local.code);
        QCOMPARE(run.out, local.out);
        QStringList notes;
        QStringList others;
        for (const QString& line : run.err)
            (line.startsWith(opening) ? notes : others) << line;
        QCOMPARE(others, local.err);
        if (database.isEmpty()) {
            QCOMPARE(notes, QStringList());
            continue;
        }
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes[0].contains(QStringLiteral("Die Datenbank \"%1\"").arg(database)),
                 qPrintable(notes[0]));
        QVERIFY2(notes[0].contains(QStringLiteral("orvan-vuv-cli copy --from %1 --to "
                                                  "postgresql://")
                                       .arg(database)),
                 qPrintable(notes[0]));
    }
}

QTEST_GUILESS_MAIN(TestCliNetwork)
#include "tst_clinetwork.moc"
