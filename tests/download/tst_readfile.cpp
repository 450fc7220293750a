// Reading a file in the windows: "Verbindungen einlesen…" asks for the file and its format (the
// one its first lines show proposed), journals the bytes and shows the calls in the review
// dialog, from which they are taken over as a download's are; a later, overlapping export
// stores each call once; the start-up recovery offers a file's journal left undecided.
#include "download/core/FileRead.h"
#include "download/core/Journal.h"
#include "download/widgets/AktuelleVerb.h"
#include "download/widgets/DownloadReview.h"
#include "download/widgets/ReadFile.h"
#include "formats/Definition.h"
#include "store/ExtensionIds.h"
#include "store/Maske.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;
using download::AktuelleVerb;
using download::FormatWahl;

namespace {

const QByteArray kHeader = "sep=;\nTyp;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n";
const QByteArray kMonday = "4;14.03.24 09:12;Müller;0301234567;Büro;SIP: 4711;0:05\n";
const QByteArray kIncoming = "1;14.03.24 10:00;;0309876;Büro;SIP: 4711;0:02\n";
const QByteArray kTuesday = "4;15.03.24 17:45;;01701234567;Lager;SIP: 4711;1:07\n";
const QByteArray kWednesday = "4;16.03.24 08:01;;0891234;Büro;SIP: 4711;0:01\n";

QStringList storedCalls(const QString& db)
{
    return test::querySql(db,
                          QStringLiteral("SELECT Datum || ' ' || Uhrzeit || ' ' || Nst || ' ' "
                                         "|| Rufnummer FROM \"Gesprächsdaten\" ORDER BY rowid"));
}

std::vector<download::JournalInfo> fritzJournals()
{
    auto journals = download::listJournals(download::formatJournalFolder("fritzbox-csv"));
    return journals ? *journals : std::vector<download::JournalInfo>{};
}

} // namespace

class TestReadFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void readsAndTakesOverAsADownload();
    void unknownFileIsRefusedWithWhatWasExpected();
    void linesThatFitNoLayoutAreNamed();
    void recoveryOffersAFileLeftUndecided();
    void unmappedExtensionStaysUntilMapped();
    void discardSaysTheFileKeepsTheCalls();

private:
    QString file(const char* name, const QByteArray& bytes);
    // Runs the command: the format dialog is answered by choose, the review dialog by review.
    bool runCommand(const QString& path, const std::function<void(FormatWahl*)>& choose,
                    const std::function<void(AktuelleVerb*)>& review = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
    std::unique_ptr<store::Maske> m_maske;
    test::ScriptedPrompter m_prompter;
};

void TestReadFile::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = test::makeCallDatabase(m_dir->filePath(QStringLiteral("Data.mdb")));
    m_maske = std::make_unique<store::Maske>(m_db);
    QVERIFY(m_maske->load());
    // The exchange's device names of two of the eight extensions.
    store::ExtensionIds ids;
    ids.setId(2, QStringLiteral("Büro"));
    ids.setId(5, QStringLiteral("Lager"));
    QVERIFY_OK(store::writeExtensionIds(m_maske->Data.connection(), ids));
    m_prompter = test::ScriptedPrompter();
}

