/*
 * Writes the overview, the extension list, the statistics or the statement of private calls for a
 * period, and prints the totals. cmdReport() is the entry point: it hands private calls over
 * before any other option is checked, and statistics once the dates and the shortening are known,
 * then builds the two remaining kinds itself. Every path checks the options and output targets
 * before it reads calls. A file that was written can still end in NotAllHandled, because the exit
 * code also tells of overflowed totals and, except for private calls, of unreadable rows.
 */
#include "cli/Command.h"

#include "common/Paths.h"
#include "common/Plural.h"
#include "export/core/PrivateStatementExport.h"
#include "reports/core/PrivateStatement.h"
#include "reports/core/ReportDocument.h"
#include "reports/core/Selection.h"
#include "reports/core/Statistics.h"
#include "store/Convert.h"
#include "store/DataControl.h"
#include "store/Totals.h"

namespace orvan::cli {

namespace {

// The statistics of the period as one PDF page; its totals are the overview's.
int cmdStatistics(Context& c, const Arguments& args, const QDate& from, const QDate& to,
                  int shorten)
{
    if (args.has(QStringLiteral("page-per-extension")))
        return c.fail(BadArguments,
                      QStringLiteral("Die Statistik umfasst alle Nebenstellen; "
                                     "--page-per-extension gilt nur für extensions."));
    // --ext names the one extension whose dialled numbers the statistics list.
    int numbersExtension = 0;
    // The 0 set above stays in place without --ext and is passed on as "no extension chosen".
    if (args.has(QStringLiteral("ext"))) {
        auto extensions = extensionOption(args);
        if (!extensions)
            return c.fail(BadArguments, extensions.error());
        // "--ext 1,3" is refused, "--ext 3" gives 3. An empty list is refused too, which front()
        // below relies on.
        if (extensions->size() != 1)
            return c.fail(BadArguments, QStringLiteral("Die Statistik listet die Rufnummern "
                                                       "einer Nebenstelle; --ext nennt genau "
                                                       "eine."));
        numbersExtension = extensions->front();
    }
    const QString path = databaseToOpen(c, args);
    const QString pdf = args.value(QStringLiteral("pdf"));
    // Comes before the reading, so that a refused target costs no pass over the calls. The
    // database path goes along because the target is checked against it as well.
    if (Status s = checkOutputOption(args, pdf, path); !s)
        return c.fail(BadArguments, s.error());
    auto statistics =
        reports::readStatistics(path, from, to, shorten, QDate::currentDate(), numbersExtension);
    if (!statistics)
        return c.fail(DatabaseFailure, openError(path, statistics.error()));
    // From here on the exit codes differ: trouble with the database is DatabaseFailure, trouble
    // with the output file NotAllHandled.
    if (Status s = reports::writeStatisticsPdf(*statistics, pdf); !s)
        return c.fail(NotAllHandled, s.error());
    c.out << QStringLiteral("Statistik %1 geschrieben: ").arg(outputName(pdf))
          << store::totalsText(statistics->totals, store::TotalsWording().withoutDuration())
          << '\n';
    // The PDF is already written and its totals are printed. The failure only tells the caller
    // that rows are missing from both.
    if (statistics->unreadable > 0)
        return c.fail(
            NotAllHandled,
            common::plural(statistics->unreadable,
                           QStringLiteral("%1 nicht lesbare Zeile fehlt in der Statistik."),
                           QStringLiteral("%1 nicht lesbare Zeilen fehlen in der Statistik."))
                .arg(statistics->unreadable));
    // An overflow is passed on as the exit code alone; no further message is printed here.
    return statistics->totals.overflowed() ? NotAllHandled : Success;
}

// The statement of private calls per extension, as PDF, CSV or xlsx (any of them).
int cmdPrivate(Context& c, const Arguments& args)
{
    // All kinds of report share one list of accepted options, so those without meaning for this
    // kind have to be turned away here instead of being silently ignored.
    if (args.has(QStringLiteral("ext")) || args.has(QStringLiteral("page-per-extension")) ||
        args.has(QStringLiteral("shorten")))
        return c.fail(BadArguments, QStringLiteral("Die Abrechnung der Privatgespräche umfasst "
                                                   "alle Nebenstellen und zeigt keine "
                                                   "Rufnummern; --ext, --page-per-extension und "
                                                   "--shorten gelten hier nicht."));
    // Stops at the first gap: with neither date given, only --from is named.
    for (const char* required : {"from", "to"})
        if (!args.has(QLatin1String(required)))
            return c.fail(BadArguments,
                          QStringLiteral("Es fehlt die Option --%1.").arg(QLatin1String(required)));
    // The order matters: index 0 is the PDF, 1 the CSV and 2 the xlsx file in the code below. An
    // empty entry means that this output is not wanted.
    const QStringList outputs{args.value(QStringLiteral("pdf")), args.value(QStringLiteral("csv")),
                              args.value(QStringLiteral("xlsx"))};
    if (std::all_of(outputs.begin(), outputs.end(), [](const QString& o) { return o.isEmpty(); }))
        return c.fail(BadArguments,
                      QStringLiteral("Es fehlt die Option --pdf, --csv oder --xlsx."));
    auto from = dateOption(args, QStringLiteral("from"));
    if (!from)
        return c.fail(BadArguments, from.error());
    auto to = dateOption(args, QStringLiteral("to"));
    if (!to)
        return c.fail(BadArguments, to.error());
    const QString path = databaseToOpen(c, args);
    // All targets are checked before the first is written, so that a refused CSV path does not
    // leave a fresh PDF behind.
    for (const QString& file : outputs)
        if (!file.isEmpty())
            if (Status s = checkOutputOption(args, file, path); !s)
                return c.fail(BadArguments, s.error());
    // The current date is passed in with the job, next to the period, so one value holds for the
    // whole statement.
    reports::PrivateStatementJob job{reports::privateStatementDefinition(common::resourceFolder()),
                                     path, *from, *to, QDate::currentDate()};
    job.fields.insert(QStringLiteral("Währung"), reports::currencySetting());
    auto statement = reports::buildPrivateStatement(job);
    if (!statement)
        return c.fail(DatabaseFailure, openError(path, statement.error()));
    // One statement feeds every output: the PDF comes from its document, the tables from its
    // lines. They are written in turn, and if a later one fails, the earlier ones stay.
    if (!outputs[0].isEmpty())
        if (Status s = statement->document->writePdf(outputs[0]); !s)
            return c.fail(NotAllHandled, s.error());
    // --force and the database path are handed on once more, so the writer can apply its own check
    // when it creates the file.
    for (const QString& file : {outputs[1], outputs[2]})
        if (!file.isEmpty())
            if (Status s = exporting::writePrivateStatement(
                    file, statement->lines, args.has(QStringLiteral("force")), {path});
                !s)
                return c.fail(NotAllHandled, s.error());
    c.out << QStringLiteral("Privatgespräche %1: ").arg(statement->period)
          << store::totalsText(statement->totals,
                               store::TotalsWording().counting(QStringLiteral("Privatgespräch"),
                                                               QStringLiteral("Privatgespräche")))
          << '\n';
    // An extension without a name would leave a trailing blank: "3 " is trimmed to "3". The outer
    // QString() makes sure trimmed() has a real string to work on, even where the concatenation
    // yields a builder object.
    for (const store::PrivateStatementLine& line : statement->lines)
        c.out << QStringLiteral("  Nebenstelle %1: ")
                     .arg(QString(QString::number(line.extension) + u' ' + line.name).trimmed())
              << store::totalsText(line.totals, store::TotalsWording().counting(
                                                    QStringLiteral("Privatgespräch"),
                                                    QStringLiteral("Privatgespräche")))
              << '\n';
    return statement->totals.overflowed() ? NotAllHandled : Success;
}

// Handler for all kinds. The order of its checks counts: private leaves first, as it alone takes
// --csv and --xlsx and can do without --pdf.
int cmdReport(Context& c, const Arguments& args)
{
    const QString kindText = args.positionals.value(0);
    if (kindText == u"private")
        return cmdPrivate(c, args);
    if (args.has(QStringLiteral("csv")) || args.has(QStringLiteral("xlsx")))
        return c.fail(BadArguments, QStringLiteral("--csv und --xlsx gelten nur für private."));
    if (kindText != u"overview" && kindText != u"extensions" && kindText != u"statistics")
        return c.fail(BadArguments, QStringLiteral("Unbekannter Bericht \"%1\" (erlaubt: overview, "
                                                   "extensions, statistics, private).")
                                        .arg(kindText));
    // "statistics" falls into ExtensionList here as well, which has no effect because that kind
    // returns before kind is first used.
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
    // Branches off after the dates, which it shares with the other kinds, but before --ext is
    // read: for statistics the option names a single extension and cmdStatistics() reads it
    // itself.
    if (kindText == u"statistics") {
        auto digits = shortenOption(c, args);
        if (!digits)
            return c.fail(BadArguments, digits.error());
        return cmdStatistics(c, args, *from, *to, *digits);
    }
    // The default covers all eight extensions; --ext replaces the list as a whole, so "--ext 1,3"
    // leaves {1, 3}.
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
    if (kind == reports::ReportKind::Overview && args.has(QStringLiteral("page-per-extension")))
        return c.fail(BadArguments,
                      QStringLiteral("--page-per-extension gilt nur für extensions."));

    // Yields the number of trailing digits to mask; the context goes along with the arguments
    // because a missing option does not simply mean 0 but falls back to the stored setting.
    auto shorten = shortenOption(c, args);
    if (!shorten)
        return c.fail(BadArguments, shorten.error());

    const QString path = databaseToOpen(c, args);
    const QString pdf = args.value(QStringLiteral("pdf"));
    if (Status s = checkOutputOption(args, pdf, path); !s)
        return c.fail(BadArguments, s.error());
    {
        // A trial read that separates the causes of failure: a database that cannot be read ends
        // here as DatabaseFailure with the text of openError(), whereas any failure of build()
        // below ends as NotAllHandled. ReadOnly has to be set before Refresh(). The block destroys
        // the probe before the report is built.
        store::DataControl probe;
        probe.DatabaseName = path;
        probe.RecordSource = store::kCallTable;
        probe.ReadOnly = true;
        if (Status s = probe.Refresh(); !s)
            return c.fail(DatabaseFailure, openError(path, s.error()));
    }
    reports::ReportJob job;
    job.definitionPath = reports::definitionPath(kind, common::resourceFolder());
    job.databasePath = path;
    // The overview gets an empty list because it covers every extension. For the extension list
    // the numbers chosen above go into the formula, {1, 3} or the full eight.
    job.selectionFormula = reports::selectionFormula(
        kind, store::convert::formatLongDate(*from), store::convert::formatLongDate(*to),
        kind == reports::ReportKind::ExtensionList ? extensions : QList<int>{});
    job.printDate = QDate::currentDate();
    job.shortenDigits = *shorten;
    job.pagePerGroup = args.has(QStringLiteral("page-per-extension"));
    job.fields.insert(QStringLiteral("Währung"), reports::currencySetting());
    auto document = reports::ReportDocument::build(job);
    if (!document)
        return c.fail(
            NotAllHandled,
            QStringLiteral("Der Bericht kann nicht erstellt werden: %1").arg(document.error()));
    // Once this succeeds the file is in place; the remaining returns change only the messages and
    // the exit code.
    if (Status s = (*document)->writePdf(pdf); !s)
        return c.fail(NotAllHandled, s.error());
    // Page count and totals are taken from the finished document, so they describe what the PDF
    // shows.
    c.out << QStringLiteral("Bericht %1 geschrieben: %2, ")
                 .arg(outputName(pdf),
                      common::counted((*document)->pageCount(), QStringLiteral("Seite"),
                                      QStringLiteral("Seiten")))
          << store::totalsText((*document)->grandTotals(), store::TotalsWording().withoutDuration())
          << '\n';
    // What the report notes below its totals, the command line says as well.
    for (const QString& note : (*document)->notes())
        c.err << QStringLiteral("Hinweis: ") << note << '\n';
    // A reference into the document, valid only while document lives.
    const reports::ReportLayout& layout = (*document)->layout();
    // Tested before the overflow because it has a text to show. Only the first unreadable row is
    // quoted, however many there are.
    if (layout.unreadableRows() > 0)
        return c.fail(
            NotAllHandled,
            QStringLiteral("Die erste nicht lesbare Zeile: %1").arg(layout.firstUnreadable()));
    // Sets the exit code without a message of its own; the document's notes have been printed by
    // then.
    if (layout.overflowed())
        return NotAllHandled;
    return Success;
}

} // namespace

// One option set serves all four kinds, so the parser lets through combinations such as --csv with
// overview; the handlers refuse them. The first braces hold options with a value, the second plain
// flags, and the two numbers demand exactly one positional, the kind.
Command reportCommand()
{
    return Command{
        QStringLiteral("report"),
        QStringLiteral(
            "report overview|extensions|statistics [--db PFAD] --from DATUM --to DATUM [--ext "
            "1,3,8] [--page-per-extension] [--shorten N] --pdf DATEI [--force]\n"
            "       report private [--db PFAD] --from DATUM --to DATUM [--pdf DATEI] [--csv DATEI] "
            "[--xlsx DATEI] [--force]"),
        QStringLiteral(
            "Schreibt die Übersicht aller Nebenstellen (overview), die Liste der "
            "Verbindungen der\n"
            "gewählten Nebenstellen (extensions, ohne --ext alle acht) oder die "
            "Statistik (statistics:\n"
            "Betrag je Nebenstelle und Monat als Balken, die 10 höchsten Beträge, Kosten\n"
            "nach Art der Verbindung und Uhrzeit, mit --ext N die Rufnummern einer "
            "Nebenstelle)\n"
            "für den Zeitraum als PDF, mit den "
            "Berichtsdateien des Fensterprogramms.\n"
            "DATUM: T.M oder T.M.J; beide "
            "Grenzen zählen mit.\n"
            "--page-per-extension beginnt jede Nebenstelle auf einer neuen Seite.\n"
            "Die PDF-Datei entsteht vollständig oder gar nicht; eine vorhandene Datei "
            "ersetzt nur --force,\n"
            "eine Datenbank oder ein Download-Journal nie. --shorten N ersetzt die "
            "letzten N Ziffern der\n"
            "Rufnummern durch x (ohne die Option wie im Fensterprogramm eingestellt).\n"
            "private schreibt die Abrechnung der Privatgespräche je Nebenstelle "
            "(Nebenstelle, Name,\n"
            "Verbindungen, Dauer, Betrag) für die Lohnabrechnung: als PDF, CSV oder "
            "Excel-Datei, ohne Rufnummern."),
        {{QStringLiteral("db"), QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ext"),
          QStringLiteral("pdf"), QStringLiteral("shorten"), QStringLiteral("csv"),
          QStringLiteral("xlsx")},
         {QStringLiteral("force"), QStringLiteral("page-per-extension")},
         1,
         1},
        cmdReport};
}

} // namespace orvan::cli
