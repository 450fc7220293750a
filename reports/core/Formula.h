#pragma once

#include "common/Result.h"
#include "store/DataControl.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The record selection formula: a small language of comparisons joined by "and" and "or".
//
//   formula    := or
//   or         := and { "or" and }
//   and        := term { "and" term }
//   term       := "(" or ")" | operand ( ">=" | "<=" | "=" ) operand
//   operand    := "{" table "." field "}" | "Date" "(" digits "," digits "," digits ")" | digits
//
// Field references name the table and one of its columns; the words and, or and Date are
// matched without regard to case; blanks between tokens are ignored. Dates compare only with
// dates, numbers (integer and currency fields, whole numbers) only with numbers. A comparison
// with an empty field is false. Anything else is refused with the position (1-based
// character) and the reason. The formula is evaluated here, over typed row values; it never
// becomes SQL text.
namespace orvan::reports {

struct FormulaField
{
    QString name;
    enum class Kind { Date, Number, Text } kind = Kind::Text;
    bool currency = false; // numbers in ten-thousandths
};

class Formula
{
public:
    // Parses text against a table's columns. An empty or blank text selects every row.
    static Result<Formula> parse(const QString& text, const QString& table,
                                 std::span<const FormulaField> fields);

    // True when the row (one value per column, in the order of the fields given to parse)
    // is selected.
    bool matches(std::span<const store::FieldValue> row) const;

    // The columns the formula reads.
    const std::vector<int>& columns() const { return m_columns; }

    // The period the formula fixes on a date column, when its top level is a chain of "and"
    // terms that contains "column >= Date(...)" and/or "column <= Date(...)".
    std::optional<QDate> lowerBound(int column) const;
    std::optional<QDate> upperBound(int column) const;

    struct Node;

private:
    std::shared_ptr<const Node> m_root; // null: every row
    std::vector<int> m_columns;
};

} // namespace orvan::reports