QString TestReadFile::file(const char* name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(QString::fromUtf8(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", name);
    return path;
}

bool TestReadFile::runCommand(const QString& path, const std::function<void(FormatWahl*)>& choose,
                              const std::function<void(AktuelleVerb*)>& review)
{
    m_prompter.filePaths = {path};
    test::whenShown<FormatWahl>([choose, review](FormatWahl* shown) {
        if (review)
            test::whenShown<AktuelleVerb>(review);
        choose(shown);
    });
    return download::readFileReview(nullptr, *m_maske, m_prompter);
}

// The format of its first lines is proposed; the calls are listed as a download's and taken
// over; the second export, which repeats two of the first one's lines, stores only its new
// call, and says how many the database holds already.
void TestReadFile::readsAndTakesOverAsADownload()
{
    const QString first = file("Anrufliste.csv", kHeader + kMonday + kIncoming + kTuesday);
    QString proposed, note;
    int listed = -1;
    QString summary;
    QVERIFY(runCommand(
        first,
        [&](FormatWahl* shown) {
            proposed = shown->chosen();
            note = shown->lbl_Vorschlag()->text();
            shown->cmd_OK()->click();
        },
        [&](AktuelleVerb* shown) {
            listed = shown->newCalls().rowCount();
            summary = shown->summary()->text();
            shown->cmd_Übernahme()->click();
        }));
    QCOMPARE(m_prompter.count(QStringLiteral("open")), 1);
    QCOMPARE(m_prompter.asked[0].dialog.DialogTitle, QStringLiteral("Verbindungen einlesen"));
    QCOMPARE(proposed, QStringLiteral("fritzbox-csv"));
    QVERIFY2(note.contains(u"„fritzbox-csv“"), qPrintable(note));
    QCOMPARE(listed, 2);
    // The exchange's names of the extensions do not keep a call out of the sums.
    QCOMPARE(summary, QStringLiteral("2 neue Verbindungen, 0 Einheiten, Betrag 0,00\n"
                                     "Aus \"Anrufliste.csv\" (Format „fritzbox-csv“)"));
    // The incoming call is said to be passed over.
    QCOMPARE(m_prompter.count(QStringLiteral("message")), 1);
    QVERIFY2(m_prompter.messageTexts()[0].contains(u"1 Satz ist kein eigener Anruf"),
             qPrintable(m_prompter.messageTexts()[0]));
    QCOMPARE(storedCalls(m_db), (QStringList{QStringLiteral("2024-03-14 09:12 2 0301234567"),
                                             QStringLiteral("2024-03-15 17:45 5 01701234567")}));
    // The change log names the file, after the extensions' names set up above.
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT Vorgang || ': ' || Angaben FROM "
                                                 "\"Protokoll\" ORDER BY Nr")),
             (QStringList{QStringLiteral("Kennungen der Nebenstellen: 2 = Büro, 5 = Lager"),
                          QStringLiteral("Datei gelesen: ") + first}));
    // The journal holds the file's bytes and is finished.
    auto journals = fritzJournals();
    QCOMPARE(journals.size(), size_t(1));
    QVERIFY(journals[0].finished);
    QCOMPARE(*download::readJournalBytes(journals[0].path),
             kHeader + kMonday + kIncoming + kTuesday);

    m_prompter = test::ScriptedPrompter();
    const QString second = file("Anrufliste2.csv", kHeader + kTuesday + kMonday + kWednesday);
    listed = -1;
    QVERIFY(runCommand(
        second, [](FormatWahl* shown) { shown->cmd_OK()->click(); },
        [&](AktuelleVerb* shown) {
            listed = shown->newCalls().rowCount();
            shown->cmd_Übernahme()->click();
        }));
    QCOMPARE(listed, 1);
    QVERIFY2(m_prompter.messageTexts().value(0).contains(
                 u"2 der 3 Verbindungen sind schon in der Datenbank"),
             qPrintable(m_prompter.messageTexts().value(0)));
    QCOMPARE(storedCalls(m_db).size(), 3);
    QCOMPARE(storedCalls(m_db).last(), QStringLiteral("2024-03-16 08:01 2 0891234"));
    QCOMPARE(fritzJournals().size(), size_t(2));

    // The same file once more: nothing new to list, nothing stored twice.
    m_prompter = test::ScriptedPrompter();
    listed = -1;
    QVERIFY(runCommand(
        second, [](FormatWahl* shown) { shown->cmd_OK()->click(); },
        [&](AktuelleVerb* shown) {
            listed = shown->newCalls().rowCount();
            shown->cmd_Übernahme()->click();
        }));
    QCOMPARE(listed, 0);
    QCOMPARE(storedCalls(m_db).size(), 3);
}

