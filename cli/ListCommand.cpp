/*
 * Prints the stored calls, filtered by date and extension, as a text table, as CSV or into a
 * workbook. cmdList checks the options, loads the database read-only and reads the calls into one
 * packed CallStore. It then builds a sorted vector of keys and row numbers, and the three outputs
 * walk that vector while the rows stay where they are. Trouble met while reading or marking the
 * calls is held back until the output is done, so the readable calls still appear and the exit
 * code tells that something was missing.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "export/core/CallExport.h"
#include "export/core/CsvWriter.h"
#include "store/Call.h"
#include "store/CallStore.h"
#include "store/Convert.h"
#include "store/Maske.h"
#include "store/Privacy.h"
#include "store/Totals.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace orvan::cli {

namespace {

// Gives the plain text of one of the call's own columns. A null field becomes an empty text, not
// 0, so a call without an amount differs from one that cost nothing. The phone number comes back
// whole: shortening and privacy are applied by cellOf, so output has to go through that.
QString cell(const store::CallStore& calls, const store::CallStore::Row& row, int column)
{
    using store::CallStore;
    const auto null = [&](store::CallColumn c) { return CallStore::isNull(row, c); };
    switch (column) {
    case store::Datum:
        return null(store::Datum)
                   ? QString()
                   : store::convert::formatLongDate(QDate::fromJulianDay(row.julianDay));
    case store::Uhrzeit:
        return calls.clockText(row);
    case store::Dauer:
        return calls.text(row, CallStore::DauerText);
    case store::Nst:
        return null(store::Nst) ? QString() : QString::number(row.nst);
    case store::Rufnummer:
        return calls.text(row, CallStore::RufnummerText);
    case store::Einheiten:
        return null(store::Einheiten) ? QString() : QString::number(row.units);
    case store::Betrag:
        return null(store::Betrag) ? QString() : store::convert::formatAmount(row.amount);
    }
    return {};
}

int cmdList(Context& c, const Arguments& args)
{
    // A bound left unset keeps that side of the range open, and an empty extension list means no
    // filter by extension.
    std::optional<QDate> from;
    std::optional<QDate> to;
    QList<int> extensions;
    if (args.has(QStringLiteral("from"))) {
        auto d = dateOption(args, QStringLiteral("from"));
        if (!d)
            return c.fail(BadArguments, d.error());
        from = *d;
    }
    if (args.has(QStringLiteral("to"))) {
        auto d = dateOption(args, QStringLiteral("to"));
        if (!d)
            return c.fail(BadArguments, d.error());
        to = *d;
    }
    if (args.has(QStringLiteral("ext"))) {
        auto e = extensionOption(args);
        if (!e)
            return c.fail(BadArguments, e.error());
        extensions = *e;
    }

    const QString path = databaseToOpen(c, args);
    const bool xlsx = args.has(QStringLiteral("xlsx"));
    if (xlsx && args.flags.contains(QStringLiteral("csv")))
        return c.fail(BadArguments, QStringLiteral("--csv und --xlsx schließen sich aus."));
    // The target is checked against the database path before anything is loaded, so an unsuitable
    // file name is refused without reading the calls.
    if (xlsx)
        if (Status s = checkOutputOption(args, args.value(QStringLiteral("xlsx")), path); !s)
            return c.fail(BadArguments, s.error());
    store::Maske maske(path);
    // Has to be set before load(), which does the opening.
    maske.Data.ReadOnly = true;
    if (Status s = maske.load(); !s)
        return c.fail(DatabaseFailure, openError(path, s.error()));
    auto named = naming(c, args, path);
    // naming() reports a bad option and an unreadable database in the same way, as a text. The
    // option's name in that text picks the exit code, so a message about --shorten must go on
    // containing it.
    if (!named)
        return c.fail(named.error().contains(QStringLiteral("--shorten")) ? BadArguments
                                                                          : DatabaseFailure,
                      named.error());
    store::CallStore calls;
    // A failure does not end the command here: what did arrive in calls is listed, and read is
    // looked at after the output.
    const auto read = store::readCalls(maske.Data, calls);
    // Rules that cannot be read mark every call private: nothing is printed whole then.
    const Status marked = store::markPrivateRows(maske.Data, calls);

    // The selected calls in date and time order; equal ones keep the table's order.
    using store::CallStore;
    // The row number is the second half of the pair. std::sort is not stable, but with equal keys
    // the comparison falls through to that number, which gives a fixed order.
    std::vector<std::pair<std::int64_t, std::uint32_t>> order;
    for (std::uint32_t i = 0; i < calls.size(); ++i) {
        const CallStore::Row& row = calls.row(i);
        const bool dated = !CallStore::isNull(row, store::Datum);
        const QDate date = dated ? QDate::fromJulianDay(row.julianDay) : QDate();
        // A call without a date cannot be placed in a range, so one given bound is enough to leave
        // it out. Without bounds it is listed.
        if ((from || to) && !dated)
            continue;
        // Both bounds are inclusive: the same day for --from and --to selects that day.
        if ((from && date < *from) || (to && date > *to))
            continue;
        if (!extensions.isEmpty() &&
            (CallStore::isNull(row, store::Nst) || !extensions.contains(row.nst)))
            continue;
        // An unreadable time becomes -1, which the + 1 in the key turns into 0, ahead of
        // midnight's 1.
        const int minutes = store::parseClock(calls.clock(row)).value_or(-1);
        // Undated calls get the smallest 32-bit day and so sort before the dated ones.
        const std::int64_t day = dated ? row.julianDay : std::numeric_limits<std::int32_t>::min();
        // Day and time share one number. A day has 1440 minutes, so the time part stays below 2048
        // and cannot spill into the next day. Day 2460000 at 10:30 gives 2460000 * 2048 + 630 + 1
        // = 5038080631, which is already too large for 32 bits.
        order.emplace_back(day * 2048 + minutes + 1, i);
    }
    std::sort(order.begin(), order.end());
    store::CallTotals totals;
    for (const auto& [key, i] : order) {
        const CallStore::Row& row = calls.row(i);
        // Null units and amounts add 0. The first argument is a constant 0, which is why the
        // closing line is worded without a duration.
        totals.addCall(0, CallStore::isNull(row, store::Einheiten) ? 0 : row.units,
                       CallStore::isNull(row, store::Betrag) ? 0 : row.amount);
    }
    // The table shows the names after the call's own columns, as the exports do.
    const int columns = store::CallColumnCount + (named->hasNames() ? 2 : 0);
    // Text of a table cell as it may be shown. Column CallColumnCount is the extension's name and
    // the one after it the phone book name; both exist just when hasNames() made columns larger by
    // two. The phone book is searched with the full number, since a shortened one would no longer
    // match its entry; the shortening digits and the private mark go along for the result.
    const auto cellOf = [&](std::uint32_t i, int col) {
        const CallStore::Row& row = calls.row(i);
        if (col == store::Rufnummer)
            return store::shownNumber(cell(calls, row, col), named->shortenDigits,
                                      CallStore::isPrivate(row));
        if (col == store::CallColumnCount)
            return CallStore::isNull(row, store::Nst) ? QString() : named->extensions.name(row.nst);
        if (col == store::CallColumnCount + 1)
            return named->phoneBook.shownName(calls.text(row, CallStore::RufnummerText),
                                              named->shortenDigits, CallStore::isPrivate(row));
        return cell(calls, row, col);
    };
    const auto cells = [&](std::uint32_t i) {
        QStringList line;
        for (int col = 0; col < columns; ++col)
            line << cellOf(i, col);
        return line;
    };

    // The table's headings are the call list's.
    QStringList headings;
    // The headings are indexed by the same column number as cellOf, so kListColumns has to keep
    // the order of the CallColumn values.
    for (const store::ListColumn& column : store::kListColumns)
        headings << QString::fromUtf16(column.heading);
    if (named->hasNames())
        headings << QStringLiteral("Nebenstelle") << QStringLiteral("Name");
    // The row callback refers to order, which therefore must stay unchanged until writeCalls
    // returns.
    if (xlsx) {
        // Straight from the packed store into the workbook, row by row.
        const exporting::CallRows rows{calls, order.size(),
                                       [&](std::size_t n) { return order[n].second; }};
        const QString file = args.value(QStringLiteral("xlsx"));
        if (Status s = exporting::writeCalls(
                file, rows, args.flags.contains(QStringLiteral("force")), {path}, *named);
            !s)
            return c.fail(DatabaseFailure, s.error());
        c.out << QStringLiteral("%1 in %2 geschrieben.")
                     .arg(common::verbindungen(qint64(order.size())), outputName(file))
              << '\n';
    } else if (args.flags.contains(QStringLiteral("csv"))) {
        // Straight from the packed store to the output, a block at a time.
        c.out.flush();
        exporting::CsvWriter csv(*c.out.device(), *named);
        csv.heading();
        // The rows come in date order, scattered over the store: fetching a row and its texts
        // a few lines ahead hides most of the wait for memory.
        constexpr std::size_t kRowsAhead = 16, kTextsAhead = 8;
        // The two distances build on each other: finding a call's text means reading its row, so
        // the row is requested 16 lines ahead and is likely in the cache when its text is
        // requested 8 lines ahead. The bounds checks stop the look-ahead near the end of order.
        for (std::size_t n = 0; n < order.size(); ++n) {
            if (n + kRowsAhead < order.size())
                __builtin_prefetch(&calls.row(order[n + kRowsAhead].second));
            if (n + kTextsAhead < order.size())
                __builtin_prefetch(
                    calls.utf8(calls.row(order[n + kTextsAhead].second), CallStore::UhrzeitText)
                        .data());
            csv.add(calls, calls.row(order[n].second));
        }
        if (Status s = csv.finish(); !s)
            return c.fail(DatabaseFailure, s.error());
    } else {
        // A first pass over the calls finds the widest text of each column, a second one prints.
        // The cells are made twice, which saves holding the texts of the whole table in memory.
        std::vector<qsizetype> width(static_cast<size_t>(columns), 0);
        for (int col = 0; col < columns; ++col) {
            width[size_t(col)] = headings[col].size();
            for (const auto& [key, i] : order)
                width[size_t(col)] = std::max(width[size_t(col)], cellOf(i, col).size());
        }
        const auto rightAligned = [](int col) {
            return col == store::Nst || col == store::Einheiten || col == store::Betrag;
        };
        const auto print = [&](const auto& line) {
            QStringList padded;
            for (int col = 0; col < columns; ++col) {
                const QString& text = line[col];
                padded << (rightAligned(col) ? text.rightJustified(width[size_t(col)])
                                             : text.leftJustified(width[size_t(col)]));
            }
            // Padding after the last column is dropped, so lines do not end in blanks.
            c.out << padded.join(QStringLiteral("  ")).trimmed() << '\n';
        };
        print(headings);
        for (const auto& [key, i] : order)
            print(cells(i));
        c.out << store::totalsText(totals, store::TotalsWording().withoutDuration()) << '\n';
    }
    // Flushed first, so that the calls are out before a message about them. Just one problem is
    // reported, in this order: private marks, incomplete reading, overflowing totals.
    c.out.flush();
    if (!marked)
        return c.fail(NotAllHandled, marked.error());
    // read fails as a whole or succeeds with a list of problems; both mean that calls may be
    // absent from the output above.
    if (!read || !read->empty())
        return c.fail(NotAllHandled,
                      QStringLiteral("Die Datenbank konnte nicht vollständig gelesen werden: %1")
                          .arg(read ? read->message() : read.error()));
    if (totals.overflowed())
        return c.fail(NotAllHandled,
                      QStringLiteral("Die Summe der Einheiten oder Beträge ist zu groß für eine "
                                     "Zahl; statt ihrer steht „Überlauf“."));
    return Success;
}

} // namespace

Command listCommand()
{
    return Command{
        QStringLiteral("list"),
        QStringLiteral("list [--db PFAD] [--from DATUM] [--to DATUM] [--ext 1,3,8] [--shorten N] "
                       "[--csv | --xlsx DATEI [--force]]"),
        QStringLiteral("Listet die gespeicherten Verbindungen nach Datum und Uhrzeit, als Tabelle "
                       "oder mit --csv\n"
                       "als CSV für Tabellenkalkulationen (UTF-8, Semikolon, Dezimalkomma, Datum "
                       "TT.MM.JJJJ),\n"
                       "mit --xlsx als Excel-Datei mit Datums-, Zeit-, Zahl- und Währungszellen "
                       "(--force ersetzt eine\n"
                       "vorhandene Datei).\n"
                       "Mit Namen der Nebenstellen oder einem Telefonbuch in der Datenbank kommen "
                       "die Spalten\n"
                       "Nebenstelle und Name hinzu. --shorten N ersetzt die letzten N Ziffern der "
                       "Rufnummern durch x\n"
                       "(ohne die Option wie im Fensterprogramm eingestellt, 0 = nicht kürzen).\n"
                       "DATUM: T.M oder T.M.J (ohne Jahr gilt das laufende Jahr)."),
        {{QStringLiteral("db"), QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ext"),
          QStringLiteral("xlsx"), QStringLiteral("shorten")},
         {QStringLiteral("csv"), QStringLiteral("force")},
         0,
         0},
        cmdList};
}

} // namespace orvan::cli
