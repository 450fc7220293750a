/*
 * Holds the steps that the commands share: choosing and opening the database, parsing option
 * values, reading and writing files, and reporting a take-over. Helpers that can fail return a
 * Result or Status with a finished message, and print none of it themselves; the command picks the
 * exit code and passes both to Context::fail. Results go to out, warnings and errors to err. A
 * storing command such as the download calls databaseToOpen, then openForWriting, and
 * reportTakeOver at the end.
 */
#include "cli/Command.h"

#include "common/NetworkDrive.h"
#include "common/OutputFile.h"
#include "common/Paths.h"
#include "common/Plural.h"
#include "common/Settings.h"
#include "download/core/Journal.h"
#include "download/core/TakeOver.h"
#include "import/core/LegacyImport.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/Maske.h"
#include "store/Names.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace orvan::cli {

const QString kProgram = QStringLiteral("orvan-vuv-cli");

// Hands the code back so that a command can end with "return c.fail(...)". A further call replaces
// lastFailure, so a state file gets the last message and not the first.
int Context::fail(int code, const QString& message)
{
    lastFailure = message;
    err << kProgram << ": " << message << Qt::endl;
    return code;
}

QString databasePath(const Arguments& args)
{
    // Asks whether --db is present, not whether its value has text: once given, the option wins
    // over the saved path.
    if (args.values.contains(QStringLiteral("db")))
        return args.value(QStringLiteral("db"));
    const QString last = common::Settings::read(common::kLastFileKey);
    return last.isEmpty() ? common::defaultDatabasePath() : last;
}

QString databaseToOpen(Context& c, const Arguments& args)
{
    const QString path = databasePath(args);
    // Said before the caller opens the database, so that the note stands on err even when opening
    // then fails.
    noteNetworkDrive(c, path);
    return path;
}

void noteNetworkDrive(Context& c, const QString& path)
{
    const common::FileSystemType type = common::databaseFileSystem(path);
    if (type.kind == common::FileSystemKind::Local)
        return;
    // A kind that is neither Local nor Network gets the milder "Hinweis". The parts of the warning
    // are joined with spaces to keep it to one line.
    c.err << kProgram << ": "
          << (type.kind == common::FileSystemKind::Network ? QStringLiteral("Warnung: ")
                                                           : QStringLiteral("Hinweis: "))
          << common::networkDriveWarning(path, type).join(u' ') << Qt::endl;
}

Result<QDate> dateOption(const Arguments& args, const QString& name)
{
    const QString text = args.value(name);
    // The current year is passed in for a text without one: "24.12" given in 2025 means
    // 24.12.2025.
    auto date = store::convert::parseGermanDate(
        text, store::convert::YearRule::CurrentYearIfMissing, QDate::currentDate().year());
    if (!date)
        return Error{
            QStringLiteral("Ungültiges Datum \"%1\" bei --%2 (erlaubte Formate: T.M, T.M.J).")
                .arg(text, name)};
    return date;
}

// "3, 1,3" is split into "3", " 1" and "3", trimmed, freed of the second 3 and sorted to 1, 3. An
// empty part, as in "1,,3" or an empty value, is no number and gives the error, so a successful
// result holds at least one extension.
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

// shortenOption checks the option against the store's limit but returns the setting's digits
// unchecked. Both limits must therefore be the same number; changing just one stops the build
// here.
static_assert(common::kMostShortenDigits == store::kMaxShortenDigits);

Result<int> shortenOption(Context& c, const Arguments& args)
{
    if (!args.values.contains(QStringLiteral("shorten"))) {
        // A setting with a problem does not end the command: the warning is printed and the digits
        // that readShortenSetting chose are used.
        const common::ShortenSetting setting = common::readShortenSetting();
        if (!setting.digitsProblem.isEmpty())
            c.err << kProgram << QStringLiteral(": Warnung: ") << setting.digitsProblem
                  << QStringLiteral(" --shorten N gibt die Zahl für einen Aufruf an.") << Qt::endl;
        return setting.digits;
    }
    const QString text = args.value(QStringLiteral("shorten"));
    bool ok = false;
    // toInt clears ok for text that is not wholly a number, so "" and "3x" are refused instead of
    // passing as 0, which is an allowed value.
    const int digits = text.toInt(&ok);
    if (!ok || digits < 0 || digits > store::kMaxShortenDigits)
        return Error{QStringLiteral("Ungültige Zahl \"%1\" bei --shorten (erlaubt: 0 bis %2).")
                         .arg(text)
                         .arg(store::kMaxShortenDigits)};
    return digits;
}

Result<exporting::Naming> naming(Context& c, const Arguments& args, const QString& path)
{
    // Checked before the names are read, so that a wrong --shorten is reported without touching
    // the database.
    auto digits = shortenOption(c, args);
    if (!digits)
        return Error{digits.error()};
    auto names = store::readNames(path);
    if (!names)
        return Error{names.error()};
    return exporting::Naming{std::move(names->extensions), std::move(names->phoneBook), *digits};
}

