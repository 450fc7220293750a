// The command line reads files of today's exchanges: it lists the format definitions it finds,
// and `read` puts a file's bytes into a journal and takes its calls over, each record once
// however the files of one source overlap or grow.

#include "download/core/Journal.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace orvan;

namespace {

using Run = test::CliRun;
using test::runCli;

// The checks in here return only from this helper. After a failure the test is marked as failed,
// but the calling function runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Builds one line in the order of the header Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene
// Rufnummer;Dauer, with the name left empty. Type 4 is an own call and type 1 an incoming one. The
// duration is in hours and minutes, so "0:05" is five minutes. Nothing is quoted, so no argument
// may hold a semicolon.
QByteArray fritzRow(int type, const char* when, const char* number, const char* ext,
                    const char* minutes)
{
    return QByteArray::number(type) + ';' + when + ";;" + number + ';' + ext + ";SIP: 4711;" +
           minutes + '\n';
}

// Builds one line of a Master.csv with start, answer and end all set to the same time, and a total
// duration five seconds above the billed one. Without uniqueid the line ends two fields earlier,
// and two calls with the same arguments give identical bytes.
QByteArray asteriskRow(const char* src, const char* dst, const char* start, int billsec,
                       const char* uniqueid = nullptr)
{
    QByteArray row = QByteArray("\"\",\"") + src + "\",\"" + dst +
                     "\",\"from-internal\",\"\",\"SIP/" + src +
                     "-1\",\"SIP/trunk-2\",\"Dial\",\"SIP/trunk/" + dst + "\",\"" + start +
                     "\",\"" + start + "\",\"" + start + "\",\"" + QByteArray::number(billsec + 5) +
                     "\",\"" + QByteArray::number(billsec) + "\",\"ANSWERED\",\"DOCUMENTATION\"";
    if (uniqueid)
        row += QByteArray(",\"") + uniqueid + "\",\"\"";
    return row + '\n';
}

} // namespace

// Every test function starts from an empty call database, which init() builds anew, while m_dir
// and the files written into it last for the whole run. The tests go through runCli and then check
// three things: the messages, the rows in the database and the journals left behind.
class TestReadCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // Gives one string per call with the columns joined by "|". Sorting by date, time and number
    // makes the result independent of the order in which the calls were stored.
    QStringList calls() const
    {
        return test::querySql(m_db, QStringLiteral("SELECT Datum, Uhrzeit, Dauer, Nst, Rufnummer "
                                                   "FROM \"Gesprächsdaten\" ORDER BY Datum, "
                                                   "Uhrzeit, Rufnummer"));
    }

