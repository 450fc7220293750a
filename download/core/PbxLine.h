#pragma once

#include "store/CallTable.h"

#include <QByteArrayView>
#include <QString>

namespace orvan::download {

// The exchange sends one call as exactly 64 bytes with every value at a fixed position.
constexpr int kPbxLineLength = 64;

// Cuts one 64-byte PBX line into the seven texts of a call, in column order. Nothing is
// checked: every line gives one item. Bytes are decoded as Windows-1252, the exchange's code
// page; a shorter line is read as if padded with blanks.
store::CallTexts parsePbxLine(QByteArrayView line);

// Windows-1252 to text, byte for byte (undefined codes keep their C1 control character).
QString decodeWindows1252(QByteArrayView bytes);

} // namespace orvan::download