QString openError(const QString& path, const QString& error)
{
    if (importing::fileKind(path) != importing::FileKind::Jet)
        return error;
    // Replaces the error it was given, which is kept for every other kind of file. Both values go
    // into one arg call, so a "%2" that happens to be in the path is not taken for a placeholder.
    return QStringLiteral("\"%1\" ist eine Datenbank des alten Formats (Jet). \"%2 import %1 "
                          "--db NEU.mdb\" übernimmt ihre Verbindungen in eine neue Datenbank.")
        .arg(path, kProgram);
}

Result<std::unique_ptr<store::Maske>> openForWriting(const QString& path)
{
    // Creation is limited to the default path: for a mistyped --db no new database is made here,
    // and the path goes to load as it stands.
    if (path == common::defaultDatabasePath() && !QFileInfo::exists(path))
        if (Status s = store::createCallDatabase(path); !s)
            return Error{s.error()};
    auto maske = std::make_unique<store::Maske>(path);
    if (Status s = maske->load(); !s)
        return Error{openError(path, s.error())};
    // Loading can succeed on a database that is read-only, so this is asked separately. Otherwise
    // a download would learn of it only after the exchange had handed out its calls.
    if (maske->Data.database()->readOnly())
        return Error{
            QStringLiteral("Die Datenbank \"%1\" kann nicht beschrieben werden (schreibgeschützt).")
                .arg(path)};
    return maske;
}

namespace {

// textsOf looks up a call's texts by its index, which lets one body serve both kinds of call list.
// Calls already stored count as success; only a rejected one makes the result false.
bool reportOutcome(Context& c, const download::TakeOverOutcome& outcome,
                   const std::function<store::CallTexts(int)>& textsOf)
{
    c.out << QStringLiteral("Gespeichert: ") + common::verbindungen(qint64(outcome.stored.size()))
          << '\n';
    if (!outcome.alreadyStored.empty())
        c.out << QStringLiteral("Schon in der Datenbank: ") +
                     common::verbindungen(qint64(outcome.alreadyStored.size()))
              << '\n';
    for (const QString& line : download::tariffLines(outcome))
        c.out << line << '\n';
    for (const download::RejectedCall& rejected : outcome.rejected) {
        const store::CallTexts texts = textsOf(rejected.index);
        c.err << kProgram << ": "
              << QStringLiteral("Nicht gespeichert: Verbindung vom %1 %2 an %3 (%4)")
                     .arg(texts[store::Datum], texts[store::Uhrzeit], rejected.number,
                          rejected.reason)
              << Qt::endl;
    }
    c.out.flush();
    return outcome.rejected.empty();
}

} // namespace

bool reportTakeOver(Context& c, const download::TakeOverOutcome& outcome,
                    const std::vector<download::JournalCall>& calls)
{
    // The index is not range-checked, so calls must be the very list, in the same order, that the
    // take-over was given.
    return reportOutcome(c, outcome, [&](int i) { return calls[size_t(i)].texts; });
}

bool reportTakeOver(Context& c, const download::TakeOverOutcome& outcome,
                    const download::JournalScan& calls)
{
    return reportOutcome(c, outcome, [&](int i) { return calls.call(size_t(i)).texts; });
}

QString outputName(const QString& file)
{
    const QString target = common::linkTarget(file);
    return target.isEmpty() ? QStringLiteral("\"%1\"").arg(file)
                            : QStringLiteral("\"%1\" (Verknüpfung auf \"%2\")").arg(file, target);
}

Result<QByteArray> readInputFile(const QString& file)
{
    // An empty file gives empty bytes and no error. As readAll returns nothing but bytes, a
    // failure shows only in isOpen and error, which are both asked below.
    QFile in(file);
    QByteArray bytes;
    if (in.open(QIODevice::ReadOnly))
        bytes = in.readAll();
    // A read that breaks off part way is refused too: a shortened file would pass for a whole one.
    if (!in.isOpen() || in.error() != QFile::NoError)
        return Error{QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden (%2).")
                         .arg(file, in.errorString())};
    return bytes;
}

Status writeExport(Context& c, const QString& file, const QByteArray& bytes, const QString& what)
{
    if (file == u"-") {
        // The bytes go straight to the device, past the stream's text encoding. Text still
        // buffered in the stream must go out first or it would land behind them. out must be built
        // on a device, as device() is null for a stream on a string.
        c.out.flush();
        if (c.out.device()->write(bytes) != bytes.size())
            return Error{QStringLiteral("%1 konnte nicht vollständig geschrieben werden: %2")
                             .arg(what, c.out.device()->errorString())};
        return {};
    }
    common::OutputFile out(file);
    if (Status s = out.open(); !s)
        return s;
    out.device().write(bytes);
    return out.commit();
}

Status checkOutputOption(const Arguments& args, const QString& file, const QString& database)
{
    // Runs with or without --force, so the option cannot lift the ban on the database in use. It
    // also comes first, so that a file refused here does not get the hint that --force would
    // replace it.
    if (Status s = common::checkOutputTarget(file, common::Overwrite::Replace, {database}); !s)
        return s;
    if (!args.flags.contains(QStringLiteral("force")))
        if (Status s = common::checkOutputTarget(file, common::Overwrite::Refuse); !s)
            return Error{s.error() + QStringLiteral(" --force ersetzt sie.")};
    return {};
}

} // namespace orvan::cli
