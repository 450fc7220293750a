#pragma once

#include <QString>

#include <string>
#include <string_view>

// Cells of the CSV files the program writes for spreadsheets: the call export and the phone book.
namespace orvan::store {

// Whether a spreadsheet would take the text as a formula: it begins with '=', '+', '-', '@', a
// tab or a carriage return and is not a plain number (-?\d+(,\d+)?). A text of apostrophes
// followed by such a text counts too, so that the guard can be taken off again unambiguously.
bool needsFormulaGuard(std::string_view utf8);

// Appends one cell of UTF-8 text: quoted where it holds ';', '"' or a line break, with a leading
// apostrophe where needsFormulaGuard says so.
void appendCsvCell(std::string& out, std::string_view utf8);

// A cell's text as read back: the apostrophe that appendCsvCell put before it taken off, every
// other text unchanged.
QString withoutFormulaGuard(const QString& cell);

} // namespace orvan::store
