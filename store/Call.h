#pragma once

#include "common/Result.h"
#include "store/CallTable.h"
#include "store/Convert.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// One call as typed values, and the one conversion of a call's seven texts into them.
namespace orvan::store {

// An empty text is no value: the table has no required column.
struct CallRecord
{
    std::optional<QDate> datum;
    QString uhrzeit;
    QString dauer;
    std::optional<std::int16_t> nst;
    QString rufnummer;
    std::optional<std::int16_t> einheiten;
    std::optional<convert::Amount> betrag;
    // Not stored with the call: a call read back and known to be private, whose number is
    // never handed out whole (store/Privacy.h).
    bool isPrivate = false;
};

// The seven texts in column order (as the exchange and the review list give them) converted to
// the columns' types: the date as day.month.year, numbers as whole numbers, the amount with a
// decimal comma, texts within their column's size. The error names the field and the value; a
// text with an invisible formatting character (checkVisibleText) is refused, naming the
// character's code and place instead.
Result<CallRecord> parseCall(const CallTexts& texts);

// Whether a converted call is one the exchange can have made: extension 1 to 8, no negative
// units or amount, no control characters in a text, a time of day and a duration that can be
// (parseClock, parseDuration) or none. Such a call would be counted by the overview but left out of
// the per-extension list, or counted with no duration.
Status checkExchangeCall(const CallRecord& call);

// Minutes since midnight of "h:mm" or "hh:mm" (hours 0 to 23), or nothing.
std::optional<int> parseClock(std::string_view text);
std::optional<int> parseClock(QStringView text);

// Seconds of a duration "h:mm:ss" with one to four digits for the hours, or nothing.
std::optional<std::int32_t> parseDuration(std::string_view text);
std::optional<std::int32_t> parseDuration(QStringView text);

} // namespace orvan::store
