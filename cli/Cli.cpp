#include "Cli.h"

#include "Arguments.h"
#include "CallListModel.h"
#include "Convert.h"
#include "Maske.h"
#include "Paths.h"
#include "Settings.h"

#include <QDate>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace orvan::cli {

namespace {

const QString kProgram = QStringLiteral("orvan-vuv-cli");

struct Context
{
    QTextStream& out;
    QTextStream& err;

    int fail(int code, const QString& message)
    {
        err << kProgram << ": " << message << Qt::endl;
        return code;
    }
};

struct Command
{
    QString name;
    QString usage;
    QString help;
    CommandSyntax syntax;
    std::function<int(Context&, const Arguments&)> run;
};

// --db, else the windowed program's last database, else the built-in default database.
QString databasePath(const Arguments& args)
{
    if (args.values.contains(QStringLiteral("db")))
        return args.value(QStringLiteral("db"));
    const QString last = app::Settings::read(app::kLastFileKey);
    return last.isEmpty() ? app::defaultDatabasePath() : last;
}

Result<QDate> dateOption(const Arguments& args, const QString& name)
{
    const QString text = args.value(name);
    auto date = convert::parseGermanDate(text, convert::YearRule::CurrentYearIfMissing, QDate::currentDate().year());
    if (!date)
        return Error{QStringLiteral("Ungültiges Datum \"%1\" bei --%2 (erlaubte Formate: T.M, T.M.J).").arg(text, name)};
    return date;
}

// "1,3,8": extensions 1 to 8, ascending, each once.
Result<QList<int>> extensionOption(const Arguments& args)
{
    QList<int> extensions;
    const QString text = args.value(QStringLiteral("ext"));
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 8)
            return Error{QStringLiteral("Ungültige Nebenstelle \"%1\" bei --ext (erlaubt: 1 bis 8, durch Kommas getrennt).")
                             .arg(part.trimmed())};
        if (!extensions.contains(n))
            extensions << n;
    }
    std::sort(extensions.begin(), extensions.end());
    return extensions;
}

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

QString csvField(const QString& text)
{
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

int cmdCreate(Context& c, const Arguments& args)
{
    const QString path = args.positionals.value(0);
    if (Status s = store::createCallDatabase(path); !s)
        return c.fail(DatabaseFailure, s.error());
    c.out << QStringLiteral("Datenbank \"%1\" angelegt.").arg(path) << Qt::endl;
    return Success;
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
    store::Maske maske(path);
    maske.Data.ReadOnly = true;
    if (Status s = maske.load(); !s)
        return c.fail(DatabaseFailure, s.error());
    store::CallListModel calls;
    const Status read = calls.load(maske);

    struct Line
    {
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

    const QStringList headings{QStringLiteral("Datum"), QStringLiteral("Uhrzeit"), QStringLiteral("Dauer"),
                               QStringLiteral("Nst"), QStringLiteral("Rufnummer"), QStringLiteral("Einheiten"),
                               QStringLiteral("Betrag")};
    if (args.flags.contains(QStringLiteral("csv"))) {
        c.out << headings.join(u';') << "\r\n";
        for (const Line& line : lines) {
            QStringList fields;
            for (const QString& cell : line.cells)
                fields << csvField(cell);
            c.out << fields.join(u';') << "\r\n";
        }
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
                padded << (rightAligned(col) ? cell.rightJustified(width[size_t(col)]) : cell.leftJustified(width[size_t(col)]));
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
        return c.fail(NotAllHandled, QStringLiteral("Die Datenbank konnte nicht vollständig gelesen werden: %1").arg(read.error()));
    return Success;
}

QList<Command> commands()
{
    return {
        {QStringLiteral("create"), QStringLiteral("create PFAD"),
         QStringLiteral("Legt eine neue, leere Datenbank an. Eine vorhandene Datei wird nie überschrieben."),
         {{}, {}, 1, 1}, cmdCreate},
        {QStringLiteral("list"), QStringLiteral("list [--db PFAD] [--from DATUM] [--to DATUM] [--ext 1,3,8] [--csv]"),
         QStringLiteral("Listet die gespeicherten Verbindungen nach Datum und Uhrzeit, als Tabelle oder mit --csv\n"
                        "als CSV für Tabellenkalkulationen (UTF-8, Semikolon, Dezimalkomma, Datum TT.MM.JJJJ).\n"
                        "DATUM: T.M oder T.M.J (ohne Jahr gilt das laufende Jahr)."),
         {{QStringLiteral("db"), QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ext")},
          {QStringLiteral("csv")}, 0, 0},
         cmdList},
    };
}

QString overallHelp(const QList<Command>& list)
{
    QString text = QStringLiteral("Aufruf: %1 BEFEHL [OPTIONEN]\n\n"
                                  "Kommandozeilenprogramm zu Orvan 308 VUV: Download von der Anlage, Listen, Berichte.\n\n"
                                  "Befehle:\n").arg(kProgram);
    for (const Command& command : list)
        text += QStringLiteral("  %1\n").arg(command.usage);
    text += QStringLiteral("\n\"%1 BEFEHL --help\" beschreibt einen Befehl.\n\n"
                           "Rückgabewerte: 0 Erfolg, 1 nicht alle Verbindungen oder Zeilen verarbeitet,\n"
                           "2 ungültige Argumente, 3 Datenbank nicht zu öffnen oder zu schreiben,\n"
                           "4 Problem mit der seriellen Schnittstelle.\n").arg(kProgram);
    return text;
}

} // namespace

int run(const QStringList& args, QTextStream& out, QTextStream& err)
{
    Context c{out, err};
    const QList<Command> list = commands();
    if (args.isEmpty())
        return c.fail(BadArguments, QStringLiteral("Es fehlt der Befehl; \"%1 --help\" zeigt die Befehle.").arg(kProgram));
    if (args.first() == u"--help" || args.first() == u"-h" || args.first() == u"help") {
        out << overallHelp(list);
        return Success;
    }
    for (const Command& command : list) {
        if (command.name != args.first())
            continue;
        auto parsed = parseArguments(args.mid(1), command.syntax);
        if (!parsed)
            return c.fail(BadArguments, QStringLiteral("%1: %2").arg(command.name, parsed.error()));
        if (parsed->flags.contains(QStringLiteral("help"))) {
            out << QStringLiteral("Aufruf: %1 %2\n\n%3\n").arg(kProgram, command.usage, command.help);
            return Success;
        }
        return command.run(c, *parsed);
    }
    return c.fail(BadArguments, QStringLiteral("Unbekannter Befehl \"%1\"; \"%2 --help\" zeigt die Befehle.").arg(args.first(), kProgram));
}

} // namespace orvan::cli
