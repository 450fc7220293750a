#include "app/Help.h"
#include "app/Main.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "download/core/Journal.h"
#include "store/postgres/ServerDatabase.h"
#include "tests/support/CliRun.h"
#include "tests/support/PbxLines.h"
#include "tests/support/PgServer.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "ui/CallListView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;

namespace {

struct NoHelp : app::HelpEngine
{
    void WinHelp(QWidget*, const QString&, app::HelpCommand, std::uintptr_t) override {}
};

// The command line as it runs on another PC: a home and user folders of its own.
QProcessEnvironment otherPc(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString folder = home + u'/' + QString::fromLatin1(name).toLower();
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(name), folder);
    }
    return env;
}

} // namespace

// The main window on a call database on a PostgreSQL server of the test's own.
class TestMainPostgres : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void takeOverOnAnotherPcIsListedAtOnce();

private:
    std::unique_ptr<test::PgServer> m_server;
    NoHelp m_help;
    QPrinter m_printer{QPrinter::HighResolution};
};

void TestMainPostgres::initTestCase()
{
    test::resetUserFolders();
    m_server = test::PgServer::startOrSkip();
}

void TestMainPostgres::takeOverOnAnotherPcIsListedAtOnce()
{
    QVERIFY_OK(m_server->createDatabase(QStringLiteral("buero")));
    const QString uri = m_server->uri(QStringLiteral("buero"));
    QVERIFY_OK(store::postgres::ServerDatabase::create(uri));
    common::Settings::write(common::kLastFileKey, uri);
    test::ScriptedPrompter prompter;
    app::Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.DatabasePath, uri);
    QCOMPARE(main.callList().rowCount(), 0);

    // The collector on the other PC takes a journal over into the same server database.
    QTemporaryDir otherHome;
    const QProcessEnvironment env = otherPc(otherHome.path());
    auto journal = download::DownloadJournal::create(otherHome.filePath(QStringLiteral("journal")));
    QVERIFY_OK(journal);
    QVERIFY_OK((*journal)->append(test::goodLines(3)));
    QVERIFY_OK((*journal)->finish());
    const test::CliRun run =
        test::runCli({"journal", "import", (*journal)->path(), "--db", uri}, env);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // Seen within two seconds of its commit, without a question.
    QTRY_COMPARE_WITH_TIMEOUT(main.callList().rowCount(), 3, 2000);
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.value(0).text));

    // The window's own connection hears nothing of itself: no reload without a change.
    QSignalSpy reset(&main.callList(), &QAbstractItemModel::modelReset);
    QTest::qWait(2500);
    QCOMPARE(reset.count(), 0);
}

QTEST_MAIN(TestMainPostgres)
#include "tst_mainpostgres.moc"
