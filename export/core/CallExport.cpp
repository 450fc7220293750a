#include "export/core/CallExport.h"

#include "export/core/CsvWriter.h"

#include "common/OutputFile.h"
#include "store/CallListModel.h"
#include "store/Convert.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>

namespace orvan::exporting {

namespace {

const std::array<QString, store::CallColumnCount> kHeadings{
    QStringLiteral("Datum"), QStringLiteral("Uhrzeit"),   QStringLiteral("Dauer"),
    QStringLiteral("Nst"),   QStringLiteral("Rufnummer"), QStringLiteral("Einheiten"),
    QStringLiteral("Betrag")};

const std::array<QString, 2> kNameHeadings{QStringLiteral("Nebenstelle"), QStringLiteral("Name")};

QString extensionName(const store::CallRecord& call, const Naming& naming)
{
    return call.nst ? naming.extensions.name(*call.nst) : QString();
}

// The workbook's pieces, freed together.
struct Workbook
{
    lxw_workbook* book = nullptr;
    ~Workbook()
    {
        if (book)
            workbook_close(book); // only reached when an error ended the writing early
    }
};

QString xlsxError(lxw_error error)
{
    return QStringLiteral("Die Excel-Datei kann nicht geschrieben werden: %1")
        .arg(QString::fromUtf8(lxw_strerror(error)));
}

// Excel has no dates before 1900.
bool excelDate(const QDate& date)
{
    return date.isValid() && date.year() >= 1900;
}

} // namespace

QString csvCell(const QString& text)
{
    std::string cell;
    appendCsvCell(cell, text.toStdString());
    return QString::fromStdString(cell);
}

Format formatFor(const QString& path)
{
    return path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ? Format::Xlsx : Format::Csv;
}

store::CallRecord callRecord(const store::CallStore& calls, const store::CallStore::Row& row)
{
    using store::CallStore;
    const auto present = [&](store::CallColumn c) { return !CallStore::isNull(row, c); };
    store::CallRecord call;
    if (present(store::Datum))
        call.datum = QDate::fromJulianDay(row.julianDay);
    call.uhrzeit = calls.text(row, CallStore::UhrzeitText).left(5);
    call.dauer = calls.text(row, CallStore::DauerText);
    if (present(store::Nst))
        call.nst = row.nst;
    call.rufnummer = calls.text(row, CallStore::RufnummerText);
    if (present(store::Einheiten))
        call.einheiten = row.units;
    if (present(store::Betrag))
        call.betrag = row.amount;
    return call;
}

std::vector<store::CallRecord> shownCalls(const store::CallListModel& model)
{
    std::vector<store::CallRecord> calls;
    calls.reserve(size_t(model.rowCount()));
    for (int row = 0; row < model.rowCount(); ++row) {
        store::CallRecord call;
        call.datum = model.date(row);
        call.uhrzeit = model.text(row, store::Uhrzeit);
        call.dauer = model.text(row, store::Dauer);
        call.nst = model.extension(row);
        call.rufnummer = model.number(row);
        call.einheiten = model.units(row);
        call.betrag = model.amount(row);
        calls.push_back(std::move(call));
    }
    return calls;
}

QByteArray csv(const std::vector<store::CallRecord>& calls, const Naming& naming)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CsvWriter writer(buffer, naming);
    writer.heading();
    for (const store::CallRecord& call : calls)
        writer.add(call);
    (void)writer.finish(); // a buffer in memory takes every byte
    return bytes;
}

