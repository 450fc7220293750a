// The CSV writer as the command line uses it, straight from the packed store: the same bytes
// as for the same calls handed over one by one (odd texts, blanks, rounding, more than one
// block), and an output that stops taking bytes is an error.
#include "export/core/CallExport.h"
#include "export/core/CsvWriter.h"
#include "store/Maske.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {

// Takes limit bytes, then refuses.
class FullDevice : public QIODevice
{
public:
    // Opens itself, so a writer can be given the device directly.
    explicit FullDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override
    {
        // A block that does not fit is refused whole and not counted; nothing is taken in part.
        // The error text is set before -1 is returned because the writer's final status must carry
        // it.
        if (m_taken + length > m_limit) {
            setErrorString(QStringLiteral("kein Platz"));
            return -1;
        }
        m_taken += length;
        return length;
    }

private:
    qint64 m_limit;
    qint64 m_taken = 0;
};

} // namespace

// Both tests put their database into the one folder, so the file names have to differ.
class TestCsvWriter : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void storeRowsAsRecords()
    {
        const QString path = test::makeCallDatabase(m_dir.filePath(QStringLiteral("csv.mdb")));
        // Rows other software wrote: texts beyond what the take-over stores, on purpose.
        test::execSql(
            path, "INSERT INTO \"Gesprächsdaten\" VALUES "
                  "('1997-12-28', '08:15', '00:00:30', 1, '089 1234', 12, 14400), "
                  "(NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                  "('0999-01-02', 'ä9:00:00', 'lang', 2, 'Büro; \"Chef\"', 0, -35000), "
                  "('2029-12-31', '😀1:2:3', '-1', 3, '=1+2', -5, -49), "
                  "('2000-02-29', 'ab\u00e9cdefg', '+49', 8, '-12,5', 32767, 9223372036854775807)");
        store::CallStore calls;
        test::loadCalls(path, calls);
        QCOMPARE(calls.size(), size_t(5));

        // Enough lines for several blocks.
        QByteArray fromRows;
        {
            // The buffer is declared before the writer that refers to it and so outlives it.
            // finish() comes before the comparison, as lines may still be waiting in an unfilled
            // block.
            QBuffer buffer(&fromRows);
            buffer.open(QIODevice::WriteOnly);
            exporting::CsvWriter writer(buffer);
            writer.heading();
            for (int round = 0; round < 3000; ++round)
                for (const store::CallStore::Row& row : calls.rows())
                    writer.add(calls, row);
            QVERIFY_OK(writer.finish());
        }
        std::vector<store::CallRecord> records;
        // Five rows repeated 3000 times make 15000 lines, in the same order as above.
        for (int round = 0; round < 3000; ++round)
            for (const store::CallStore::Row& row : calls.rows())
                records.push_back(exporting::callRecord(calls, row));
        const QByteArray fromRecords = exporting::csv(records);
        // Guards the test itself: with less than 196608 bytes the block borders might never be
        // crossed.
        QVERIFY(fromRows.size() > 3 * (1 << 16));
        QCOMPARE(fromRows, fromRecords);

        // 600 bytes hold the heading and the first five calls. Splitting at the line feed leaves
        // the carriage return at the end of each line.
        const QList<QByteArray> lines = fromRows.left(600).split('\n');
        QCOMPARE(lines[1], QByteArray("28.12.1997;08:15;00:00:30;1;089 1234;12;1,44\r"));
        QCOMPARE(lines[2], QByteArray(";;;;;;\r"));
        // The clock is cut to five characters. A field with a semicolon or quotes is enclosed in
        // quotes, and the quotes inside are doubled.
        QCOMPARE(lines[3], QByteArray("02.01.0999;ä9:00;lang;2;\"Büro; \"\"Chef\"\"\";0;-3,50\r"));
        // The emoji counts as two UTF-16 units, so 😀1:2 already makes five. A leading = gets an
        // apostrophe, the plain number -1 does not, and -0.0049 rounds to 0,00 without a minus
        // sign.
        QCOMPARE(lines[4], QByteArray("31.12.2029;😀1:2;-1;3;'=1+2;-5;0,00\r"));
        // The amount is the largest 64-bit value, 922337203685477.5807, so rounding up must not
        // overflow.
        QCOMPARE(lines[5], QByteArray("29.02.2000;abécd;'+49;8;-12,5;32767;922337203685477,58\r"));
    }

    void refusedBytesAreAnError()
    {
        const QString path = test::makeCallDatabase(
            m_dir.filePath(QStringLiteral("voll.mdb")),
            {{"28.12.97", "08:15", "00:00:30", "1", "0891234", "12", "1,44"}});
        store::CallStore calls;
        test::loadCalls(path, calls);
        // 5000 lines of 45 bytes come to 225000, well past the limit, so the device refuses during
        // the run.
        FullDevice device(100000);
        exporting::CsvWriter writer(device);
        writer.heading();
        for (int i = 0; i < 5000; ++i)
            writer.add(calls, calls.row(0));
        // The results of the single calls are not looked at; an error on the way has to be kept
        // until here.
        const Status s = writer.finish();
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains(QStringLiteral("kein Platz")), qPrintable(s.error()));
    }
};

QTEST_GUILESS_MAIN(TestCsvWriter)

#include "tst_csvwriter.moc"
