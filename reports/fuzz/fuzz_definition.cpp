// Any bytes as a report definition: reading either fails with the file name and a line, or
// gives a definition within its limits.
#include "reports/core/Definition.h"

#include <cstdint>

using namespace orvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto def = reports::ReportDefinition::parse(bytes, QStringLiteral("fuzz.rpt"));
    if (!def) {
        if (!def.error().startsWith(
                QStringLiteral("Die Berichtsdefinition „fuzz.rpt“ ist fehlerhaft, Zeile ")))
            __builtin_trap();
        return 0;
    }
    int width = 0;
    for (const auto& c : def->columns)
        width += c.widthTwips;
    if (def->columns.empty() || width > 9650 || def->title.isEmpty())
        __builtin_trap();
    return 0;
}