// A file in no known format: nothing is proposed and the dialog says what each format expects;
// a format chosen anyway refuses the file with what it expected, before anything is written.
void TestReadFile::unknownFileIsRefusedWithWhatWasExpected()
{
    const QString letter =
        file("Brief.txt", "Sehr geehrte Damen und Herren,\n\nanbei die Liste.\n");
    int index = 0;
    bool okEnabled = true;
    QString note;
    QVERIFY(!runCommand(letter, [&](FormatWahl* shown) {
        index = shown->cbo_Format()->currentIndex();
        okEnabled = shown->cmd_OK()->isEnabled();
        note = shown->lbl_Vorschlag()->text();
        shown->cbo_Format()->setCurrentIndex(shown->cbo_Format()->findData("asterisk-csv"));
        QVERIFY(shown->cmd_OK()->isEnabled());
        shown->cmd_OK()->click();
    }));
    QCOMPARE(index, -1);
    QVERIFY(!okEnabled);
    QVERIFY2(note.contains(u"in keinem bekannten Format") &&
                 note.contains(u"„fritzbox-csv“: eine Kopfzeile mit den Spalten"),
             qPrintable(note));
    QCOMPARE(m_prompter.count(QStringLiteral("message")), 1);
    const QString refused = m_prompter.messageTexts()[0];
    QCOMPARE(m_prompter.asked.last().icon, ui::Icon::Critical);
    QVERIFY2(refused.contains(u"keine Zeile passt (Zeile 1:") &&
                 refused.contains(u"16 bis 18 durch Komma getrennte Felder"),
             qPrintable(refused));
    QVERIFY(!QFileInfo::exists(download::formatJournalFolder("asterisk-csv")));

    // Cancelled, nothing is read either.
    m_prompter = test::ScriptedPrompter();
    QVERIFY(!runCommand(letter, [](FormatWahl* shown) { shown->cmd_Abbrechen()->click(); }));
    QCOMPARE(m_prompter.count(QStringLiteral("message")), 0);
}

// A line that fits no layout is named with its line number and stays in the journal; the good
// lines are listed and taken over.
void TestReadFile::linesThatFitNoLayoutAreNamed()
{
    const QString path =
        file("Anrufliste.csv",
             kHeader + kMonday + "4;14.03.24 09:30;;030;Büro;SIP: 4711;5 Min\n" + kTuesday);
    int listed = -1;
    QVERIFY(runCommand(
        path, [](FormatWahl* shown) { shown->cmd_OK()->click(); },
        [&](AktuelleVerb* shown) {
            listed = shown->newCalls().rowCount();
            shown->cmd_Übernahme()->click();
        }));
    QCOMPARE(listed, 2);
    const QString notes = m_prompter.messageTexts().value(0);
    QVERIFY2(notes.contains(u"1 Zeile passt zu keinem Satzaufbau von „fritzbox-csv“") &&
                 notes.contains(u"Zeile 4, Feld Dauer: „5 Min“"),
             qPrintable(notes));
    QCOMPARE(storedCalls(m_db).size(), 2);
    auto journals = fritzJournals();
    QCOMPARE(journals.size(), size_t(1));
    QVERIFY(notes.contains(journals[0].id));
}

// A file journalled but neither taken over nor discarded (the program ended) is offered at the
// next start with the calls the database does not hold; once taken over, it is not again.
void TestReadFile::recoveryOffersAFileLeftUndecided()
{
    auto def = formats::findDefinition(QStringLiteral("fritzbox-csv"));
    QVERIFY_OK(def);
    const auto journal = [&](const QByteArray& bytes) {
        auto read = formats::readRecords(*def, bytes);
        auto got = download::journalFile(*def, bytes, std::move(read).value(), def->name);
        if (!got)
            qFatal("%s", qPrintable(got.error()));
        return std::move(got).value();
    };
    // The first export, taken over, but the program ended before the mark.
    auto stored = journal(kHeader + kMonday);
    QVERIFY_OK(download::takeOver(
        *m_maske, download::sourceKey(def->name, QStringLiteral("Anrufliste.csv")), stored.calls));
    // The second, overlapping, left undecided.
    journal(kHeader + kMonday + kTuesday + kWednesday);

    int listed = -1;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* shown) {
        listed = shown->newCalls().rowCount();
        shown->cmd_Übernahme()->click();
    });
    QCOMPARE(download::recoverUnfinishedDownloads(nullptr, *m_maske, m_prompter), 1);
    QCOMPARE(m_prompter.count(QStringLiteral("message")), 1);
    QVERIFY2(m_prompter.messageTexts()[0].contains(
                 u"Beim Einlesen einer Datei im Format „fritzbox-csv“") &&
                 m_prompter.messageTexts()[0].contains(u"2 Verbindungen"),
             qPrintable(m_prompter.messageTexts()[0]));
    QCOMPARE(listed, 2);
    QCOMPARE(storedCalls(m_db).size(), 3);
    for (const download::JournalInfo& j : fritzJournals())
        QVERIFY2(j.finished, qPrintable(j.path));
    QCOMPARE(download::recoverUnfinishedDownloads(nullptr, *m_maske, m_prompter), 0);
    QCOMPARE(m_prompter.count(QStringLiteral("message")), 1);
}