private Q_SLOTS:
    // The journals are looked for where the command line keeps them.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Orvan 308 VUV")); }

    // Runs before each test function. The tests count journals and stored calls from zero, so
    // nothing of an earlier function may be left over.
    void init()
    {
        test::resetUserFolders();
        m_db = path("calls.mdb");
        QFile::remove(m_db);
        test::makeCallDatabase(m_db);
    }

    void formatsListsEveryDefinitionWithItsFile()
    {
        Run r = runCli({QStringLiteral("formats")});
        QCOMPARE(r.code, 0);
        for (const char* name : {"orvan308", "fritzbox-csv", "fritzbox-callmonitor", "asterisk-csv",
                                 "freeswitch-csv", "panasonic-smdr"})
            QVERIFY2(r.out.contains(QStringLiteral("formats/%1.fmt").arg(QLatin1String(name))),
                     qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("mitgeliefert")));

        // Definitions of the user are looked for below the data folder under the application name,
        // so this path has to match the name set in initTestCase.
        const QString user = QDir(qEnvironmentVariable("XDG_DATA_HOME"))
                                 .filePath(QStringLiteral("Orvan 308 VUV/formats"));
        QVERIFY(QDir().mkpath(user));
        writeFile(user + QStringLiteral("/kaputt.fmt"), "Name: kaputt\nRahmen: rund\n");
        r = runCli({QStringLiteral("formats")});
        // One broken definition turns the exit code to 1, but the list is still printed and shows
        // that file with its origin.
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains(user + QStringLiteral("/kaputt.fmt")));
        QVERIFY(r.out.contains(QStringLiteral("eigene")));
        QVERIFY2(r.err.contains(QStringLiteral("kaputt.fmt“ ist fehlerhaft, Zeile 2: Erwartet wird "
                                               "„fest“, „getrennt“ oder „anrufmonitor“.")),
                 qPrintable(r.err));
    }

    // Two FRITZ!Box exports, the second overlapping the first: each call is stored once, two
    // equal calls in one export stay two, and reading an export again stores nothing.
    void overlappingFritzBoxExportsStoreEachCallOnce()
    {
        // This export begins with a "sep=;" line before the header; the other tests leave it out,
        // so both beginnings have to be accepted.
        const QByteArray head =
            "sep=;\nTyp;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n";
        const QByteArray a = fritzRow(4, "14.03.24 09:12", "0301234567", "1", "0:05");
        const QByteArray b = fritzRow(4, "14.03.24 10:00", "0309876", "2", "0:02");
        const QByteArray incoming = fritzRow(1, "14.03.24 11:00", "0309876", "2", "0:02");
        const QByteArray c = fritzRow(4, "15.03.24 08:00", "0891111", "1", "1:00");
        // The newest call comes first in the list.
        writeFile(path("first.csv"), head + b + incoming + a + a);
        // The second export holds everything in the first plus the newer call c at the top, so
        // known calls sit at other line numbers than before.
        writeFile(path("second.csv"), head + c + b + incoming + a + a);

        Run r = runCli({QStringLiteral("read"), path("first.csv"), QStringLiteral("--format"),
                        QStringLiteral("fritzbox-csv"), QStringLiteral("--db"), m_db});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The three are b and the two equal calls a; the incoming call is left out and counted on
        // its own.
        QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 3 Verbindungen")));
        QVERIFY(r.out.contains(QStringLiteral("Keine eigenen Anrufe (übergangen): 1 Satz")));

        r = runCli({QStringLiteral("read"), path("second.csv"), QStringLiteral("--format"),
                    QStringLiteral("fritzbox-csv"), QStringLiteral("--db"), m_db});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Only c is new; b and both a are known again. The line break in the expected text
        // matters, as it ends the match right after the singular "Verbindung".
        QVERIFY2(r.out.contains(QStringLiteral("Gespeichert: 1 Verbindung\n")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("Schon in der Datenbank: 3 Verbindungen")));

        r = runCli({QStringLiteral("read"), path("second.csv"), QStringLiteral("--format"),
                    QStringLiteral("fritzbox-csv"), QStringLiteral("--db"), m_db});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 0 Verbindungen")));
        QVERIFY(r.out.contains(QStringLiteral("Schon in der Datenbank: 4 Verbindungen")));

        // The equal calls appear twice although they were read three times, and "1:00" has become
        // one hour.
        QCOMPARE(calls(), (QStringList{QStringLiteral("2024-03-14|09:12|00:05:00|1|0301234567"),
                                       QStringLiteral("2024-03-14|09:12|00:05:00|1|0301234567"),
                                       QStringLiteral("2024-03-14|10:00|00:02:00|2|0309876"),
                                       QStringLiteral("2024-03-15|08:00|01:00:00|1|0891111")}));
        // Every file's bytes are in a finished journal of the format.
        auto journals = download::listJournals(download::formatJournalFolder("fritzbox-csv"));
        QVERIFY_OK(journals);
        // Each of the three reads has its own journal, even the last one, which stored no call.
        QCOMPARE(journals->size(), size_t(3));
        QVERIFY(journals->front().finished);
        // The second file is longer by one row, so the size shows that the front journal is that
        // of the first read.
        QCOMPARE(journals->front().bytes, QFileInfo(path("first.csv")).size());
    }

    // A Master.csv that only grows, with and without the unique id: the new calls are stored,
    // the old ones are known again.
    void grownMasterCsvStoresEachCallOnce()
    {
        const QByteArray one = asteriskRow("1", "0301234567", "2024-03-14 09:12:00", 125, "1.1");
        const QByteArray two = asteriskRow("2", "0309876", "2024-03-14 10:00:00", 60, "1.2");
        const QByteArray three = asteriskRow("1", "0891111", "2024-03-15 08:00:00", 5, "1.3");
        // This row has no unique id, so nothing in it tells it from a second call with the same
        // values.
        const QByteArray plain = asteriskRow("3", "0891111", "2024-03-15 09:00:00", 30);
        writeFile(path("Master.csv"), one + two + plain);
        Run r = runCli({QStringLiteral("read"), path("Master.csv"), QStringLiteral("--format"),
                        QStringLiteral("asterisk-csv"), QStringLiteral("--db"), m_db});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 3 Verbindungen")));

        // The file grows at its end by a call with an id and by a repeat of the row without one.
        // One such row was known and two are there now, so exactly one of them counts as new.
        writeFile(path("Master.csv"), one + two + plain + three + plain);
        r = runCli({QStringLiteral("read"), path("Master.csv"), QStringLiteral("--format"),
                    QStringLiteral("asterisk-csv"), QStringLiteral("--db"), m_db});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The two are "three" and the second "plain"; "one", "two" and the first "plain" are the
        // three known ones.
        QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 2 Verbindungen")));
        QVERIFY(r.out.contains(QStringLiteral("Schon in der Datenbank: 3 Verbindungen")));
        QCOMPARE(calls().size(), 5);

        // Another exchange of the same format is another source: its records are its own.
        r = runCli({QStringLiteral("read"), path("Master.csv"), QStringLiteral("--format"),
                    QStringLiteral("asterisk-csv"), QStringLiteral("--db"), m_db,
                    QStringLiteral("--source"), QStringLiteral("filiale")});
        QCOMPARE(r.code, 0);
        // All five are stored again although the database holds equal calls from the first source:
        // what is already known is kept per source.
        QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 5 Verbindungen")));
    }

    // The exchange's names of the extensions are kept in the database; a record of a name no
    // extension has is refused with it and stays in the journal, and the take-over of that
    // journal again stores it once it is mapped.
    void extensionsAreMappedByTheExchangesNames()
    {
        const QStringList db{QStringLiteral("--db"), m_db};
        Run r = runCli(QStringList{QStringLiteral("extensions"), QStringLiteral("set"),
                                   QStringLiteral("1"), QStringLiteral("--name"),
                                   QStringLiteral("Empfang"), QStringLiteral("--exchange-id"),
                                   QStringLiteral("Büro")} +
                       db);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // "büro" differs from "Büro" only in case. It is refused because one name of the exchange
        // may lead to one extension only, and upper and lower case do not count as a difference.
        r = runCli(QStringList{QStringLiteral("extensions"), QStringLiteral("set"),
                               QStringLiteral("3"), QStringLiteral("--exchange-id"),
                               QStringLiteral("büro")} +
                   db);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(QStringLiteral("bei den Nebenstellen 1 und 3")));
        r = runCli(QStringList{QStringLiteral("extensions"), QStringLiteral("list")} + db);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("1  Empfang")), qPrintable(r.out));
        // Extensions 2 and 3 are listed with nothing behind them, which shows that the refused
        // command left no trace at extension 3.
        QVERIFY(r.out.contains(QStringLiteral("Büro\n2\n3\n")));

        const QByteArray head = "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n";
        // "Büro" is mapped to extension 1 by now, "Lager" to none, so one read gives one stored
        // call and one refused.
        writeFile(path("liste.csv"),
                  head + fritzRow(4, "14.03.24 09:12", "0301234567", "Büro", "0:05") +
                      fritzRow(4, "14.03.24 09:30", "0309876", "Lager", "0:01"));
        r = runCli(QStringList{QStringLiteral("read"), path("liste.csv"),
                               QStringLiteral("--format"), QStringLiteral("fritzbox-csv")} +
                   db);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Nebenstelle „Lager“ ist keiner der Nebenstellen "
                                               "1–8 zugeordnet.")),
                 qPrintable(r.err));
        auto journals = download::listJournals(download::formatJournalFolder("fritzbox-csv"));
        QVERIFY_OK(journals);
        QCOMPARE(journals->size(), size_t(1));
        // The path is kept because the journal, not the CSV file, is taken over again below.
        const QString journal = journals->front().path;

        r = runCli(QStringList{QStringLiteral("extensions"), QStringLiteral("set"),
                               QStringLiteral("2"), QStringLiteral("--exchange-id"),
                               QStringLiteral("Lager")} +
                   db);
        QCOMPARE(r.code, 0);
        // The import goes through the whole journal again: the call from "Büro" is recognised, and
        // the one from "Lager" is stored now that it has extension 2.
        r = runCli(QStringList{QStringLiteral("journal"), QStringLiteral("import"), journal} + db);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 1 Verbindung\n")));
        QVERIFY(r.out.contains(QStringLiteral("Schon in der Datenbank: 1 Verbindung\n")));
        QCOMPARE(calls(), (QStringList{QStringLiteral("2024-03-14|09:12|00:05:00|1|0301234567"),
                                       QStringLiteral("2024-03-14|09:30|00:01:00|2|0309876")}));
        journals = download::listJournals(download::formatJournalFolder("fritzbox-csv"));
        // With no refused record left, the same journal now counts as finished.
        QVERIFY(journals->front().finished);
    }

    // The call monitor's events read from a file: the own call that connected is stored at
    // the extension mapped to the box's device number, the rest counted; read again, nothing
    // is stored twice.
    void callMonitorEventsAreReadOnce()
    {
        const QStringList db{QStringLiteral("--db"), m_db};
        // The events name the device as 11, which is no extension from 1 to 8, so the mapping has
        // to exist before the file is read.
        Run r = runCli(QStringList{QStringLiteral("extensions"), QStringLiteral("set"),
                                   QStringLiteral("4"), QStringLiteral("--exchange-id"),
                                   QStringLiteral("11")} +
                       db);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The number after the event name ties the lines of a call together, as calls overlap.
        // Call 0 connects at 09:12:09 and ends at 09:14:14, which is 125 seconds or 00:02:05. Call
        // 1 ends without a CONNECT, and call 2 has no DISCONNECT.
        writeFile(path("monitor.log"), "14.03.24 09:12:01;CALL;0;11;4711;0301234567;SIP0;\n"
                                       "14.03.24 09:12:02;CALL;1;11;4711;0309876;SIP0;\n"
                                       "14.03.24 09:12:09;CONNECT;0;11;0301234567;\n"
                                       "14.03.24 09:12:20;DISCONNECT;1;0;\n"
                                       "14.03.24 09:14:14;DISCONNECT;0;125;\n"
                                       "14.03.24 09:20:00;CALL;2;11;4711;0891111;SIP0;\n");
        // The same file is read twice. Only the number of stored calls changes; the call that
        // never connected and the one still open are reported both times.
        for (const char* stored : {"Gespeichert: 1 Verbindung\n", "Gespeichert: 0 Verbindungen"}) {
            r = runCli(QStringList{QStringLiteral("read"), path("monitor.log"),
                                   QStringLiteral("--format"),
                                   QStringLiteral("fritzbox-callmonitor")} +
                       db);
            // A call that has not ended yet is no error, so the exit code stays 0.
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY2(r.out.contains(QString::fromUtf8(stored)), qPrintable(r.out));
            QVERIFY(
                r.out.contains(QStringLiteral("Nicht zustande gekommen (übergangen): 1 Anruf")));
            QVERIFY(r.out.contains(QStringLiteral("Noch nicht beendet (bleiben im Journal): 1 "
                                                  "Verbindung")));
        }
        // The time is that of 09:12 without seconds, and the call is stored at extension 4, not at
        // device number 11.
        QCOMPARE(calls(), QStringList{QStringLiteral("2024-03-14|09:12|00:02:05|4|0301234567")});
    }

    // A line that fits no layout is named with its line, the others are stored, the file stays
    // in an open journal (exit 1); a call that does not convert is refused the same way and
    // counted; a file in no layout of the format is refused before anything is written.
    void badInputLosesNothing()
    {
        const QByteArray head = "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n";
        writeFile(path("bad.csv"), head + fritzRow(4, "14.03.24 09:12", "0301234567", "1", "0:05") +
                                       fritzRow(4, "2024-03-14 09:12", "0301234567", "1", "0:05") +
                                       fritzRow(4, "14.03.24 09:30", "0301234567", "9", "0:05"));
        Run r = runCli({QStringLiteral("read"), path("bad.csv"), QStringLiteral("--format"),
                        QStringLiteral("fritzbox-csv"), QStringLiteral("--db"), m_db});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 1 Verbindung\n")));
        QVERIFY2(r.err.contains(QStringLiteral("Zeile 3, Feld Datum: „2024-03-14 09:12“ hat nicht "
                                               "die Form TT.MM.JJ HH:MM.")),
                 qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("Nebenstelle „9“ ist keiner der Nebenstellen 1–8")));
        // Both kinds of refusal go into one count, the line that could not be read and the call
        // that could not be converted.
        QVERIFY(r.err.contains(QStringLiteral("2 Sätze nicht gespeichert.")));
        auto journals = download::listJournals(download::formatJournalFolder("fritzbox-csv"));
        QVERIFY_OK(journals);
        QCOMPARE(journals->size(), size_t(1));
        QVERIFY(!journals->front().finished);
        // The message names the open journal, so the user knows which one to import again.
        QVERIFY(r.err.contains(journals->front().path));

        // The file has no header line, which the named format needs, so the read ends with 2
        // instead of the 1 given for single bad records.
        writeFile(path("other.csv"), "\"\",\"201\",\"0301\"\n");
        r = runCli({QStringLiteral("read"), path("other.csv"), QStringLiteral("--format"),
                    QStringLiteral("fritzbox-csv"), QStringLiteral("--db"), m_db});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Die Datei hat nicht das Format „fritzbox-csv“: die "
                                               "Kopfzeile (Zeile 1) ist keine")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Erwartet wird für „fritzbox-csv“: eine Kopfzeile "
                                               "mit den Spalten")),
                 qPrintable(r.err));
        r = runCli({QStringLiteral("read"), path("other.csv"), QStringLiteral("--format"),
                    QStringLiteral("3cx"), QStringLiteral("--db"), m_db});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(QStringLiteral("Das Format „3cx“ gibt es nicht")));
        r = runCli({QStringLiteral("read"), path("other.csv"), QStringLiteral("--db"), m_db});
        QCOMPARE(r.code, 2);
        // When the first lines fit no known format, no suggestion may be made.
        QVERIFY2(!r.err.contains(QStringLiteral("sieht aus wie")), qPrintable(r.err));
        // Without --format nothing is read; the format the first lines are in is named.
        r = runCli({QStringLiteral("read"), path("bad.csv"), QStringLiteral("--db"), m_db});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Die Datei sieht aus wie „fritzbox-csv“: --format "
                                               "fritzbox-csv.")),
                 qPrintable(r.err));
        // The single journal is the one of the first read: none of the four refused commands after
        // it created another or stored a call.
        QCOMPARE(download::listJournals(download::formatJournalFolder("fritzbox-csv"))->size(),
                 size_t(1));
        QCOMPARE(calls().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestReadCli)
#include "tst_readcli.moc"
