// Any text as a selection formula: parsing either refuses it with a position or gives a
// formula that evaluates over a row without fault.
#include "reports/core/Formula.h"

#include <QString>

#include <array>
#include <cstdint>

using namespace orvan;

// Returning 0 tells the fuzzer that the input was handled; a broken expectation stops the process
// through __builtin_trap, which it records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    using K = reports::FormulaField::Kind;
    // The row below is filled by index, so the order counts: 0 must stay the date and 3, 5 and 6
    // the numbers.
    static const std::array<reports::FormulaField, 7> fields{{
        {QStringLiteral("Datum"), K::Date},
        {QStringLiteral("Uhrzeit"), K::Text},
        {QStringLiteral("Dauer"), K::Text},
        {QStringLiteral("Nst"), K::Number},
        {QStringLiteral("Rufnummer"), K::Text},
        {QStringLiteral("Einheiten"), K::Number},
        {QStringLiteral("Betrag"), K::Number, true},
    }};
    // The bytes have no terminating zero, hence the explicit length; fromUtf8 turns invalid
    // sequences into replacement characters.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    auto formula = reports::Formula::parse(text, QStringLiteral("Gesprächsdaten"), fields);
    if (!formula) {
        if (!formula.error().startsWith(QStringLiteral("Fehler in der Auswahlformel an Zeichen ")))
            __builtin_trap();
        return 0;
    }
    // The text fields 1, 2 and 4 keep value-initialized entries, so formulas meet default values
    // too.
    std::array<store::FieldValue, 7> row{};
    row[0] = {store::FieldValue::Kind::Date, 2450723, {}};
    row[3] = {store::FieldValue::Kind::Integer, 3, {}};
    row[5] = {store::FieldValue::Kind::Integer, 12, {}};
    row[6] = {store::FieldValue::Kind::Currency, 14400, {}};
    (void)formula->matches(row);
    (void)formula->lowerBound(0);
    (void)formula->upperBound(0);
    return 0;
}
