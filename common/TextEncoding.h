#pragma once

#include <QByteArrayView>
#include <QString>

namespace orvan::common {

// One byte of Windows-1252 (Latin-1 with letters and signs in 0x80..0x9F, the euro sign among
// them) as a character; the five unassigned bytes stay as their Latin-1 control characters.
char16_t fromWindows1252(char byte);
QString decodeWindows1252(QByteArrayView bytes);

// A text file as a user's program may have saved it: UTF-8 after a byte order mark or when
// the bytes are valid UTF-8, else Windows-1252 (a spreadsheet's "CSV" on Windows). The byte
// order mark is not part of the text.
QString decodeTextFile(QByteArrayView bytes);

} // namespace orvan::common
