#include "cli/Cli.h"

#include "cli/Arguments.h"
#include "common/InstanceGuard.h"
#include "common/Paths.h"
#include "common/PortLock.h"
#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/core/DownloadRun.h"
#include "download/core/Journal.h"
#include "download/core/NewCallsModel.h"
#include "download/core/TakeOver.h"
#include "reports/core/ReportDocument.h"
#include "reports/core/Selection.h"
#include "store/CallListModel.h"
#include "store/Convert.h"
#include "store/Maske.h"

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
    auto date = convert::parseGermanDate(text, convert::YearRule::CurrentYearIfMissing,
                                         QDate::currentDate().year());
    if (!date)
        return Error{
            QStringLiteral("Ungültiges Datum \"%1\" bei --%2 (erlaubte Formate: T.M, T.M.J).")
                .arg(text, name)};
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
            return Error{QStringLiteral("Ungültige Nebenstelle \"%1\" bei --ext (erlaubt: 1 bis 8, "
                                        "durch Kommas getrennt).")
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
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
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

    const QStringList headings{QStringLiteral("Datum"),     QStringLiteral("Uhrzeit"),
                               QStringLiteral("Dauer"),     QStringLiteral("Nst"),
                               QStringLiteral("Rufnummer"), QStringLiteral("Einheiten"),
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

// Opens the database for writing; the built-in default one is made when missing, as the
// windowed program does.
Result<std::unique_ptr<store::Maske>> openForWriting(const QString& path)
{
    if (path == app::defaultDatabasePath() && !QFileInfo::exists(path))
        if (Status s = store::createCallDatabase(path); !s)
            return Error{s.error()};
    auto maske = std::make_unique<store::Maske>(path);
    if (Status s = maske->load(); !s)
        return Error{s.error()};
    if (maske->Data.connection().isReadOnly())
        return Error{
            QStringLiteral("Die Datenbank \"%1\" kann nicht beschrieben werden (schreibgeschützt).")
                .arg(path)};
    return maske;
}

// Prints what a take-over did; returns whether every call is in the database now.
bool reportTakeOver(Context& c, const review::TakeOverOutcome& outcome,
                    const std::vector<review::JournalCall>& calls)
{
    c.out << QStringLiteral("Gespeichert: %1 Verbindungen").arg(outcome.stored.size()) << '\n';
    if (!outcome.alreadyStored.empty())
        c.out << QStringLiteral("Schon in der Datenbank: %1 Verbindungen")
                     .arg(outcome.alreadyStored.size())
              << '\n';
    for (const review::RejectedCall& rejected : outcome.rejected) {
        const auto& texts = calls[size_t(rejected.index)].texts;
        c.err << kProgram << ": "
              << QStringLiteral("Nicht gespeichert: Verbindung vom %1 %2 an %3 (%4)")
                     .arg(texts[store::Datum], texts[store::Uhrzeit], texts[store::Rufnummer],
                          rejected.reason)
              << Qt::endl;
    }
    c.out.flush();
    return outcome.rejected.empty();
}

int cmdDownload(Context& c, const Arguments& args)
{
    int port = app::Settings::read(app::kComPortKey, QStringLiteral("2")) == u"1" ? 1 : 2;
    if (args.has(QStringLiteral("port"))) {
        const QString text = args.value(QStringLiteral("port"));
        if (text != u"1" && text != u"2")
            return c.fail(
                BadArguments,
                QStringLiteral("Ungültiger Port \"%1\" bei --port (erlaubt: 1 oder 2).").arg(text));
        port = text.toInt();
    }
    // One download at a time, and none while the windowed program runs.
    app::PortLock lock;
    if (!lock.acquire())
        return c.fail(SerialFailure, QStringLiteral("Es läuft schon ein Download von der Anlage."));
    if (app::windowedProgramRuns())
        return c.fail(
            SerialFailure,
            QStringLiteral(
                "Das Programm Orvan 308 VUV läuft; bitte dort laden oder es zuerst beenden."));

    // Refuse before the exchange hands out (and deletes) its calls when they could not be kept.
    const QString path = databasePath(args);
    auto maske = openForWriting(path);
    if (!maske)
        return c.fail(DatabaseFailure, maske.error());
    auto journal = review::DownloadJournal::create();
    if (!journal)
        return c.fail(DatabaseFailure,
                      QStringLiteral("Das Download-Journal kann nicht angelegt werden: %1")
                          .arg(journal.error()));

    download::Com com;
    com.CommPort = port;
    if (args.has(QStringLiteral("device")))
        com.Device = args.value(QStringLiteral("device"));
    com.setJournal(journal->get());
    download::NewCallsModel lines;
    const QString failure = download::runDownload(com, lines);
    const QString journalPath = (*journal)->path();
    journal->reset();

    auto calls = review::readJournal(journalPath);
    if (!calls)
        return c.fail(DatabaseFailure, calls.error());
    c.out << QStringLiteral("Gelesen: %1 Verbindungen von %2")
                 .arg(calls->size())
                 .arg(com.deviceName())
          << '\n';
    c.out.flush();
    if (calls->empty() && !failure.isEmpty())
        return c.fail(SerialFailure,
                      QString(failure).replace(u'\r', u' ').replace(u'\n', u' ').simplified());

    auto outcome = review::takeOverJournal(**maske, journalPath);
    if (!outcome)
        return c.fail(DatabaseFailure,
                      QStringLiteral("%1 Die Verbindungen bleiben im Journal \"%2\".")
                          .arg(outcome.error(), journalPath));
    const bool complete = reportTakeOver(c, *outcome, *calls);
    if (!failure.isEmpty())
        return c.fail(SerialFailure,
                      QString(failure).replace(u'\r', u' ').replace(u'\n', u' ').simplified());
    if (!com.journalError().isEmpty())
        return c.fail(NotAllHandled,
                      QStringLiteral("Das Journal konnte nicht vollständig geschrieben werden: %1")
                          .arg(com.journalError()));
    if (!complete)
        return c.fail(
            NotAllHandled,
            QStringLiteral("%1 Verbindungen nicht gespeichert; sie bleiben im Journal \"%2\".")
                .arg(outcome->rejected.size())
                .arg(journalPath));
    return Success;
}

int cmdJournal(Context& c, const Arguments& args)
{
    const QString action = args.positionals.value(0);
    if (action == u"list") {
        if (args.positionals.size() != 1 || args.has(QStringLiteral("db")))
            return c.fail(BadArguments,
                          QStringLiteral("journal list nimmt keine weiteren Argumente."));
        auto journals = review::listJournals();
        if (!journals)
            return c.fail(DatabaseFailure, journals.error());
        for (const review::JournalInfo& info : *journals)
            c.out << QStringLiteral("%1  %2  %3 Bytes  %4")
                         .arg(info.finished ? QStringLiteral("abgeschlossen")
                                            : QStringLiteral("offen        "))
                         .arg(info.id)
                         .arg(info.bytes, 8)
                         .arg(info.path)
                  << '\n';
        return Success;
    }
    if (action == u"import") {
        if (args.positionals.size() != 2)
            return c.fail(BadArguments,
                          QStringLiteral("journal import braucht genau eine Journaldatei."));
        const QString file = args.positionals[1];
        if (!QFileInfo(file).isFile())
            return c.fail(BadArguments,
                          QStringLiteral("Die Journaldatei \"%1\" gibt es nicht.").arg(file));
        auto calls = review::readJournal(file);
        if (!calls)
            return c.fail(DatabaseFailure, calls.error());
        auto maske = openForWriting(databasePath(args));
        if (!maske)
            return c.fail(DatabaseFailure, maske.error());
        auto outcome = review::takeOverJournal(**maske, file);
        if (!outcome)
            return c.fail(DatabaseFailure, outcome.error());
        c.out << QStringLiteral("Im Journal: %1 Verbindungen").arg(calls->size()) << '\n';
        if (!reportTakeOver(c, *outcome, *calls))
            return c.fail(
                NotAllHandled,
                QStringLiteral("%1 Verbindungen nicht gespeichert.").arg(outcome->rejected.size()));
        return Success;
    }
    return c.fail(BadArguments, QStringLiteral("journal braucht \"list\" oder \"import DATEI\"."));
}

int cmdReport(Context& c, const Arguments& args)
{
    const QString kindText = args.positionals.value(0);
    if (kindText != u"overview" && kindText != u"extensions")
        return c.fail(BadArguments,
                      QStringLiteral("Unbekannter Bericht \"%1\" (erlaubt: overview, extensions).")
                          .arg(kindText));
    const auto kind = kindText == u"overview" ? reports::ReportKind::Overview
                                              : reports::ReportKind::ExtensionList;
    for (const char* required : {"from", "to", "pdf"})
        if (!args.has(QLatin1String(required)))
            return c.fail(BadArguments,
                          QStringLiteral("Es fehlt die Option --%1.").arg(QLatin1String(required)));
    auto from = dateOption(args, QStringLiteral("from"));
    if (!from)
        return c.fail(BadArguments, from.error());
    auto to = dateOption(args, QStringLiteral("to"));
    if (!to)
        return c.fail(BadArguments, to.error());
    QList<int> extensions{1, 2, 3, 4, 5, 6, 7, 8};
    if (args.has(QStringLiteral("ext"))) {
        if (kind == reports::ReportKind::Overview)
            return c.fail(
                BadArguments,
                QStringLiteral(
                    "Die Übersicht umfasst alle Nebenstellen; --ext gilt nur für extensions."));
        auto e = extensionOption(args);
        if (!e)
            return c.fail(BadArguments, e.error());
        extensions = *e;
    }

    const QString path = databasePath(args);
    {
        store::DataControl probe;
        probe.DatabaseName = path;
        probe.RecordSource = store::kCallTable;
        probe.ReadOnly = true;
        if (Status s = probe.Refresh(); !s)
            return c.fail(DatabaseFailure, s.error());
    }
    reports::ReportJob job;
    job.definitionPath = reports::definitionPath(kind, app::programFolder());
    job.databasePath = path;
    job.selectionFormula = reports::selectionFormula(
        kind, convert::formatLongDate(*from), convert::formatLongDate(*to),
        kind == reports::ReportKind::ExtensionList ? extensions : QList<int>{});
    job.printDate = QDate::currentDate();
    auto document = reports::ReportDocument::build(job);
    if (!document)
        return c.fail(
            NotAllHandled,
            QStringLiteral("Der Bericht kann nicht erstellt werden: %1").arg(document.error()));
    const QString pdf = args.value(QStringLiteral("pdf"));
    if (Status s = (*document)->writePdf(pdf); !s)
        return c.fail(NotAllHandled,
                      QStringLiteral("Die PDF-Datei \"%1\" kann nicht geschrieben werden: %2")
                          .arg(pdf, s.error()));
    const reports::Totals& totals = (*document)->grandTotals();
    c.out << QStringLiteral(
                 "Bericht \"%1\" geschrieben: %2 Seiten, %3 Verbindungen, %4 Einheiten, Betrag %5")
                 .arg(pdf)
                 .arg((*document)->pageCount())
                 .arg(totals.count)
                 .arg(totals.units)
                 .arg(convert::formatAmount(totals.amount))
          << '\n';
    return Success;
}

QList<Command> commands()
{
    return {
        {QStringLiteral("create"),
         QStringLiteral("create PFAD"),
         QStringLiteral(
             "Legt eine neue, leere Datenbank an. Eine vorhandene Datei wird nie überschrieben."),
         {{}, {}, 1, 1},
         cmdCreate},
        {QStringLiteral("list"),
         QStringLiteral("list [--db PFAD] [--from DATUM] [--to DATUM] [--ext 1,3,8] [--csv]"),
         QStringLiteral("Listet die gespeicherten Verbindungen nach Datum und Uhrzeit, als Tabelle "
                        "oder mit --csv\n"
                        "als CSV für Tabellenkalkulationen (UTF-8, Semikolon, Dezimalkomma, Datum "
                        "TT.MM.JJJJ).\n"
                        "DATUM: T.M oder T.M.J (ohne Jahr gilt das laufende Jahr)."),
         {{QStringLiteral("db"), QStringLiteral("from"), QStringLiteral("to"),
           QStringLiteral("ext")},
          {QStringLiteral("csv")},
          0,
          0},
         cmdList},
        {QStringLiteral("download"),
         QStringLiteral("download [--db PFAD] [--port 1|2] [--device GERÄT]"),
         QStringLiteral("Holt die Verbindungen aus der Anlage (mit den Zeiten des "
                        "Fensterprogramms) und übernimmt\n"
                        "alle in die Datenbank. Jedes empfangene Zeichen steht vorher im "
                        "Download-Journal; was nicht\n"
                        "gespeichert werden kann, bleibt dort als offen. Ohne --port gilt die "
                        "Einstellung \"Com Port\",\n"
                        "ohne --device die Einstellung \"Com1 Device\" bzw. \"Com2 Device\"."),
         {{QStringLiteral("db"), QStringLiteral("port"), QStringLiteral("device")}, {}, 0, 0},
         cmdDownload},
        {QStringLiteral("journal"),
         QStringLiteral("journal list | journal import DATEI [--db PFAD]"),
         QStringLiteral("list zeigt die Download-Journale mit ihrem Zustand; import übernimmt die "
                        "Verbindungen eines\n"
                        "Journals (eines offenen oder eines archivierten in eine andere "
                        "Datenbank). Ein zweiter Import\n"
                        "desselben Journals speichert nichts doppelt."),
         {{QStringLiteral("db")}, {}, 1, 2},
         cmdJournal},
        {QStringLiteral("report"),
         QStringLiteral("report overview|extensions [--db PFAD] --from DATUM --to DATUM [--ext "
                        "1,3,8] --pdf DATEI"),
         QStringLiteral("Schreibt die Übersicht aller Nebenstellen (overview) oder die Liste der "
                        "Verbindungen der\n"
                        "gewählten Nebenstellen (extensions, ohne --ext alle acht) für den "
                        "Zeitraum als PDF, mit den\n"
                        "Berichtsdateien des Fensterprogramms. DATUM: T.M oder T.M.J; beide "
                        "Grenzen zählen mit."),
         {{QStringLiteral("db"), QStringLiteral("from"), QStringLiteral("to"),
           QStringLiteral("ext"), QStringLiteral("pdf")},
          {},
          1,
          1},
         cmdReport},
    };
}

QString overallHelp(const QList<Command>& list)
{
    QString text = QStringLiteral("Aufruf: %1 BEFEHL [OPTIONEN]\n\n"
                                  "Kommandozeilenprogramm zu Orvan 308 VUV: Download von der "
                                  "Anlage, Listen, Berichte.\n\n"
                                  "Befehle:\n")
                       .arg(kProgram);
    for (const Command& command : list)
        text += QStringLiteral("  %1\n").arg(command.usage);
    text += QStringLiteral(
                "\n\"%1 BEFEHL --help\" beschreibt einen Befehl.\n\n"
                "Rückgabewerte: 0 Erfolg, 1 nicht alle Verbindungen oder Zeilen verarbeitet,\n"
                "2 ungültige Argumente, 3 Datenbank nicht zu öffnen oder zu schreiben,\n"
                "4 Problem mit der seriellen Schnittstelle.\n")
                .arg(kProgram);
    return text;
}

} // namespace

int run(const QStringList& args, QTextStream& out, QTextStream& err)
{
    Context c{out, err};
    const QList<Command> list = commands();
    if (args.isEmpty())
        return c.fail(
            BadArguments,
            QStringLiteral("Es fehlt der Befehl; \"%1 --help\" zeigt die Befehle.").arg(kProgram));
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
            out << QStringLiteral("Aufruf: %1 %2\n\n%3\n")
                       .arg(kProgram, command.usage, command.help);
            return Success;
        }
        return command.run(c, *parsed);
    }
    return c.fail(BadArguments,
                  QStringLiteral("Unbekannter Befehl \"%1\"; \"%2 --help\" zeigt die Befehle.")
                      .arg(args.first(), kProgram));
}

} // namespace orvan::cli
