#pragma once

#include "common/Result.h"
#include "export/core/CallExport.h"
#include "store/Call.h"
#include "store/CallStore.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace orvan::exporting {

// An Excel workbook of one sheet written as it goes, row by row, so that a million calls need
// no more memory than a few: a frozen heading row, one row per call with dates as dates, the
// start time and the duration as times, extension and units as numbers, the amount as a number
// in a currency format and the dialled number as text, then a row of totals. The library opens
// the file itself, by its name.
class XlsxWriter
{
public:
    explicit XlsxWriter(const Naming& naming = {});
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // Starts the workbook in the file at path, with its heading row.
    Status open(const QString& path);
    // One call of a packed store, its start time cut to hours and minutes as the lists show it.
    void add(const store::CallStore& calls, const store::CallStore::Row& row);
    void add(const store::CallRecord& call);
    // The totals and the column widths; writes the workbook into the file.
    Status finish();

private:
    void addCells(const store::StoredCall& call);
    void text(std::uint32_t row, std::uint16_t column, std::string_view value, lxw_format* format);
    void text(std::uint32_t row, std::uint16_t column, const QString& value, lxw_format* format);
    void check(int error);

    Naming m_naming;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    struct Formats
    {
        lxw_format* heading = nullptr;
        lxw_format* date = nullptr;
        lxw_format* clock = nullptr;
        lxw_format* duration = nullptr;
        lxw_format* number = nullptr;
        lxw_format* text = nullptr;
        lxw_format* money = nullptr;
        lxw_format* totalDuration = nullptr;
        lxw_format* totalLabel = nullptr;
        lxw_format* totalNumber = nullptr;
        lxw_format* totalMoney = nullptr;
    } m_format;
    std::array<double, store::CallColumnCount + 2> m_width{};
    std::uint32_t m_row = 1;
    std::int64_t m_calls = 0;
    std::int64_t m_units = 0;
    std::int64_t m_seconds = 0;
    __int128 m_amount = 0;
    int m_error = 0;
    std::string m_cell; // the current text cell, ended by a zero byte for the library
};

} // namespace orvan::exporting
