#include "app/Help.h"
#include "app/Main.h"
#include "app/ServerDialog.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "download/core/Journal.h"
#include "store/Call.h"
#include "store/postgres/ServerDatabase.h"
#include "tests/support/CliRun.h"
#include "tests/support/PbxLines.h"
#include "tests/support/PgServer.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"
#include "ui/CallListView.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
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
    void serverDatabaseIsOpenedByItsAddress();

private:
    std::unique_ptr<test::PgServer> m_server;
    QTemporaryDir m_dir;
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

void TestMainPostgres::serverDatabaseIsOpenedByItsAddress()
{
    QVERIFY_OK(m_server->createDatabase(QStringLiteral("zentrale")));
    const QString uri = m_server->uri(QStringLiteral("zentrale"));
    QVERIFY_OK(store::postgres::ServerDatabase::create(uri));
    auto db = store::postgres::ServerDatabase::open(uri, false);
    QVERIFY_OK(db);
    QVERIFY_OK(db->begin());
    QVERIFY_OK(db->insertCall(
        store::parseCall({"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"})
            .value()));
    QVERIFY_OK(db->commit());
    const QString file = test::makeCallDatabase(m_dir.filePath(QStringLiteral("vorher.mdb")), {});
    common::Settings::write(common::kLastFileKey, file);
    test::ScriptedPrompter prompter;
    app::Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QAction* item = main.findChild<QAction*>(QStringLiteral("mnu_openServerDB"));
    QVERIFY(item);

    // An address with a password is refused and named; the file stays open.
    test::whenShown<app::ServerDialog>([](app::ServerDialog* d) {
        d->addressEdit()->setText(QStringLiteral("postgresql://orvan:geheim@127.0.0.1:1/x"));
        d->accept();
    });
    item->trigger();
    QCOMPARE(main.DatabasePath, file);
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY2(prompter.asked[0].text.contains(".pgpass"), qPrintable(prompter.asked[0].text));
    // A file name is no address: the dialog says so and stays open until cancelled.
    test::whenShown<app::ServerDialog>([](app::ServerDialog* d) {
        d->addressEdit()->setText(QStringLiteral("/tmp/daten.mdb"));
        d->accept();
        QVERIFY(d->isVisible());
        d->reject();
    });
    item->trigger();
    QCOMPARE(main.DatabasePath, file);

    // The server's address: its calls are listed and it is the last database from now on.
    test::whenShown<app::ServerDialog>([uri](app::ServerDialog* d) {
        d->addressEdit()->setText(uri);
        d->accept();
    });
    item->trigger();
    QCOMPARE(main.DatabasePath, uri);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Server-Datenbank: ") + uri + u']');
    QCOMPARE(main.callList().rowCount(), 1);
    QCOMPARE(common::Settings::read(common::kLastFileKey), uri);
    QCOMPARE(prompter.asked.size(), 1);
}

QTEST_MAIN(TestMainPostgres)
#include "tst_mainpostgres.moc"
