/*
 * Decides whether a call passes the filter's period, extensions and digits; each part that is set
 * must hold, and an unset one is skipped. The name is not tested in matches(), so the caller has
 * to do that itself.
 */
#include "store/CallFilter.h"

#include <algorithm>

namespace orvan::store {

std::string CallFilter::digitsOf(const QString& typed)
{
    std::string digits;
    for (QChar c : typed)
        if (c >= u'0' && c <= u'9')
            digits.push_back(char(c.unicode()));
    return digits;
}

bool CallFilter::isNameSearch(const QString& typed)
{
    return std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isLetter(); });
}

bool CallFilter::matches(std::optional<std::int32_t> julianDay, std::optional<std::int16_t> nst,
                         std::string_view rufnummer) const
{
    if (from || to) {
        if (!julianDay)
            return false;
        if (from && *julianDay < from->toJulianDay())
            return false;
        if (to && *julianDay > to->toJulianDay())
            return false;
    }
    if (extensions != 0) {
        // Extension 3 is tested with 1u << 2, which is 4. The range is checked first because a
        // shift by a negative count is undefined.
        if (!nst || *nst < 1 || *nst > 8 || !(extensions & (1u << (*nst - 1))))
            return false;
    }
    if (!digits.empty()) {
        // The exchange pads the number with blanks; a prefix counts from its first digit.
        const auto first = rufnummer.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return false;
        rufnummer.remove_prefix(first);
        // substr stops at the number's end, so a number shorter than the digits compares unequal.
        if (numberMatch == NumberMatch::Prefix)
            return rufnummer.substr(0, digits.size()) == digits;
        return rufnummer.find(digits) != std::string_view::npos;
    }
    return true;
}

} // namespace orvan::store
