// Feeds arbitrary journals to the journal reader and checks that every byte is accounted for
// exactly once: as part of one call, as damaged, or as the unfinished last line; that every
// call is a whole line and no whole line lies among the damaged bytes. Then the same input as
// noise between whole lines: every one of those lines must be read, whatever the noise.

#include "download/core/Journal.h"
#include "download/core/PbxLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace orvan;

namespace {

constexpr qint64 L = download::kPbxLineLength;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkAccounting(QByteArrayView bytes)
{
    const download::JournalContents read = download::parseJournalBytes(bytes);
    qint64 at = 0;
    size_t call = 0;
    size_t damaged = 0;
    while (call < read.calls.size() || damaged < read.damaged.size()) {
        if (call < read.calls.size() && read.calls[call].offset == at) {
            require(read.calls[call].line == int(call));
            require(download::isWholeLine(bytes.sliced(at, L)));
            require(read.calls[call].texts == download::parsePbxLine(bytes.sliced(at, L)));
            at += L;
            ++call;
        } else {
            require(damaged < read.damaged.size() && read.damaged[damaged].offset == at &&
                    read.damaged[damaged].length > 0);
            const qint64 end = at + read.damaged[damaged].length;
            for (qint64 c = at; c < end && c + L <= bytes.size(); ++c)
                require(!download::isWholeLine(bytes.sliced(c, L)));
            at = end;
            ++damaged;
        }
    }
    require(read.fragment >= 0 && read.fragment < L);
    require(at + read.fragment == bytes.size());
}

// The n-th whole line, with values that vary with n.
QByteArray wholeLine(int n)
{
    char line[L + 1];
    std::snprintf(line, sizeof line, " %02d.12.97 08:%02d 00:03:%02d  %d %20s %5d %4d,%02d\r\n",
                  1 + n % 28, n % 60, n % 60, 1 + n % 8, QByteArray::number(n).constData(),
                  n % 1000, n % 100, n % 100);
    return QByteArray(line, L);
}

// The input as noise: the bytes up to each 0xFF go before one whole line each.
void checkNoiseBetweenLines(QByteArrayView input)
{
    QByteArray stream;
    std::vector<qint64> placed;
    qsizetype from = 0;
    for (int n = 0; n < 64 && from <= input.size(); ++n) {
        qsizetype to = input.indexOf('\xff', from);
        if (to < 0)
            to = input.size();
        stream += input.sliced(from, to - from);
        placed.push_back(stream.size());
        stream += wholeLine(n);
        from = to + 1;
    }
    const download::JournalContents read = download::parseJournalBytes(stream);
    size_t call = 0;
    for (size_t n = 0; n < placed.size(); ++n) {
        while (call < read.calls.size() && read.calls[call].offset < placed[n])
            ++call;
        require(call < read.calls.size() && read.calls[call].offset == placed[n]);
        require(read.calls[call].texts == download::parsePbxLine(wholeLine(int(n))));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkAccounting(bytes);
    checkNoiseBetweenLines(bytes);
    return 0;
}
