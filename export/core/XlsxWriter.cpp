/*
 * Writes calls into an Excel workbook through libxlsxwriter, with typed cells and a row of totals.
 * open() creates the workbook, its formats and the heading row, each add() appends one row, and
 * finish() writes the totals, sets the column widths and closes the workbook; they have to be
 * called in that order. Rows leave memory as the writing moves on, so a row cannot be changed once
 * the next has begun. Along the way the writer gathers the sums, the column widths and the first
 * error, which open() or finish() reports.
 */
#include "export/core/XlsxWriter.h"

#include "common/Plural.h"
#include "common/Settings.h"
#include "store/Convert.h"
#include "store/Names.h"
#include "store/Privacy.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>

namespace orvan::exporting {

namespace {

const std::array<QString, store::CallColumnCount> kHeadings{
    QStringLiteral("Datum"), QStringLiteral("Uhrzeit"),   QStringLiteral("Dauer"),
    QStringLiteral("Nst"),   QStringLiteral("Rufnummer"), QStringLiteral("Einheiten"),
    QStringLiteral("Betrag")};

const std::array<QString, 2> kNameHeadings{QStringLiteral("Nebenstelle"), QStringLiteral("Name")};

QString xlsxError(int error)
{
    return QStringLiteral("Die Excel-Datei kann nicht geschrieben werden: %1")
        .arg(QString::fromUtf8(lxw_strerror(lxw_error(error))));
}

// Excel has no dates before 1900.
bool excelDate(const QDate& date)
{
    return date.isValid() && date.year() >= 1900;
}

// The width a column needs for a text is counted in UTF-16 units, as QString::size() counts.
double utf16Length(std::string_view utf8)
{
    // Counts lead bytes and skips continuation bytes (10xxxxxx): "ü" is two bytes and one unit. A
    // lead byte from 0xF0 on starts a four-byte character, which takes two units.
    qsizetype units = 0;
    for (char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return double(units);
}

} // namespace

XlsxWriter::XlsxWriter(const Naming& naming) : m_naming(naming)
{
    // Starting widths in characters, the last two for the name columns. A heading can raise them:
    // Uhrzeit has 7 letters and so gets 9 instead of 7.
    m_width = {10.5, 7, 9, 5, 11, 9, 11, 14, 14};
    for (int c = 0; c < store::CallColumnCount; ++c)
        m_width[size_t(c)] = std::max(m_width[size_t(c)], double(kHeadings[size_t(c)].size()) + 2);
}

XlsxWriter::~XlsxWriter()
{
    // Only reached when the writing ended early: nothing is written out.
    if (m_book)
        lxw_workbook_free(m_book);
}

// Keeps only the first error. Writing goes on after it, and open() or finish() returns it, so
// add() needs no result.
void XlsxWriter::check(int error)
{
    if (error != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
        m_error = error;
}

Status XlsxWriter::open(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    // The sheet's rows wait in a temporary file (removed at once) until the workbook is closed.
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out in order, a million calls or not
    options.tmpdir = const_cast<char*>(tmp.constData());
    m_book = workbook_new_opt(file.constData(), &options);
    if (!m_book)
        return Error{QStringLiteral("Die Excel-Datei kann nicht angelegt werden.")};
    m_sheet = workbook_add_worksheet(m_book, "Verbindungen");
    if (!m_sheet)
        return Error{QStringLiteral("Die Excel-Datei kann nicht angelegt werden.")};

    Formats& f = m_format;
    f.heading = workbook_add_format(m_book);
    format_set_bold(f.heading);
    format_set_bottom(f.heading, LXW_BORDER_THIN);
    f.date = workbook_add_format(m_book);
    format_set_num_format(f.date, "dd.mm.yyyy");
    f.clock = workbook_add_format(m_book);
    format_set_num_format(f.clock, "hh:mm");
    f.duration = workbook_add_format(m_book);
    // The brackets let the hours run past a day: 25 and a half hours show as 25:30:00, not as
    // 01:30:00.
    format_set_num_format(f.duration, "[hh]:mm:ss");
    f.number = workbook_add_format(m_book);
    format_set_num_format(f.number, "0");
    f.text = workbook_add_format(m_book);
    format_set_num_format(f.text, "@");
    // The currency of the setting written out, so that the amount shows in it whatever the
    // spreadsheet's locale (its built-in currency format would show that locale's currency).
    QString currency = common::currencySetting();
    // The symbol is put between double quotes in the format, so one inside it would end the
    // literal early.
    currency.remove(u'"');
    const QByteArray money =
        QStringLiteral("#,##0.00\\ \"%1\";-#,##0.00\\ \"%1\"").arg(currency).toUtf8();
    f.money = workbook_add_format(m_book);
    format_set_num_format(f.money, money.constData());
    f.totalLabel = workbook_add_format(m_book);
    format_set_bold(f.totalLabel);
    format_set_top(f.totalLabel, LXW_BORDER_THIN);
    f.totalNumber = workbook_add_format(m_book);
    format_set_bold(f.totalNumber);
    format_set_top(f.totalNumber, LXW_BORDER_THIN);
    format_set_num_format(f.totalNumber, "0");
    f.totalMoney = workbook_add_format(m_book);
    format_set_bold(f.totalMoney);
    format_set_top(f.totalMoney, LXW_BORDER_THIN);
    format_set_num_format(f.totalMoney, money.constData());
    f.totalDuration = workbook_add_format(m_book);
    format_set_bold(f.totalDuration);
    format_set_top(f.totalDuration, LXW_BORDER_THIN);
    format_set_num_format(f.totalDuration, "[hh]:mm:ss");

    for (int c = 0; c < store::CallColumnCount; ++c)
        text(0, lxw_col_t(c), kHeadings[size_t(c)], f.heading);
    // The name columns come last, so that the totals' columns keep their letters.
    if (m_naming.hasNames())
        for (int c = 0; c < 2; ++c)
            text(0, lxw_col_t(store::CallColumnCount + c), kNameHeadings[size_t(c)], f.heading);
    if (m_error != LXW_NO_ERROR)
        return Error{xlsxError(m_error)};
    return {};
}

void XlsxWriter::text(std::uint32_t row, std::uint16_t column, std::string_view value,
                      lxw_format* format)
{
    // The library needs a terminating zero, which a string_view does not promise; m_cell is reused
    // to save an allocation per cell.
    m_cell.assign(value);
    check(worksheet_write_string(m_sheet, row, column, m_cell.c_str(), format));
    m_width[column] = std::max(m_width[column], utf16Length(value) + 2);
}

void XlsxWriter::text(std::uint32_t row, std::uint16_t column, const QString& value,
                      lxw_format* format)
{
    const QByteArray utf8 = value.toUtf8();
    text(row, column, std::string_view(utf8.constData(), size_t(utf8.size())), format);
}

void XlsxWriter::add(const store::CallStore& calls, const store::CallStore::Row& row)
{
    addCells(calls.call(row));
}

void XlsxWriter::add(const store::CallRecord& call)
{
    const std::string uhrzeit = call.uhrzeit.toStdString();
    const std::string dauer = call.dauer.toStdString();
    const std::string rufnummer = call.rufnummer.toStdString();
    addCells(store::StoredCall{call.datum, uhrzeit, dauer, call.nst, rufnummer, call.einheiten,
                               call.betrag, call.isPrivate});
}

// Fills one row. A missing value writes no cell, and a time or duration that cannot be parsed goes
// in as text, so it is not lost. Within the row the columns may come in any order, which is why
// the names can be written before the units.
void XlsxWriter::addCells(const store::StoredCall& call)
{
    const lxw_row_t r = m_row;
    const Formats& f = m_format;
    if (call.datum) {
        if (excelDate(*call.datum)) {
            lxw_datetime dt{call.datum->year(), call.datum->month(), call.datum->day(), 0, 0, 0};
            check(worksheet_write_datetime(m_sheet, r, store::Datum, &dt, f.date));
        } else {
            text(r, store::Datum, store::convert::formatLongDate(*call.datum), f.text);
        }
    }
    if (!call.uhrzeit.empty()) {
        // Excel keeps a time as a fraction of a day: 06:00 is 360 minutes, and 360 / 1440 is 0.25.
        if (auto minutes = store::parseClock(call.uhrzeit))
            check(worksheet_write_number(m_sheet, r, store::Uhrzeit, *minutes / 1440.0, f.clock));
        else
            text(r, store::Uhrzeit, call.uhrzeit, f.text);
    }
    if (!call.dauer.empty()) {
        // One and a half hours are 5400 seconds, and 5400 / 86400 is 0.0625. Only parsed durations
        // enter m_seconds, which agrees with the SUM formula, since that skips text cells.
        if (auto seconds = store::parseDuration(call.dauer)) {
            check(worksheet_write_number(m_sheet, r, store::Dauer, *seconds / 86400.0, f.duration));
            m_seconds += *seconds;
            m_width[store::Dauer] = std::max(m_width[store::Dauer], utf16Length(call.dauer) + 2);
        } else {
            text(r, store::Dauer, call.dauer, f.text);
        }
    }
    if (call.nst)
        check(worksheet_write_number(m_sheet, r, store::Nst, *call.nst, f.number));
    if (!call.rufnummer.empty()) {
        // Private numbers go through shownNumber even when no digits are to be shortened.
        if (m_naming.shortenDigits == 0 && !call.isPrivate)
            text(r, store::Rufnummer, call.rufnummer, f.text);
        else
            text(r, store::Rufnummer,
                 store::shownNumber(
                     QString::fromUtf8(call.rufnummer.data(), qsizetype(call.rufnummer.size())),
                     m_naming.shortenDigits, call.isPrivate),
                 f.text);
    }
    if (m_naming.hasNames()) {
        if (call.nst)
            if (const QString name = m_naming.extensions.name(*call.nst); !name.isEmpty())
                text(r, store::CallColumnCount, name, f.text);
        // The lookup gets the whole number, because entries are matched on it; the shortening and
        // the private flag go along so that shownName can hold a name back.
        if (!m_naming.phoneBook.empty())
            if (const QString name = m_naming.phoneBook.shownName(
                    QString::fromUtf8(call.rufnummer.data(), qsizetype(call.rufnummer.size())),
                    m_naming.shortenDigits, call.isPrivate);
                !name.isEmpty())
                text(r, store::CallColumnCount + 1, name, f.text);
    }
    if (call.einheiten) {
        check(worksheet_write_number(m_sheet, r, store::Einheiten, *call.einheiten, f.number));
        m_units += *call.einheiten;
    }
    if (call.betrag) {
        check(worksheet_write_number(m_sheet, r, store::Betrag,
                                     double(*call.betrag) / store::convert::kAmountScale, f.money));
        // The cell holds a number, so its width is measured on the amount as text; adding 4
        // instead of 2 leaves room for the blank and the currency symbol.
        m_cell.clear();
        store::convert::appendAmount(m_cell, *call.betrag);
        m_width[store::Betrag] = std::max(m_width[store::Betrag], double(m_cell.size()) + 4);
        m_amount += *call.betrag;
    }
    ++m_row;
    ++m_calls;
}

Status XlsxWriter::finish()
{
    const Formats& f = m_format;
    // Rows count from 0 here but from 1 in formulas, so r is also the formula number of the last
    // call's row: with three calls r is 4, and the durations are summed over C2:C4.
    const lxw_row_t r = m_row;
    // The totals as formulas, with their values for programs that do not calculate.
    text(r, store::Datum, QStringLiteral("Summe"), f.totalLabel);
    text(r, store::Rufnummer, common::verbindungen(m_calls), f.totalLabel);
    // The letters passed in have to match the columns of Dauer, Einheiten and Betrag. Without
    // calls the range would run from row 2 to row 1 and take in the totals cell itself, so the
    // formula is a plain 0.
    const auto range = [&](char column) {
        return m_calls == 0
                   ? QByteArray("0")
                   : QStringLiteral("SUM(%1%2:%1%3)").arg(QChar(column)).arg(2).arg(r).toLatin1();
    };
    check(worksheet_write_formula_num(m_sheet, r, store::Dauer, range('C').constData(),
                                      f.totalDuration, double(m_seconds) / 86400.0));
    check(worksheet_write_formula_num(m_sheet, r, store::Einheiten, range('F').constData(),
                                      f.totalNumber, double(m_units)));
    check(worksheet_write_formula_num(m_sheet, r, store::Betrag, range('G').constData(),
                                      f.totalMoney,
                                      double(m_amount) / store::convert::kAmountScale));
    // Empty cells with a format, so that the line above the totals runs on through the two columns
    // that have none.
    for (lxw_col_t c : {lxw_col_t(store::Uhrzeit), lxw_col_t(store::Nst)})
        check(worksheet_write_blank(m_sheet, r, c, f.totalLabel));
    const int columns = store::CallColumnCount + (m_naming.hasNames() ? 2 : 0);
    // Set only now, because any text written before, the totals' labels included, may have widened
    // its column.
    for (int c = 0; c < columns; ++c)
        check(
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), m_width[size_t(c)], nullptr));
    worksheet_freeze_panes(m_sheet, 1, 0);
    // Returns with the workbook still open; the destructor then frees it without writing it out.
    if (m_error != LXW_NO_ERROR)
        return Error{xlsxError(m_error)};
    const lxw_error closed = workbook_close(m_book);
    // workbook_close frees the workbook even when it fails; the null keeps the destructor from
    // freeing it again.
    m_book = nullptr;
    if (closed != LXW_NO_ERROR)
        return Error{xlsxError(closed)};
    return {};
}

} // namespace orvan::exporting
