/*
 * Writes the statement of private calls, one row per line and a closing row of totals, as CSV or
 * as an Excel workbook. writePrivateStatement checks the target, chooses by the path's ending and
 * commits the output file last. The CSV text is built whole in memory, while the library writes
 * the workbook into the output's named file. Both forms take their totals from sum() and have to
 * keep the same five columns.
 */
#include "export/core/PrivateStatementExport.h"

#include "common/OutputFile.h"
#include "common/Settings.h"
#include "export/core/CallExport.h"
#include "store/Convert.h"
#include "store/CsvCell.h"
#include "store/Totals.h"

#include <QFile>

#include <xlsxwriter.h>

namespace orvan::exporting {

namespace {

const char* const kHeadings[] = {"Nebenstelle", "Name", "Verbindungen", "Dauer", "Betrag"};

// Adds up the lines' own totals, so both outputs close with the same sums; with no lines the
// result is a fresh CallTotals.
store::CallTotals sum(const std::vector<store::PrivateStatementLine>& lines)
{
    store::CallTotals totals;
    for (const store::PrivateStatementLine& line : lines)
        totals.add(line.totals);
    return totals;
}

QByteArray csvText(const std::vector<store::PrivateStatementLine>& lines)
{
    // The byte order mark marks the text as UTF-8 and has to come before the heading. The last
    // escape ends at the N because that is no hex digit; a heading beginning with A to F would be
    // drawn into it.
    std::string csv = "\xEF\xBB\xBFNebenstelle;Name;Verbindungen;Dauer;Betrag\r\n";
    const auto row = [&](const QString& extension, const QString& name,
                         const store::CallTotals& totals) {
        store::appendCsvCell(csv, extension.toStdString());
        csv += ';';
        store::appendCsvCell(csv, name.toStdString());
        csv += ';' + totals.countText().toStdString() + ';' +
               store::formatTotalDuration(totals.seconds).toStdString() + ';' +
               totals.amountText().toStdString() + "\r\n";
    };
    for (const store::PrivateStatementLine& line : lines)
        row(line.extension ? QString::number(line.extension) : QString(), line.name, line.totals);
    row(QStringLiteral("Gesamt"), QString(), sum(lines));
    return QByteArray::fromStdString(csv);
}

Status writeXlsx(const QString& file, const std::vector<store::PrivateStatementLine>& lines)
{
    const QByteArray name = QFile::encodeName(file);
    lxw_workbook* book = workbook_new(name.constData());
    if (!book)
        return Error{QStringLiteral("Die Excel-Datei kann nicht angelegt werden.")};
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Privatgespräche");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* money = workbook_add_format(book);
    QString symbol = common::currencySetting();
    // The symbol stands between double quotes in the number format, so a quote inside it would end
    // the literal early and spoil the format.
    symbol.remove(u'"');
    const QByteArray currency =
        QStringLiteral("#,##0.00\\ \"%1\";-#,##0.00\\ \"%1\"").arg(symbol).toUtf8();
    format_set_num_format(money, currency.constData());
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), kHeadings[c], bold);
    lxw_row_t r = 1;
    const auto row = [&](const QString& extension, const QString& label,
                         const store::CallTotals& totals, lxw_format* format) {
        // Only the totals row passes an empty extension; its first cell then stays unwritten
        // instead of showing 0.
        if (!extension.isEmpty())
            worksheet_write_number(sheet, r, 0, extension.toDouble(), format);
        worksheet_write_string(sheet, r, 1, label.toUtf8().constData(), format);
        worksheet_write_number(sheet, r, 2, double(totals.count), format);
        worksheet_write_string(
            sheet, r, 3, store::formatTotalDuration(totals.seconds).toUtf8().constData(), format);
        // Ten-thousandths as a number of the currency: exact to the cent in the cell's format.
        worksheet_write_number(sheet, r, 4,
                               double(totals.amount) / double(store::convert::kAmountScale), money);
        ++r;
    };
    for (const store::PrivateStatementLine& line : lines)
        row(QString::number(line.extension), line.name, line.totals, nullptr);
    row(QString(), QStringLiteral("Gesamt"), sum(lines), bold);
    worksheet_set_column(sheet, 0, 0, 12, nullptr);
    worksheet_set_column(sheet, 1, 1, 24, nullptr);
    worksheet_set_column(sheet, 2, 4, 14, nullptr);
    // Closing writes the file and frees the workbook with its sheet and formats, whether it
    // succeeds or not, so book must not be used after this.
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR)
        return Error{QStringLiteral("Die Excel-Datei kann nicht geschrieben werden: %1")
                         .arg(QString::fromUtf8(lxw_strerror(error)))};
    return {};
}

} // namespace

Status writePrivateStatement(const QString& path,
                             const std::vector<store::PrivateStatementLine>& lines, bool replace,
                             const QStringList& keep)
{
    if (Status s = common::checkOutputTarget(
            path, replace ? common::Overwrite::Replace : common::Overwrite::Refuse, keep);
        !s)
        return s;
    common::OutputFile out(path);
    if (formatFor(path) == Format::Xlsx) {
        auto file = out.openNamed();
        if (!file)
            return Error{file.error()};
        if (Status s = writeXlsx(*file, lines); !s)
            return s;
    } else {
        if (Status s = out.open(); !s)
            return s;
        out.device().write(csvText(lines));
    }
    // By now the workbook is closed or the CSV text handed to the device, so the commit has to
    // come last; an error returned above skips it.
    return out.commit();
}

} // namespace orvan::exporting
