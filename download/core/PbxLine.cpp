#include "download/core/PbxLine.h"

#include "formats/RecordReader.h"

namespace orvan::download {

QString decodeWindows1252(QByteArrayView bytes)
{
    return formats::decodeWindows1252(bytes);
}

// The exchange's line is one format among others: its definition cuts it.
store::CallTexts parsePbxLine(QByteArrayView line)
{
    return formats::cutFixedRecord(formats::orvan308(), line);
}

} // namespace orvan::download