Result<QByteArray> xlsx(const std::vector<store::CallRecord>& calls, const Naming& naming)
{
    // libxlsxwriter writes to a file of its own: a private folder, read back whole.
    QTemporaryDir dir;
    if (!dir.isValid())
        return Error{QStringLiteral("Für die Excel-Datei gibt es keinen temporären Ordner: %1")
                         .arg(dir.errorString())};
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("Verbindungen.xlsx")));
    const QByteArray tmp = QFile::encodeName(dir.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out in order, a million calls or not
    options.tmpdir = const_cast<char*>(tmp.constData());
    Workbook wb;
    wb.book = workbook_new_opt(file.constData(), &options);
    if (!wb.book)
        return Error{QStringLiteral("Die Excel-Datei kann nicht angelegt werden.")};
    lxw_worksheet* sheet = workbook_add_worksheet(wb.book, "Verbindungen");

    lxw_format* heading = workbook_add_format(wb.book);
    format_set_bold(heading);
    format_set_bottom(heading, LXW_BORDER_THIN);
    lxw_format* date = workbook_add_format(wb.book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* clock = workbook_add_format(wb.book);
    format_set_num_format(clock, "hh:mm");
    lxw_format* duration = workbook_add_format(wb.book);
    format_set_num_format(duration, "[hh]:mm:ss");
    lxw_format* number = workbook_add_format(wb.book);
    format_set_num_format(number, "0");
    lxw_format* text = workbook_add_format(wb.book);
    format_set_num_format(text, "@");
    // The spreadsheet's own currency format shows the amount in the user's currency.
    lxw_format* money = workbook_add_format(wb.book);
    format_set_num_format_index(money, 7);
    lxw_format* totalLabel = workbook_add_format(wb.book);
    format_set_bold(totalLabel);
    format_set_top(totalLabel, LXW_BORDER_THIN);
    lxw_format* totalNumber = workbook_add_format(wb.book);
    format_set_bold(totalNumber);
    format_set_top(totalNumber, LXW_BORDER_THIN);
    format_set_num_format(totalNumber, "0");
    lxw_format* totalMoney = workbook_add_format(wb.book);
    format_set_bold(totalMoney);
    format_set_top(totalMoney, LXW_BORDER_THIN);
    format_set_num_format_index(totalMoney, 7);

    // Widths in characters: the heading, or the longest text or number shown. The name columns
    // come last, so that the totals' columns keep their letters.
    const int columns = store::CallColumnCount + (naming.hasNames() ? 2 : 0);
    std::array<double, store::CallColumnCount + 2> width{10.5, 7, 9, 5, 11, 9, 11, 14, 14};
    for (int c = 0; c < store::CallColumnCount; ++c)
        width[size_t(c)] = std::max(width[size_t(c)], double(kHeadings[size_t(c)].size()) + 2);

    lxw_error error = LXW_NO_ERROR;
    const auto check = [&](lxw_error e) {
        if (e != LXW_NO_ERROR && error == LXW_NO_ERROR)
            error = e;
    };
    const auto writeText = [&](lxw_row_t r, lxw_col_t c, const QString& value, lxw_format* f) {
        const QByteArray utf8 = value.toUtf8();
        check(worksheet_write_string(sheet, r, c, utf8.constData(), f));
        width[c] = std::max(width[c], double(value.size()) + 2);
    };
    for (int c = 0; c < store::CallColumnCount; ++c)
        writeText(0, lxw_col_t(c), kHeadings[size_t(c)], heading);
    if (naming.hasNames())
        for (int c = 0; c < 2; ++c)
            writeText(0, lxw_col_t(store::CallColumnCount + c), kNameHeadings[size_t(c)], heading);

    lxw_row_t r = 1;
    qint64 units = 0;
    __int128 amount = 0;
    for (const store::CallRecord& call : calls) {
        if (call.datum) {
            if (excelDate(*call.datum)) {
                lxw_datetime dt{
                    call.datum->year(), call.datum->month(), call.datum->day(), 0, 0, 0};
                check(worksheet_write_datetime(sheet, r, store::Datum, &dt, date));
            } else {
                writeText(r, store::Datum, convert::formatLongDate(*call.datum), text);
            }
        }
        if (!call.uhrzeit.isEmpty()) {
            if (auto minutes = store::parseClock(QStringView(call.uhrzeit)))
                check(worksheet_write_number(sheet, r, store::Uhrzeit, *minutes / 1440.0, clock));
            else
                writeText(r, store::Uhrzeit, call.uhrzeit, text);
        }
        if (!call.dauer.isEmpty()) {
            if (auto seconds = store::parseDuration(QStringView(call.dauer))) {
                check(worksheet_write_number(sheet, r, store::Dauer, *seconds / 86400.0, duration));
                width[store::Dauer] = std::max(width[store::Dauer], double(call.dauer.size()) + 2);
            } else {
                writeText(r, store::Dauer, call.dauer, text);
            }
        }
        if (call.nst)
            check(worksheet_write_number(sheet, r, store::Nst, *call.nst, number));
        if (!call.rufnummer.isEmpty())
            writeText(r, store::Rufnummer,
                      store::shortenNumber(call.rufnummer, naming.shortenDigits), text);
        if (naming.hasNames()) {
            if (const QString name = extensionName(call, naming); !name.isEmpty())
                writeText(r, store::CallColumnCount, name, text);
            if (const QString name = naming.phoneBook.nameFor(call.rufnummer); !name.isEmpty())
                writeText(r, store::CallColumnCount + 1, name, text);
        }
        if (call.einheiten) {
            check(worksheet_write_number(sheet, r, store::Einheiten, *call.einheiten, number));
            units += *call.einheiten;
        }
        if (call.betrag) {
            check(worksheet_write_number(sheet, r, store::Betrag,
                                         double(*call.betrag) / convert::kAmountScale, money));
            width[store::Betrag] = std::max(width[store::Betrag],
                                            double(convert::formatAmount(*call.betrag).size()) + 4);
            amount += *call.betrag;
        }
        ++r;
    }
    // The totals as formulas, with their values for programs that do not calculate.
    writeText(r, store::Datum, QStringLiteral("Summe"), totalLabel);
    writeText(r, store::Rufnummer,
              calls.size() == 1 ? QStringLiteral("1 Verbindung")
                                : QStringLiteral("%1 Verbindungen").arg(calls.size()),
              totalLabel);
    const auto range = [&](char column) {
        return calls.empty()
                   ? QByteArray("0")
                   : QStringLiteral("SUM(%1%2:%1%3)").arg(QChar(column)).arg(2).arg(r).toLatin1();
    };
    check(worksheet_write_formula_num(sheet, r, store::Einheiten, range('F').constData(),
                                      totalNumber, double(units)));
    check(worksheet_write_formula_num(sheet, r, store::Betrag, range('G').constData(), totalMoney,
                                      double(amount) / convert::kAmountScale));
    for (lxw_col_t c : {lxw_col_t(store::Uhrzeit), lxw_col_t(store::Dauer), lxw_col_t(store::Nst)})
        check(worksheet_write_blank(sheet, r, c, totalLabel));
    for (int c = 0; c < columns; ++c)
        check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width[size_t(c)], nullptr));
    worksheet_freeze_panes(sheet, 1, 0);
    if (error != LXW_NO_ERROR)
        return Error{xlsxError(error)};

    const lxw_error closed = workbook_close(wb.book);
    wb.book = nullptr;
    if (closed != LXW_NO_ERROR)
        return Error{xlsxError(closed)};
    QFile written(QFile::decodeName(file));
    if (!written.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Die Excel-Datei kann nicht gelesen werden: %1")
                         .arg(written.errorString())};
    return written.readAll();
}

Status writeCalls(const QString& path, const std::vector<store::CallRecord>& calls, bool replace,
                  const QStringList& keep, const Naming& naming)
{
    if (Status s = app::checkOutputTarget(
            path, replace ? app::Overwrite::Replace : app::Overwrite::Refuse, keep);
        !s)
        return s;
    QByteArray bytes;
    if (formatFor(path) == Format::Xlsx) {
        auto book = xlsx(calls, naming);
        if (!book)
            return Error{book.error()};
        bytes = std::move(book).value();
    } else {
        bytes = csv(calls, naming);
    }
    app::OutputFile out(path);
    if (Status s = out.open(); !s)
        return s;
    out.device().write(bytes);
    return out.commit();
}

} // namespace orvan::exporting
