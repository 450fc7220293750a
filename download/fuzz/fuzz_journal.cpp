// Feeds arbitrary journals to the journal reader and checks that every byte is accounted for
// exactly once: as part of one call, as damaged, or as the unfinished last line.

#include "download/core/Journal.h"
#include "download/core/PbxLine.h"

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
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const download::JournalContents read = download::parseJournalBytes(bytes);
    qint64 at = 0;
    size_t call = 0;
    size_t damaged = 0;
    while (call < read.calls.size() || damaged < read.damaged.size()) {
        if (call < read.calls.size() && read.calls[call].offset == at) {
            require(read.calls[call].line == int(call));
            require(read.calls[call].texts ==
                    download::parsePbxLine(bytes.sliced(at, download::kPbxLineLength)));
            at += download::kPbxLineLength;
            ++call;
        } else {
            require(damaged < read.damaged.size() && read.damaged[damaged].offset == at &&
                    read.damaged[damaged].length > 0);
            at += read.damaged[damaged].length;
            ++damaged;
        }
    }
    require(read.fragment >= 0 && read.fragment < download::kPbxLineLength);
    require(at + read.fragment == qint64(size));
    return 0;
}
