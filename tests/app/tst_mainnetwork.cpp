#include "app/Help.h"
#include "app/Main.h"
#include "common/NetworkDrive.h"
#include "common/Settings.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace orvan;
using app::Main;

namespace {

// Databases in a folder "netz" lie on an NFS drive, those in "fuse" on a FUSE file system.
common::FileSystemType fileSystemByFolder(const QString& path)
{
    if (path.contains(QStringLiteral("/netz/")))
        return {common::FileSystemKind::Network, QStringLiteral("NFS")};
    if (path.contains(QStringLiteral("/fuse/")))
        return {common::FileSystemKind::Fuse, QStringLiteral("FUSE")};
    return {};
}

struct NoHelp : app::HelpEngine
{
    void WinHelp(QWidget*, const QString&, app::HelpCommand, std::uintptr_t) override {}
};

} // namespace

class TestMainNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { common::setFileSystemProbe(fileSystemByFolder); }
    void cleanupTestCase() { common::setFileSystemProbe(nullptr); }
    void init();
    void warnedOncePerDatabaseAcrossStarts();
    void fuseGetsTheSofterNote();

private:
    QString database(const QString& name);
    std::unique_ptr<QTemporaryDir> m_dir;
    NoHelp m_help;
    QPrinter m_printer;
};

void TestMainNetwork::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char* folder : {"netz", "fuse", "lokal"})
        QVERIFY(QDir(m_dir->path()).mkdir(QLatin1String(folder)));
    // Closing a main window ends the program with QCoreApplication::exit, which leaves every
    // later modal loop returning at once; a short run of the application's own loop resets that.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

QString TestMainNetwork::database(const QString& name)
{
    return test::makeCallDatabase(m_dir->filePath(name));
}

void TestMainNetwork::warnedOncePerDatabaseAcrossStarts()
{
    const QString shared = database(QStringLiteral("netz/Data.mdb"));
    const QString other = database(QStringLiteral("netz/Archiv.mdb"));
    const QString local = database(QStringLiteral("lokal/Data.mdb"));
    const QString made = m_dir->filePath(QStringLiteral("netz/Neu.mdb"));
    common::Settings::write(common::kLastFileKey, shared);
    {
        test::ScriptedPrompter prompter;
        Main main(prompter, m_help, m_printer);
        QVERIFY(main.Form_Load(false));
        QCOMPARE(main.DatabasePath, shared);
        QCOMPARE(prompter.count(QStringLiteral("message")), 1);
        const test::ScriptedPrompter::Asked& asked = prompter.asked.last();
        QCOMPARE(asked.title, QStringLiteral("Datenbank auf einem Netzlaufwerk"));
        QCOMPARE(asked.icon, ui::Icon::Warning);
        QCOMPARE(asked.buttons, ui::Buttons::Ok);
        for (const QString& part :
             {QStringLiteral("\"%1\" liegt auf einem Netzlaufwerk (NFS)").arg(shared),
              QStringLiteral("nicht zuverlässig"),
              QStringLiteral("orvan-vuv-cli copy --from %1 --to postgresql://").arg(shared)})
            QVERIFY2(asked.text.contains(part), qPrintable(asked.text));

        // Opened again, nothing more; another database on the drive, a local one, and one
        // made on the drive: each network one once.
        const auto open = [&](const QString& path) {
            prompter.filePaths = {path};
            main.mnu_openDB_Click();
            QCOMPARE(main.DatabasePath, path);
        };
        open(shared);
        QCOMPARE(prompter.count(QStringLiteral("message")), 1);
        open(local);
        QCOMPARE(prompter.count(QStringLiteral("message")), 1);
        open(other);
        QCOMPARE(prompter.count(QStringLiteral("message")), 2);
        QVERIFY(prompter.asked.last().text.contains(other));
        prompter.filePaths = {made};
        main.mnu_createDB_Click();
        QCOMPARE(main.DatabasePath, made);
        QCOMPARE(prompter.count(QStringLiteral("message")), 3);
        QVERIFY(prompter.asked.last().text.contains(made));
    }
    // The next start remembers them all.
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.DatabasePath, made);
    for (const QString& path : {shared, other}) {
        prompter.filePaths = {path};
        main.mnu_openDB_Click();
    }
    QCOMPARE(prompter.messageTexts(), QStringList());
}

void TestMainNetwork::fuseGetsTheSofterNote()
{
    const QString path = database(QStringLiteral("fuse/Data.mdb"));
    common::Settings::write(common::kLastFileKey, path);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    const test::ScriptedPrompter::Asked& asked = prompter.asked.last();
    QCOMPARE(asked.title, QStringLiteral("Datenbank auf einem FUSE-Dateisystem"));
    QCOMPARE(asked.icon, ui::Icon::Information);
    QVERIFY2(asked.text.contains(QStringLiteral("Ist das ein Netzlaufwerk")),
             qPrintable(asked.text));
    QVERIFY(asked.text.contains(QStringLiteral("orvan-vuv-cli copy --from %1").arg(path)));
}

QTEST_MAIN(TestMainNetwork)
#include "tst_mainnetwork.moc"
