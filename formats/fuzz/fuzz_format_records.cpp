// Feeds arbitrary bytes to the record reader with each built-in definition and checks what
// must hold whatever the bytes are: every record and every bad line lies inside the bytes, in
// order, without overlapping another, and is known again by a key. The format proposed for the
// bytes is one of the definitions, or none with what each expects.

#include "formats/Definition.h"
#include "formats/Proposal.h"
#include "formats/RecordReader.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace orvan;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const std::vector<formats::Definition>& definitions()
{
    static const std::vector<formats::Definition> all = [] {
        std::vector<formats::Definition> defs;
        const QDir dir(QStringLiteral(ORVAN_FORMATS_SOURCE));
        for (const QString& name : dir.entryList({QStringLiteral("*.fmt")}, QDir::Files)) {
            auto def = formats::Definition::load(dir.filePath(name));
            require(def.ok());
            defs.push_back(std::move(def).value());
        }
        require(!defs.empty());
        return defs;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const formats::Definition& def : definitions()) {
        auto read = formats::readRecords(def, bytes);
        if (!read)
            continue;
        qint64 end = 0;
        size_t r = 0, b = 0;
        while (r < read->records.size() || b < read->bad.size()) {
            const bool takeRecord =
                b >= read->bad.size() ||
                (r < read->records.size() && read->records[r].offset < read->bad[b].offset);
            const qint64 offset = takeRecord ? read->records[r].offset : read->bad[b].offset;
            const qint64 length = takeRecord ? read->records[r].length : read->bad[b].length;
            require(offset >= end && length >= 0 && offset + length <= bytes.size());
            if (takeRecord)
                require(!read->records[r++].key.isEmpty());
            else
                ++b;
            end = offset + length;
        }
        require(read->fragment >= 0 && read->notCharged >= 0 && read->skippedLines >= 0);
    }
    const formats::FormatProposal proposal = formats::proposeFormat(bytes, definitions());
    require(proposal.name.isEmpty() != proposal.expected.isEmpty());
    bool known = proposal.name.isEmpty();
    for (const formats::Definition& def : definitions())
        known = known || def.name == proposal.name;
    require(known);
    return 0;
}
