// The collector fed by hand, on a clock the test sets: a call running at midnight stays whole
// in the old day's journal and is stored once; a start after a crash goes on from the progress
// the database records, also for a call that was running when the collector died.

#include "download/core/Collector.h"
#include "download/core/Journal.h"
#include "formats/Definition.h"
#include "store/Database.h"
#include "tests/support/Engines.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {

QByteArray callLine(int id, int n)
{
    return "03.01.27 23:59:40;CALL;" + QByteArray::number(id) + ";1;4711;0301" +
           QByteArray::number(n) + ";SIP0;\n";
}
QByteArray connectLine(int id, int n)
{
    return "03.01.27 23:59:45;CONNECT;" + QByteArray::number(id) + ";11;0301" +
           QByteArray::number(n) + ";\n";
}
QByteArray disconnectLine(int id)
{
    return "04.01.27 00:00:30;DISCONNECT;" + QByteArray::number(id) + ";45;\n";
}
QByteArray wholeCall(int id, int n)
{
    return callLine(id, n) + connectLine(id, n) + disconnectLine(id);
}

} // namespace

class TestCollector : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;
    QDateTime m_now;
    QStringList m_errors;

    std::unique_ptr<download::Collector> collector()
    {
        auto def = formats::findDefinition(QStringLiteral("fritzbox-callmonitor"));
        if (!def)
            qFatal("no call monitor definition");
        download::Collector::Options o;
        o.def = *def;
        o.source = def->name;
        o.folderName = def->name;
        o.openDatabase = [this]() -> Result<std::unique_ptr<store::Maske>> {
            auto maske = std::make_unique<store::Maske>(m_db);
            if (Status s = maske->load(); !s)
                return Error{s.error()};
            return maske;
        };
        o.clock = [this] { return m_now; };
        o.error = [this](const QString& text) { m_errors << text; };
        return std::make_unique<download::Collector>(std::move(o));
    }
    test::Engines m_engines;

    // The dialled numbers stored, sorted, on either engine.
    QStringList numbers() const
    {
        auto db = store::Database::open(m_db, true);
        if (!db)
            return {db.error()};
        auto rows = (*db)->query("SELECT \"Rufnummer\" FROM \"Gesprächsdaten\" ORDER BY "
                                 "\"Rufnummer\"");
        if (!rows)
            return {rows.error()};
        QStringList out;
        for (const store::ResultRow& row : *rows)
            out << row.text(0);
        return out;
    }
    std::vector<download::JournalInfo> journals() const
    {
        auto all = download::listJournals(download::formatJournalFolder("fritzbox-callmonitor"));
        return all ? *all : std::vector<download::JournalInfo>{};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
        test::resetUserFolders();
        m_engines.start();
    }

    void init()
    {
        test::resetUserFolders();
        m_db = m_dir.filePath(QStringLiteral("calls.mdb"));
        QFile::remove(m_db);
        test::makeCallDatabase(m_db);
        m_errors.clear();
        m_now = QDateTime(QDate(2027, 1, 3), QTime(23, 59, 50));
    }

    // Call 1 runs across midnight while call 2 begins and ends after it: the old day's
    // journal takes bytes until no call runs, then the new day's journal begins.
    void aCallAcrossMidnightIsStoredOnce()
    {
        auto c = collector();
        QVERIFY_OK(c->start());
        QVERIFY_OK(c->append(QByteArray(callLine(1, 1) + connectLine(1, 1))));
        QVERIFY_OK(c->batch());
        QCOMPARE(numbers(), QStringList());

        m_now = QDateTime(QDate(2027, 1, 4), QTime(0, 0, 30));
        // Call 2 begins before call 1 ends: both stay in the old journal.
        QVERIFY_OK(c->append(QByteArray(callLine(2, 2) + disconnectLine(1))));
        QVERIFY_OK(c->append(QByteArray(connectLine(2, 2) + disconnectLine(2) + wholeCall(3, 3))));
        QVERIFY_OK(c->batch());
        QCOMPARE(numbers(), (QStringList{"03011", "03012", "03013"}));
        QVERIFY(c->journalPath().contains(QStringLiteral("sammeln-20270104")));
        QVERIFY_OK(c->append(wholeCall(4, 4)));
        QVERIFY_OK(c->batch());
        QCOMPARE(numbers(), (QStringList{"03011", "03012", "03013", "03014"}));
        QCOMPARE(c->state().callsToday, 4);

        const auto all = journals();
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0].id, QStringLiteral("sammeln-20270103"));
        QVERIFY(all[0].finished);
        auto old = download::readJournalBytes(all[0].path);
        QVERIFY_OK(old);
        QCOMPARE(*old, QByteArray(callLine(1, 1) + connectLine(1, 1) + callLine(2, 2) +
                                  disconnectLine(1) + connectLine(2, 2) + disconnectLine(2)));
        QCOMPARE(*download::readJournalBytes(all[1].path),
                 QByteArray(wholeCall(3, 3) + wholeCall(4, 4)));

        // Started again the same day: nothing is stored twice.
        c.reset();
        auto again = collector();
        QVERIFY_OK(again->start());
        QVERIFY_OK(again->batch());
        QCOMPARE(numbers().size(), 4);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }

    // The collector dies (no stop, no last batch) while a call runs and after a batch stored
    // others; the next start reads from where that call began and stores each call once. On
    // either engine.
    void aStartGoesOnFromTheRecordedProgress_data() { test::Engines::addRows(); }
    void aStartGoesOnFromTheRecordedProgress()
    {
        m_db = m_engines.fresh();
        if (m_db.isEmpty())
            return;
        m_now = QDateTime(QDate(2027, 1, 3), QTime(10, 0));
        auto c = collector();
        QVERIFY_OK(c->start());
        QVERIFY_OK(c->append(QByteArray(wholeCall(0, 10) + callLine(1, 11) + wholeCall(2, 12) +
                                        connectLine(1, 11))));
        QVERIFY_OK(c->batch());
        QCOMPARE(numbers(), (QStringList{"030110", "030112"}));
        QVERIFY_OK(c->append(wholeCall(3, 13))); // journalled, not taken over yet
        c.reset();

        auto again = collector();
        QVERIFY_OK(again->start());
        QVERIFY_OK(again->append(disconnectLine(1)));
        QVERIFY_OK(again->batch());
        QCOMPARE(numbers(), (QStringList{"030110", "030111", "030112", "030113"}));
        again.reset();

        // A database that recorded nothing of the journal (written before the progress was
        // kept) is known again by the calls' keys.
        {
            auto db = store::Database::open(m_db, false);
            QVERIFY_OK(db);
            QVERIFY_OK((*db)->run("DELETE FROM \"Sammelstand\""));
        }
        auto third = collector();
        QVERIFY_OK(third->start());
        QVERIFY_OK(third->batch());
        QCOMPARE(numbers().size(), 4);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestCollector)
#include "tst_collector.moc"
