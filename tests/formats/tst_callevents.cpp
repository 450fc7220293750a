// The call monitor's events become calls: an own call is CALL, CONNECT, DISCONNECT; calls
// interleave by their ids; what is not an own call that connected is counted, what lacks its
// beginning is reported. The same bytes give the same calls however they arrive in pieces.

#include "formats/CallEvents.h"
#include "formats/Definition.h"
#include "formats/RecordReader.h"
#include "tests/support/TestSupport.h"

#include <QTest>

using namespace orvan;

namespace {

// Reads the definition from the source tree, so ORVAN_TEST_SOURCE_DIR must be set. The helper
// returns a value and cannot use QVERIFY; a definition that does not load therefore ends the whole
// program through qFatal, with the loader's message.
formats::Definition callMonitor()
{
    auto def = formats::Definition::load(qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") +
                                         QStringLiteral("/resources/formats/"
                                                        "fritzbox-callmonitor.fmt"));
    if (!def)
        qFatal("%s", qPrintable(def.error()));
    return std::move(def).value();
}

// Empty texts keep their bars, so a call without units and amount ends in "||". The expected
// strings below rely on that.
QStringList callsOf(const formats::ReadOutcome& out)
{
    QStringList calls;
    for (const formats::Record& r : out.records) {
        QStringList parts;
        for (const QString& t : r.texts)
            parts << t;
        calls << parts.join(u'|');
    }
    return calls;
}

// One outcome in a line, to compare whole and piecewise readings.
QString summary(const formats::ReadOutcome& out, int running)
{
    // Key and offset both enter the line, so a reader fed in pieces must count offsets from the
    // first byte it ever got, not from the start of the current piece.
    QStringList keys;
    for (const formats::Record& r : out.records)
        keys << QString::fromLatin1(r.key.toHex()) + u'@' + QString::number(r.offset);
    QStringList bad;
    for (const formats::BadRecord& b : out.bad)
        bad << QString::number(b.offset) + u':' + b.reason;
    // The running calls come in as an argument because they are a state of the reader after the
    // last byte. The other two counts are sums over the outcomes taken.
    return callsOf(out).join(u',') + u'/' + keys.join(u',') + u'/' + bad.join(u',') +
           QStringLiteral("/%1/%2/%3").arg(out.unanswered).arg(out.notCharged).arg(running);
}

} // namespace

class TestCallEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::resetUserFolders(); }

    void eventsBecomeCalls_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("unanswered");
        // Compared with notCharged: each call begun by a RING counts here, answered or not, while
        // "unanswered" takes own calls that ended without a CONNECT.
        QTest::addColumn<int>("incoming");
        QTest::addColumn<QStringList>("reported"); // a word of each report, in order
        QTest::addColumn<int>("running");

        // The time is the CALL's, cut to the minute (09:12:01 gives 09:12). The duration is the
        // DISCONNECT's 125 seconds, 2 * 60 + 5, and not a difference of time stamps. The two empty
        // texts at the end are units and amount.
        const QString call = QStringLiteral("14.03.24|09:12|00:02:05|11|0301234567||");
        QTest::newRow("own call") << QByteArray(
                                         "14.03.24 09:12:01;CALL;0;11;4711;0301234567;SIP0;\n"
                                         "14.03.24 09:12:09;CONNECT;0;11;0301234567;\n"
                                         "14.03.24 09:14:14;DISCONNECT;0;125;\n")
                                  << QStringList{call} << 0 << 0 << QStringList() << 0;
        // The stray byte stands after the last separator, so every field is complete and the call
        // counts. The same byte before that separator makes the line incomplete, as in "what is no
        // event".
        QTest::newRow("broken off after its last separator")
            << QByteArray("14.03.24 09:12:01;CALL;0;11;4711;0301234567;SIP0;\n"
                          "14.03.24 09:12:09;CONNECT;0;11;0301234567;\n"
                          "14.03.24 09:14:14;DISCONNECT;0;125;\x18\n")
            << QStringList{call} << 0 << 0 << QStringList() << 0;
        QTest::newRow("CR LF, and a blank line")
            << QByteArray("14.03.24 09:12:01;CALL;0;11;4711;0301234567;SIP0;\r\n\r\n"
                          "14.03.24 09:12:09;CONNECT;0;11;0301234567;\r\n"
                          "14.03.24 09:14:14;DISCONNECT;0;125;\r\n")
            << QStringList{call} << 0 << 0 << QStringList() << 0;
        // The CALL and its DISCONNECT form a complete own call, yet without a CONNECT it gives no
        // record, only a count.
        QTest::newRow("never connected")
            << QByteArray("14.03.24 09:12:01;CALL;0;11;4711;0301234567;SIP0;\n"
                          "14.03.24 09:12:30;DISCONNECT;0;0;\n")
            << QStringList() << 1 << 0 << QStringList() << 0;
        QTest::newRow("incoming, answered and not")
            << QByteArray("14.03.24 10:00:00;RING;1;0309876;4711;SIP0;\n"
                          "14.03.24 10:00:05;CONNECT;1;12;0309876;\n"
                          "14.03.24 10:01:05;DISCONNECT;1;60;\n"
                          "14.03.24 10:02:00;RING;1;0309876;4711;SIP0;\n"
                          "14.03.24 10:02:20;DISCONNECT;1;0;\n")
            << QStringList() << 0 << 2 << QStringList() << 0;
        // Call 1 connects first and ends last, call 2 rings last and ends first; each event must
        // find its call by the id alone. 3595 seconds are 59 * 60 + 55, hence 00:59:55.
        QTest::newRow("interleaved, ending in another order")
            << QByteArray("14.03.24 11:00:00;CALL;0;11;4711;0301;SIP0;\n"
                          "14.03.24 11:00:02;CALL;1;12;4711;0402;SIP1;\n"
                          "14.03.24 11:00:03;RING;2;0309876;4711;SIP0;\n"
                          "14.03.24 11:00:04;CONNECT;1;12;0402;\n"
                          "14.03.24 11:00:05;CONNECT;0;11;0301;\n"
                          "14.03.24 11:00:06;DISCONNECT;2;0;\n"
                          "14.03.24 11:01:05;DISCONNECT;0;60;\n"
                          "14.03.24 11:59:59;DISCONNECT;1;3595;\n")
            << QStringList{QStringLiteral("14.03.24|11:00|00:01:00|11|0301||"),
                           QStringLiteral("14.03.24|11:00|00:59:55|12|0402||")}
            << 0 << 1 << QStringList() << 0;
        // A DISCONNECT must free its id, or the second CALL would meet the state of the first.
        // Both calls fall into the same minute and last 10 seconds, so their texts are equal and
        // still two calls are expected.
        QTest::newRow("an id used again after its call")
            << QByteArray("14.03.24 12:00:00;CALL;0;11;4711;0301;SIP0;\n"
                          "14.03.24 12:00:01;CONNECT;0;11;0301;\n"
                          "14.03.24 12:00:11;DISCONNECT;0;10;\n"
                          "14.03.24 12:00:20;CALL;0;11;4711;0301;SIP0;\n"
                          "14.03.24 12:00:21;CONNECT;0;11;0301;\n"
                          "14.03.24 12:00:31;DISCONNECT;0;10;\n")
            << QStringList{QStringLiteral("14.03.24|12:00|00:00:10|11|0301||"),
                           QStringLiteral("14.03.24|12:00|00:00:10|11|0301||")}
            << 0 << 0 << QStringList() << 0;
        // Three events give two reports: the CONNECT of id 3 is reported, and the DISCONNECT that
        // follows it is not reported again. Id 4 shows only its end and gets the other wording.
        // Neither adds to the counts.
        QTest::newRow("started mid-call: end without its beginning")
            << QByteArray("14.03.24 13:00:00;CONNECT;3;11;0301;\n"
                          "14.03.24 13:00:30;DISCONNECT;3;30;\n"
                          "14.03.24 13:01:00;DISCONNECT;4;12;\n")
            << QStringList() << 0 << 0
            << QStringList{QStringLiteral("Verbindung 3 beginnt vor dem Empfang"),
                           QStringLiteral("Verbindung 4 endet, ihr Anfang fehlt")}
            << 0;
        // A last line without its line end is not a fault, since the rest may still arrive. It is
        // neither reported nor taken as the end of call 0, which stays running.
        QTest::newRow("still running at the last byte, and an unfinished line")
            << QByteArray("14.03.24 14:00:00;CALL;0;11;4711;0301;SIP0;\n"
                          "14.03.24 14:00:05;CONNECT;0;11;0301;\n"
                          "14.03.24 14:00:09;DISCONN")
            << QStringList() << 0 << 0 << QStringList() << 1;
        // Each faulty line gives one report and reading goes on. The short CALL has 5 fields
        // because the empty text after the last separator does not count. Call 5 stays the one
        // running call: none of its three DISCONNECT lines is accepted, the last two because no
        // separator closes the 12. The 600 bytes exceed the limit of 512 named in the report.
        QTest::newRow("what is no event")
            << QByteArray("14.03.24 15:00:00;HOLD;0;\n"
                          "hello\n"
                          "14.03.24 15:00:00;CALL;0;11;4711;\n"
                          "14.03.24 15:00:00;CALL;5;11;4711;0301;SIP0;\n"
                          "14.03.24 15:00:01;CONNECT;5;11;0301;\n"
                          "14.03.24 15:00:02;DISCONNECT;5;zehn;\n"
                          "14.03.24 15:00:03;DISCONNECT;5;12\x18\n"
                          "14.03.24 15:00:03;DISCONNECT;5;12\n" +
                          QByteArray(600, 'x') + '\n')
            << QStringList() << 0 << 0
            << QStringList{QStringLiteral("„HOLD“ ist unbekannt"), QStringLiteral("kein Ereignis"),
                           QStringLiteral("hat 5 Felder"),         QStringLiteral("keine Dauer"),
                           QStringLiteral("unvollständig"),        QStringLiteral("unvollständig"),
                           QStringLiteral("länger als 512")}
            << 1;
    }

    void eventsBecomeCalls()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, calls);
        QFETCH(int, unanswered);
        QFETCH(int, incoming);
        QFETCH(QStringList, reported);
        QFETCH(int, running);
        const formats::Definition def = callMonitor();

        auto read = formats::readRecords(def, bytes);
        QVERIFY_OK(read);
        QCOMPARE(callsOf(*read), calls);
        QCOMPARE(read->unanswered, unanswered);
        QCOMPARE(read->notCharged, incoming);
        QCOMPARE(read->running, running);
        // Must stand before the loop: QCOMPARE leaves the function when the sizes differ, so the
        // index into bad stays in range.
        QCOMPARE(read->bad.size(), size_t(reported.size()));
        for (int i = 0; i < reported.size(); ++i)
            QVERIFY2(read->bad[size_t(i)].reason.contains(reported[i]),
                     qPrintable(read->bad[size_t(i)].reason));
        // A record's offset must still have a CALL ahead of it. For the last call, an offset at
        // its CONNECT or DISCONNECT would find none.
        for (const formats::Record& r : read->records)
            QVERIFY(bytes.mid(r.offset).contains(";CALL;"));

        // Cut anywhere, even inside a CR LF, the events read the same.
        formats::CallEventReader whole(def);
        whole.feed(bytes);
        const QString expected = summary(whole.take(), whole.running());
        // Runs from 1 to size - 1, so both pieces hold at least one byte. Each cut gets a reader
        // of its own, as nothing may be left over from the cut before.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
            formats::CallEventReader pieces(def);
            pieces.feed(QByteArrayView(bytes).first(cut));
            // Taking between the pieces must hand over the finished calls and reports only. Open
            // calls and the half line at the cut have to stay in the reader, or the second piece
            // could not complete them.
            formats::ReadOutcome first = pieces.take();
            pieces.feed(QByteArrayView(bytes).sliced(cut));
            formats::ReadOutcome second = pieces.take();
            for (formats::Record& r : second.records)
                first.records.push_back(std::move(r));
            for (formats::BadRecord& b : second.bad)
                first.bad.push_back(std::move(b));
            // Adding is right only because a take gives what came since the one before. The
            // running count is not added but asked of the reader at the end.
            first.unanswered += second.unanswered;
            first.notCharged += second.notCharged;
            QCOMPARE(summary(first, pieces.running()), expected);
        }
    }

    // Two calls alike in all seven texts are two records; the same events read again are the
    // same records.
    void callsAreKnownByTheirEvents()
    {
        const QByteArray bytes = "14.03.24 12:00:00;CALL;0;11;4711;0301;SIP0;\n"
                                 "14.03.24 12:00:01;CONNECT;0;11;0301;\n"
                                 "14.03.24 12:00:11;DISCONNECT;0;10;\n"
                                 "14.03.24 12:00:20;CALL;0;11;4711;0301;SIP0;\n"
                                 "14.03.24 12:00:21;CONNECT;0;11;0301;\n"
                                 "14.03.24 12:00:31;DISCONNECT;0;10;\n";
        const formats::Definition def = callMonitor();
        auto a = formats::readRecords(def, bytes);
        auto b = formats::readRecords(def, bytes);
        QVERIFY_OK(a);
        QVERIFY_OK(b);
        QCOMPARE(a->records.size(), size_t(2));
        // The texts are equal down to the minute, so the key must come from what the texts drop,
        // such as the seconds 12:00:00 and 12:00:20.
        QVERIFY(a->records[0].key != a->records[1].key);
        QCOMPARE(a->records[0].key, b->records[0].key);
        QCOMPARE(a->records[1].offset, qint64(bytes.indexOf("14.03.24 12:00:20")));
        QCOMPARE(a->records[1].line, 4);
    }

    void definitionsAndOtherData()
    {
        // The event layout is fixed: a definition cannot give it fields.
        auto withField = formats::Definition::parse("Name: x\nRahmen: anrufmonitor\n"
                                                    "Zeichensatz: utf-8\nFeld: Nst | a | Text\n",
                                                    QStringLiteral("x.fmt"));
        // The Feld line is the fourth of the text, and the error has to name it.
        QVERIFY(!withField);
        QVERIFY2(withField.error().contains(QStringLiteral("Zeile 4")),
                 qPrintable(withField.error()));
        // Bytes with no event at all are not the call monitor's.
        auto other = formats::readRecords(callMonitor(), "Typ;Datum;Name\n4;14.03.24 09:12;M\n");
        // Data without one event is an error, not an empty outcome. A stream with events but no
        // finished call, such as the row started mid-call, does read.
        QVERIFY(!other);
        QVERIFY2(other.error().contains(QStringLiteral("fritzbox-callmonitor")),
                 qPrintable(other.error()));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class stands in a source file, not in a header.
QTEST_GUILESS_MAIN(TestCallEvents)
#include "tst_callevents.moc"
