// Feeds arbitrary texts to the definition reader; a text it accepts is read again as the
// definition of the records that follow a line "===" in the input, so that every definition
// the reader lets through is one the record reader can work with.

#include "formats/Definition.h"
#include "formats/RecordReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvan;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf("\n===\n");
    const QByteArray text = split < 0 ? input : input.left(split);
    const QByteArray records = split < 0 ? QByteArray() : input.mid(split + 5);
    auto def = formats::Definition::parse(text, QStringLiteral("fuzz.fmt"));
    if (!def) {
        require(def.error().contains(QStringLiteral("fuzz.fmt")));
        return 0;
    }
    require(!def->name.isEmpty() && !def->fields.empty());
    auto read = formats::readRecords(*def, records);
    if (read)
        for (const formats::Record& r : read->records)
            require(r.offset >= 0 && r.offset + r.length <= records.size() && !r.key.isEmpty());
    return 0;
}
