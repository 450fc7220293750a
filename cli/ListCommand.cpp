#include "cli/Command.h"

#include "common/OutputFile.h"
#include "export/core/CallExport.h"

#include "store/CallListModel.h"
#include "store/Convert.h"
#include "store/Maske.h"

#include <algorithm>
#include <array>
#include <optional>

namespace orvan::cli {

namespace {

int clockSeconds(const QString& text)
{
    const QStringList parts = text.split(u':');
    int total = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok)
            return -1;
        total = total * 60 + v;
    }
    return parts.size() == 2 ? total * 60 : total;
}

int cmdList(Context& c, const Arguments& args)
{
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

    const QString path = databasePath(args);
    const bool xlsx = args.has(QStringLiteral("xlsx"));
    if (xlsx && args.flags.contains(QStringLiteral("csv")))
        return c.fail(BadArguments, QStringLiteral("--csv und --xlsx schließen sich aus."));
    if (xlsx && !args.flags.contains(QStringLiteral("force")))
        if (Status s = app::checkOutputTarget(args.value(QStringLiteral("xlsx")),
                                              app::Overwrite::Refuse, {path});
            !s)
            return c.fail(BadArguments, s.error() + QStringLiteral(" --force ersetzt sie."));
    store::Maske maske(path);
    maske.Data.ReadOnly = true;
    if (Status s = maske.load(); !s)
        return c.fail(DatabaseFailure, openError(path, s.error()));
    store::CallListModel calls;
    const Status read = calls.load(maske);

    struct Line
    {
        int row;
        QDate date;
        int seconds;
        std::array<QString, store::CallColumnCount> cells;
        std::int64_t units;
        convert::Amount amount;
    };
    std::vector<Line> lines;
    for (int row = 0; row < calls.rowCount(); ++row) {
        const auto date = calls.date(row);
        if ((from || to) && !date)
            continue;
        if ((from && *date < *from) || (to && *date > *to))
            continue;
        const auto nst = calls.extension(row);
        if (!extensions.isEmpty() && (!nst || !extensions.contains(*nst)))
            continue;
        Line line;
        line.row = row;
        line.date = date.value_or(QDate());
        for (int col = 0; col < store::CallColumnCount; ++col)
            line.cells[size_t(col)] = calls.text(row, col);
        line.cells[store::Datum] = convert::formatLongDate(line.date);
        line.seconds = clockSeconds(line.cells[store::Uhrzeit]);
        line.units = calls.units(row).value_or(0);
        line.amount = calls.amount(row).value_or(0);
        lines.push_back(std::move(line));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (a.date != b.date)
            return a.date < b.date;
        return a.seconds < b.seconds;
    });

    const QStringList headings{QStringLiteral("Datum"),     QStringLiteral("Uhrzeit"),
                               QStringLiteral("Dauer"),     QStringLiteral("Nst"),
                               QStringLiteral("Rufnummer"), QStringLiteral("Einheiten"),
                               QStringLiteral("Betrag")};
    std::vector<store::CallRecord> chosen;
    if (xlsx || args.flags.contains(QStringLiteral("csv"))) {
        const std::vector<store::CallRecord> all = exporting::shownCalls(calls);
        chosen.reserve(lines.size());
        for (const Line& line : lines)
            chosen.push_back(all[size_t(line.row)]);
    }
    if (xlsx) {
        const QString file = args.value(QStringLiteral("xlsx"));
        if (Status s = exporting::writeCalls(file, chosen,
                                             args.flags.contains(QStringLiteral("force")), {path});
            !s)
            return c.fail(DatabaseFailure, s.error());
        c.out
            << QStringLiteral("%1 Verbindungen in \"%2\" geschrieben.").arg(chosen.size()).arg(file)
            << '\n';
    } else if (args.flags.contains(QStringLiteral("csv"))) {
        c.out << QString::fromUtf8(exporting::csv(chosen));
    } else {
        std::array<qsizetype, store::CallColumnCount> width{};
        for (int col = 0; col < store::CallColumnCount; ++col) {
            width[size_t(col)] = headings[col].size();
            for (const Line& line : lines)
                width[size_t(col)] = std::max(width[size_t(col)], line.cells[size_t(col)].size());
        }
        const auto rightAligned = [](int col) {
            return col == store::Nst || col == store::Einheiten || col == store::Betrag;
        };
        const auto print = [&](const auto& cells) {
            QStringList padded;
            for (int col = 0; col < store::CallColumnCount; ++col) {
                const QString& cell = cells[col];
                padded << (rightAligned(col) ? cell.rightJustified(width[size_t(col)])
                                             : cell.leftJustified(width[size_t(col)]));
            }
            c.out << padded.join(QStringLiteral("  ")).trimmed() << '\n';
        };
        print(headings);
        std::int64_t units = 0;
        convert::Amount amount = 0;
        for (const Line& line : lines) {
            print(line.cells);
            units += line.units;
            amount += line.amount;
        }
        c.out << QStringLiteral("%1 Verbindungen, %2 Einheiten, Betrag %3")
                     .arg(lines.size())
                     .arg(units)
                     .arg(convert::formatAmount(amount))
              << '\n';
    }
    c.out.flush();
    if (!read)
        return c.fail(NotAllHandled,
                      QStringLiteral("Die Datenbank konnte nicht vollständig gelesen werden: %1")
                          .arg(read.error()));
    return Success;
}

} // namespace

Command listCommand()
{
    return Command{
        QStringLiteral("list"),
        QStringLiteral("list [--db PFAD] [--from DATUM] [--to DATUM] [--ext 1,3,8] [--csv | --xlsx "
                       "DATEI [--force]]"),
        QStringLiteral("Listet die gespeicherten Verbindungen nach Datum und Uhrzeit, als Tabelle "
                       "oder mit --csv\n"
                       "als CSV für Tabellenkalkulationen (UTF-8, Semikolon, Dezimalkomma, Datum "
                       "TT.MM.JJJJ),\n"
                       "mit --xlsx als Excel-Datei mit Datums-, Zeit-, Zahl- und Währungszellen "
                       "(--force ersetzt eine\n"
                       "vorhandene Datei).\n"
                       "DATUM: T.M oder T.M.J (ohne Jahr gilt das laufende Jahr)."),
        {{QStringLiteral("db"), QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ext"),
          QStringLiteral("xlsx")},
         {QStringLiteral("csv"), QStringLiteral("force")},
         0,
         0},
        cmdList};
}

} // namespace orvan::cli
