#pragma once

#include "common/Result.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

// Conversions between the texts of the exchange and the German forms on one side and the
// stored values on the other. They never depend on the machine's locale.
namespace orvan::store::convert {

// Amounts are whole ten-thousandths (four decimals), as the currency type of the database.
using Amount = std::int64_t;
constexpr Amount kAmountScale = 10000;

// A two-digit year yy stands for 19yy from 30 to 99 and for 20yy from 00 to 29.
int expandTwoDigitYear(int yy);

enum class YearRule { Required, CurrentYearIfMissing };

// Day.month[.year] with one or two digits for day and month and two or four for the year,
// blanks around the text ignored ("24.12.97", "1.2", "03.01.1998").
Result<QDate> parseGermanDate(const QString& text, YearRule rule, int currentYear = 0);

// A whole number in -32768..32767, blanks around it ignored.
Result<std::int16_t> parseInt16(const QString& text);

// An amount with a decimal comma and up to four decimals ("1,44", ",44", "12", "-3,5").
Result<Amount> parseAmount(const QString& text);

// "###0.00" with a decimal comma: at least one integer digit, exactly two decimals, rounded
// half away from zero.
QString formatAmount(Amount amount);
// The same, appended to out as bytes, for writers of many calls.
void appendAmount(std::string& out, Amount amount);
// The same with a dot between thousands ("900.268,86"), as people read it: the list, the
// totals, the printouts. Files that programs read keep formatAmount.
QString formatGroupedAmount(Amount amount);
// A whole number with a dot between thousands ("100.000").
QString formatGrouped(std::int64_t n);

// dd.MM.yy, the German short date form.
QString formatShortDate(const QDate& date);

// dd.MM.yyyy, the form of the period dialogs.
QString formatLongDate(const QDate& date);

// ISO YYYY-MM-DD, the stored form, and its reading (a time part after it is ignored).
QString isoDate(const QDate& date);
bool parseIsoDate(std::string_view text, QDate& date);
// The same as a Julian day number, without making a QDate (for reading many rows).
bool parseIsoJulianDay(std::string_view text, std::int32_t& julianDay);

} // namespace orvan::store::convert