// A call of an extension no one of the eight is named for is refused and stays listed and in
// the open journal; once the name is given, the next start takes it over, and only it.
void TestReadFile::unmappedExtensionStaysUntilMapped()
{
    const QString path = file("Anrufliste.csv",
                              kHeader + kMonday + "4;15.03.24 11:00;;0301;Keller;SIP: 4711;0:03\n");
    int left = -1;
    QVERIFY(runCommand(
        path, [](FormatWahl* shown) { shown->cmd_OK()->click(); },
        [&](AktuelleVerb* shown) {
            shown->cmd_Übernahme()->click();
            left = shown->newCalls().rowCount();
            shown->done(QDialog::Rejected); // the program ends before a decision
        }));
    QCOMPARE(left, 1);
    QVERIFY2(m_prompter.messageTexts().last().contains(
                 u"Nebenstelle „Keller“ ist keiner der Nebenstellen 1–8 zugeordnet"),
             qPrintable(m_prompter.messageTexts().last()));
    QCOMPARE(storedCalls(m_db).size(), 1);
    QVERIFY(!fritzJournals().at(0).finished);

    auto ids = store::readExtensionIds(m_maske->Data.connection());
    QVERIFY_OK(ids);
    ids->setId(3, QStringLiteral("Keller"));
    QVERIFY_OK(store::writeExtensionIds(m_maske->Data.connection(), *ids));
    int listed = -1;
    test::whenShown<AktuelleVerb>([&](AktuelleVerb* shown) {
        listed = shown->newCalls().rowCount();
        shown->cmd_Übernahme()->click();
    });
    QCOMPARE(download::recoverUnfinishedDownloads(nullptr, *m_maske, m_prompter), 1);
    QCOMPARE(listed, 1);
    QCOMPARE(storedCalls(m_db).last(), QStringLiteral("2024-03-15 11:00 3 0301"));
    QCOMPARE(storedCalls(m_db).size(), 2);
    QVERIFY(fritzJournals().at(0).finished);
}

// Discarding a file's calls warns that they are not stored, without the download's warning
// that they are lost for good; the journal is finished and nothing is stored.
void TestReadFile::discardSaysTheFileKeepsTheCalls()
{
    const QString path = file("Anrufliste.csv", kHeader + kMonday);
    m_prompter.answers = {ui::Answer::Yes};
    QVERIFY(runCommand(
        path, [](FormatWahl* shown) { shown->cmd_OK()->click(); },
        [](AktuelleVerb* shown) { shown->cmd_Verwerfen()->click(); }));
    QCOMPARE(m_prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(m_prompter.messageTexts()[0], download::fileDiscardWarningText());
    QCOMPARE(m_prompter.asked.last().buttons, ui::Buttons::YesNo);
    QCOMPARE(m_prompter.asked.last().defaultAnswer, ui::Answer::No);
    QVERIFY(storedCalls(m_db).isEmpty());
    QVERIFY(fritzJournals().at(0).finished);
}

QTEST_MAIN(TestReadFile)
#include "tst_readfile.moc"
