#pragma once

#include "store/Convert.h"
#include "store/Totals.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvan::store {

// Which calls the call list shows: a period, extensions and a dialled number. An empty
// filter shows every call.
struct CallFilter
{
    enum class NumberMatch { Anywhere, Prefix };

    std::optional<QDate> from;   // inclusive
    std::optional<QDate> to;     // inclusive
    std::uint8_t extensions = 0; // bit n-1 for extension n; none set: every extension
    std::string digits;          // the digits searched for in the dialled number
    NumberMatch numberMatch = NumberMatch::Anywhere;
    // A text searched, regardless of case, in the call's phone-book and extension names.
    QString name;

    bool isEmpty() const
    {
        return !from && !to && extensions == 0 && digits.empty() && name.isEmpty();
    }
    bool operator==(const CallFilter&) const = default;

    // The digits of a typed search text; blanks, slashes and dashes are passed over.
    static std::string digitsOf(const QString& typed);
    // A typed text with a letter in it searches the names, else the digits of the number.
    static bool isNameSearch(const QString& typed);

    // Whether a call with these values passes. A call without a date or an extension passes
    // only when that part of the filter is not set.
    bool matches(std::optional<std::int32_t> julianDay, std::optional<std::int16_t> nst,
                 std::string_view rufnummer) const;
};

} // namespace orvan::store
