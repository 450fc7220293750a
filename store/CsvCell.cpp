/*
 * Writes CSV cells that a spreadsheet will not run as formulas, and takes the guard off again on
 * reading. Both directions ask needsFormulaGuard, so they agree on which texts carry an added
 * apostrophe.
 */
#include "store/CsvCell.h"

#include <algorithm>

namespace orvan::store {

namespace {

constexpr char kGuard = '\'';

// -?\d+(,\d+)?
bool plainNumber(std::string_view t)
{
    // Only a minus sign is accepted, so "-3,5" goes out unguarded while "+5" gets the apostrophe.
    std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i > start;
    };
    if (!digits())
        return false;
    if (i < t.size() && t[i] == ',') {
        ++i;
        if (!digits())
            return false;
    }
    return i == t.size();
}

} // namespace

bool needsFormulaGuard(std::string_view text)
{
    const std::string_view rest =
        text.substr(std::min(text.find_first_not_of(kGuard), text.size()));
    return !rest.empty() &&
           (rest[0] == '=' || rest[0] == '+' || rest[0] == '-' || rest[0] == '@' ||
            rest[0] == '\t' || rest[0] == '\r') &&
           !plainNumber(rest);
}

// The guard goes inside the quotes: =A;B is written as "'=A;B".
void appendCsvCell(std::string& out, std::string_view text)
{
    const bool quote = text.find_first_of(";\"\n\r") != std::string_view::npos;
    if (quote)
        out += '"';
    if (needsFormulaGuard(text))
        out += kGuard;
    if (!quote) {
        out += text;
        return;
    }
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// "'=A" becomes "=A" and "''=A" becomes "'=A", but "'Hof" keeps its own apostrophe.
QString withoutFormulaGuard(const QString& cell)
{
    if (cell.startsWith(QLatin1Char(kGuard)) && needsFormulaGuard(cell.sliced(1).toStdString()))
        return cell.sliced(1);
    return cell;
}

} // namespace orvan::store
