#pragma once

#include "common/Result.h"
#include "formats/Definition.h"
#include "store/CallTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// The one reader of records for every definition: the bytes of a file or a journal become the
// seven texts of each charged call, in the forms the store's one conversion reads (parseCall).
// No value is converted here; a value that does not have its form makes its record one that
// fits no layout.
namespace orvan::formats {

// Windows-1252 to text, byte for byte (undefined codes keep their C1 control character).
QString decodeWindows1252(QByteArrayView bytes);

struct Record
{
    int line = 0;      // where it starts in the file, from 1
    qint64 offset = 0; // its first byte
    qint64 length = 0; // its bytes, without the line end
    store::CallTexts texts;
    // What the record is known again by: 'u' and the unique column's UTF-8 value, or 'b' and
    // the SHA-256 of its bytes.
    QByteArray key;
    // The definition's "Privat" conditions hold.
    bool privat = false;
};

// A record that fits no layout: kept in the journal, counted and named by its line.
struct BadRecord
{
    int line = 0;
    qint64 offset = 0;
    qint64 length = 0;
    QString reason;
};

struct ReadOutcome
{
    std::vector<Record> records;        // the charged calls, in the file's order
    std::vector<BadRecord> bad;         // lines that fit no layout
    qint64 notCharged = 0;              // records the definition's conditions skip
    qint64 skippedLines = 0;            // blank lines, headers, lines of a skip prefix
    qint64 fragment = 0;                // fest without line ends: bytes after the last whole record
    qint64 unanswered = 0;              // call monitor: own calls that never connected
    qint64 running = 0;                 // call monitor: calls begun, not ended by the last byte
    Encoding encoding = Encoding::Utf8; // as read (detected where the definition says so)
};

// Reads every record of bytes with def. A file that is not in the definition's layout at all
// (a header without a column the definition reads, or not one line that fits) is refused with
// what was expected.
Result<ReadOutcome> readRecords(const Definition& def, QByteArrayView bytes);

// The call's texts of one record of fixed columns, cut as readRecords cuts it (a shorter one
// as if padded with blanks), without its conditions or key: for the exchange's lines, read a
// million at a time. A value without its field's form gives an empty text.
store::CallTexts cutFixedRecord(const Definition& def, QByteArrayView record);

// The built-in definition of the Orvan 308's 64-byte lines, compiled into the program.
const Definition& orvan308();

} // namespace orvan::formats
