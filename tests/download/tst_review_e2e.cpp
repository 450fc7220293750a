#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/widgets/AktuelleVerb.h"
#include "download/widgets/DownloadReview.h"
#include "store/Maske.h"
#include "tests/support/PbxLines.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/StandIn.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace orvan;
using download::AktuelleVerb;

namespace {

constexpr int kCalls = 25;
// Ten bytes of a line that never gets complete: it must not become a 26th call, yet it counts in
// the journal's size.
const QByteArray kFragment = "24.12.26 1";

// The index is padded to seven digits, so the calls run from 03010000000 to 03010000024.
QStringList expectedNumbers()
{
    QStringList numbers;
    for (int i = 0; i < kCalls; ++i)
        numbers << QStringLiteral("0301%1").arg(i, 7, 10, QLatin1Char('0'));
    return numbers;
}

// Ordering by rowid gives the order of insertion, so the comparison also notices calls stored in
// the wrong sequence.
QStringList storedNumbers(const QString& db)
{
    return test::querySql(
        db, QStringLiteral("SELECT Rufnummer FROM \"Gesprächsdaten\" ORDER BY rowid"));
}

} // namespace

class TestReviewEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void downloadReviewTakeOver();
    void killedBeforeDecisionComesBack();

private:
    QStringList standInArguments() const;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

// Runs before each test function. Emptied user folders leave no journal of the previous test
// behind, which the tests rely on when they count journals or take the first one.
void TestReviewEndToEnd::init()
{
    test::resetUserFolders();
    // As the program names itself, so that the child finds the same data folder.
    QCoreApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = test::makeCallDatabase(m_dir->filePath(QStringLiteral("Data.mdb")));
}

QStringList TestReviewEndToEnd::standInArguments() const
{
    return {QStringLiteral("--count"),     QString::number(kCalls),
            QStringLiteral("--rate"),      QStringLiteral("50"),
            QStringLiteral("--fragment"),  QString::fromLatin1(kFragment),
            QStringLiteral("--delay-ms"),  QStringLiteral("3200"),
            QStringLiteral("--linger-ms"), QStringLiteral("20000")};
}

void TestReviewEndToEnd::downloadReviewTakeOver()
{
    test::StandIn standIn(standInArguments());
    QVERIFY(!standIn.device().isEmpty());
    common::Settings::write(QStringLiteral("Com2 Device"), standIn.device());

    store::Maske maske(m_db);
    QVERIFY(maske.load());
    download::Com com;
    test::ScriptedPrompter prompter;
    // Stays -1 if the dialog never appears, so the comparison with kCalls fails then too.
    int listed = -1;
    // Has to be registered before the download call, because the dialog opens and is answered
    // inside that call.
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* dialog) {
        listed = dialog->newCalls().rowCount();
        dialog->cmd_Übernahme()->click();
    });
    download::runDownloadReview(nullptr, maske, com, prompter);

    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.messageTexts().join(u'\n')));
    QCOMPARE(listed, kCalls);
    QCOMPARE(storedNumbers(m_db), expectedNumbers());
    // The journal keeps everything the exchange sent, the incomplete last line too.
    auto journals = download::listJournals();
    QCOMPARE(journals->size(), size_t(1));
    QVERIFY(journals->front().finished);
    // 25 lines of 64 bytes and the fragment's 10 make 1610 bytes.
    QCOMPARE(journals->front().bytes, qint64(kCalls * 64 + kFragment.size()));
}

void TestReviewEndToEnd::killedBeforeDecisionComesBack()
{
    test::StandIn standIn(standInArguments());
    QVERIFY(!standIn.device().isEmpty());
    common::Settings::write(QStringLiteral("Com2 Device"), standIn.device());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(REVIEW_HELPER), {QStringLiteral("download-wait"), m_db});
    QVERIFY(program.waitForStarted());
    QByteArray said;
    // Output may arrive in pieces, so reading goes on until a whole line is there; the loop also
    // ends when the program exits or stays silent for 30 seconds.
    while (!said.contains('\n') && program.waitForReadyRead(30000))
        said += program.readAllStandardOutput();
    QCOMPARE(said.trimmed(), QByteArray("waiting ") + QByteArray::number(kCalls));
    // The program gets no chance to tidy up. Waiting for its end makes sure that it no longer
    // works on the database when the count is read.
    program.kill();
    QVERIFY(program.waitForFinished());
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT count(*) FROM \"Gesprächsdaten\"")),
             QStringList{"0"});

    // The next start.
    store::Maske maske(m_db);
    QVERIFY(maske.load());
    test::ScriptedPrompter prompter;
    int listed = -1;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* dialog) {
        listed = dialog->newCalls().rowCount();
        dialog->cmd_Übernahme()->click();
    });
    // One download is recovered. Unlike the undisturbed run, which asks nothing, this one shows
    // exactly one message.
    QCOMPARE(download::recoverUnfinishedDownloads(nullptr, maske, prompter), 1);
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].title, QStringLiteral("Warnung"));
    QCOMPARE(listed, kCalls);
    QCOMPARE(storedNumbers(m_db), expectedNumbers());
    QVERIFY(download::listJournals()->front().finished);
}

QTEST_MAIN(TestReviewEndToEnd)
#include "tst_review_e2e.moc"
