/*
 * Turns calls into CSV or Excel output, either as bytes in memory or as a file on disk. Both
 * writeCalls overloads end in writeRows, which checks the target, picks the writer by the path's
 * ending, feeds it one call at a time and commits the output file last. Calls come either as
 * CallRecord copies or, for long lists, straight from the packed store through CallRows. Both
 * writers are used alike: add for each call, then finish, which reports write errors.
 */
#include "export/core/CallExport.h"

#include "export/core/CsvWriter.h"
#include "export/core/XlsxWriter.h"

#include "common/OutputFile.h"
#include "store/CallListModel.h"
#include "store/Convert.h"
#include "store/CsvCell.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace orvan::exporting {

namespace {

// How often a long export says how far it has come.
constexpr std::size_t kProgressStep = 4096;

QString cancelled()
{
    return QStringLiteral("Der Export wurde abgebrochen; es wurde nichts gespeichert.");
}

// Writes count calls, the i-th through add(writer, i), to path in the format its ending names,
// whole or not at all.
template <typename Add>
Status writeRows(const QString& path, std::size_t count, const Add& add, bool replace,
                 const QStringList& keep, const Naming& naming, const Progress& progress)
{
    if (Status s = common::checkOutputTarget(
            path, replace ? common::Overwrite::Replace : common::Overwrite::Refuse, keep);
        !s)
        return s;
    const auto goOn = [&](std::size_t done) {
        // Asks progress at 0 and at each multiple of kProgressStep: with 10000 calls that is at 0,
        // 4096 and 8192, and the report of all 10000 comes after the loop. Without a progress
        // function the export runs through.
        return !progress || done % kProgressStep != 0 || progress(done, count);
    };
    common::OutputFile out(path);
    const auto fill = [&](auto& writer) -> Status {
        for (std::size_t i = 0; i < count; ++i) {
            if (!goOn(i))
                return Error{cancelled()};
            add(writer, i);
        }
        if (progress && !progress(count, count))
            return Error{cancelled()};
        return writer.finish();
    };
    if (formatFor(path) == Format::Xlsx) {
        // The library writes the workbook by name, straight into the output's temporary file.
        auto file = out.openNamed();
        if (!file)
            return Error{file.error()};
        XlsxWriter writer(naming);
        if (Status s = writer.open(*file); !s)
            return s;
        if (Status s = fill(writer); !s)
            return s;
    } else {
        if (Status s = out.open(); !s)
            return s;
        // A byte order mark, so that a spreadsheet opening the file by a double click reads
        // it as UTF-8 and keeps the umlauts.
        out.device().write("\xEF\xBB\xBF");
        CsvWriter writer(out.device(), naming);
        writer.heading();
        if (Status s = fill(writer); !s)
            return s;
    }
    // Reached only after finish() succeeded, so the workbook is closed or the CSV buffer flushed;
    // each earlier return leaves the output uncommitted.
    return out.commit();
}

} // namespace

QString csvCell(const QString& text)
{
    std::string cell;
    store::appendCsvCell(cell, text.toStdString());
    return QString::fromStdString(cell);
}

Format formatFor(const QString& path)
{
    // The ending .XLSX counts too; .xls, .txt or no ending at all gives CSV.
    return path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ? Format::Xlsx : Format::Csv;
}

// The texts are copied into QStrings, so they stay valid without the store. The fields go in by
// position and have to keep this order.
store::CallRecord callRecord(const store::CallStore& calls, const store::CallStore::Row& row)
{
    const store::StoredCall stored = calls.call(row);
    const auto text = [](std::string_view t) {
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    };
    return {stored.datum,           text(stored.uhrzeit), text(stored.dauer), stored.nst,
            text(stored.rufnummer), stored.einheiten,     stored.betrag,      stored.isPrivate};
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
        // The writers need the flag to decide how much of the number and name to show; without it
        // a private number could go out in full.
        call.isPrivate = model.isPrivate(row);
        calls.push_back(std::move(call));
    }
    return calls;
}

// The result refers to the model and its store instead of copying the calls, so both must live,
// and the order shown must not change, until the export is done.
CallRows shownRows(const store::CallListModel& model)
{
    return CallRows{model.calls(), size_t(model.rowCount()),
                    [&model](std::size_t i) { return model.storedRow(int(i)); }};
}

QByteArray csv(const std::vector<store::CallRecord>& calls, const Naming& naming)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // No byte order mark goes first here, unlike in writeRows. The last lines wait in the writer's
    // own buffer, so bytes is complete only after finish().
    CsvWriter writer(buffer, naming);
    writer.heading();
    for (const store::CallRecord& call : calls)
        writer.add(call);
    (void)writer.finish(); // a buffer in memory takes every byte
    return bytes;
}

Result<QByteArray> xlsx(const std::vector<store::CallRecord>& calls, const Naming& naming)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return Error{QStringLiteral("Für die Excel-Datei gibt es keinen temporären Ordner: %1")
                         .arg(dir.errorString())};
    // The writer takes a path, so the workbook goes through a temporary folder, which is removed
    // with dir on return. finish() must have closed the workbook before it is read back.
    const QString file = dir.filePath(QStringLiteral("Verbindungen.xlsx"));
    XlsxWriter writer(naming);
    if (Status s = writer.open(file); !s)
        return Error{s.error()};
    for (const store::CallRecord& call : calls)
        writer.add(call);
    if (Status s = writer.finish(); !s)
        return Error{s.error()};
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Die Excel-Datei kann nicht gelesen werden: %1")
                         .arg(written.errorString())};
    return written.readAll();
}

Status writeCalls(const QString& path, const std::vector<store::CallRecord>& calls, bool replace,
                  const QStringList& keep, const Naming& naming)
{
    return writeRows(path, calls.size(), [&](auto& writer, std::size_t i) { writer.add(calls[i]); },
                     replace, keep, naming, {});
}

Status writeCalls(const QString& path, const CallRows& rows, bool replace, const QStringList& keep,
                  const Naming& naming, const Progress& progress)
{
    return writeRows(
        path, rows.count,
        [&](auto& writer, std::size_t i) {
            // Fetches a call only when its turn comes: storedRow turns the i-th place in the list
            // into the index in the store.
            writer.add(rows.calls, rows.calls.row(rows.storedRow(i)));
        },
        replace, keep, naming, progress);
}

} // namespace orvan::exporting
