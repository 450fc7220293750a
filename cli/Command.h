#pragma once

#include "cli/Arguments.h"
#include "cli/Cli.h"
#include "common/Result.h"
#include "export/core/CallExport.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTextStream>

#include <functional>
#include <memory>
#include <vector>

namespace orvan::store {
class DataControl;
class Maske;
} // namespace orvan::store
namespace orvan::formats {
struct Definition;
}
namespace orvan::download {
struct JournalCall;
struct JournalScan;
struct TakeOverOutcome;
struct RetentionRun;
} // namespace orvan::download

namespace orvan::cli {

extern const QString kProgram;

// Where a command writes: results to out, each error as one line to err.
struct Context
{
    QTextStream& out;
    QTextStream& err;
    // The message of the last fail, for a state file that records it.
    QString lastFailure{};

    int fail(int code, const QString& message);
};

// One command: its name, usage line, help text, what it accepts and what it does.
struct Command
{
    QString name;
    QString usage;
    QString help;
    CommandSyntax syntax;
    std::function<int(Context&, const Arguments&)> run;
};

Command createCommand();
Command listCommand();
Command downloadCommand();
Command journalCommand();
Command reportCommand();
Command importCommand();
Command phonebookCommand();
Command formatsCommand();
Command readCommand();
Command extensionsCommand();
Command copyCommand();
Command collectCommand();
Command statusCommand();
Command protectedCommand();
Command tariffsCommand();
Command logCommand();
Command retentionCommand();

// --db, else the windowed program's last database, else the built-in default database.
QString databasePath(const Arguments& args);
// The same for a command about to open or make that database: noteNetworkDrive.
QString databaseToOpen(Context& c, const Arguments& args);
// One line on stderr when the database at path lies on a network drive; the command goes on as
// it would, with the same output and exit code.
void noteNetworkDrive(Context& c, const QString& path);
// The date of option --name: T.M or T.M.J.
Result<QDate> dateOption(const Arguments& args, const QString& name);
// "1,3,8": extensions 1 to 8, ascending, each once.
Result<QList<int>> extensionOption(const Arguments& args);
// --shorten N: how many last digits of dialled numbers become "x", 0 to 20; without it the
// windowed program's setting "Zielnummern kürzen", whose unreadable value hides every digit
// and is named in one warning on err.
Result<int> shortenOption(Context& c, const Arguments& args);
// The names the database at path holds (an older database has none) and the shortening.
Result<exporting::Naming> naming(Context& c, const Arguments& args, const QString& path);
// The message for a database that did not open; for an old Jet file, how to take it over.
QString openError(const QString& path, const QString& error);
// Opens the database for writing; the built-in default one is made when missing, as the
// windowed program does.
Result<std::unique_ptr<store::Maske>> openForWriting(const QString& path);
// Whether an output file given on the command line may be written: never over a database, a
// journal or the database in use; an existing other file only with --force (the error says so).
Status checkOutputOption(const Arguments& args, const QString& file, const QString& database);
// An output file as messages name it: "FILE", and through a link "FILE" (Verknüpfung auf
// "TARGET"), so that the file replaced is named.
QString outputName(const QString& file);
// Writes an exported CSV file whole, or with "-" to standard output and nothing else there, so
// that it can be piped on; what stands for the content in the message of a failed write.
Status writeExport(Context& c, const QString& file, const QByteArray& bytes, const QString& what);
// The bytes of a file given on the command line; the error names the file and why not.
Result<QByteArray> readInputFile(const QString& file);
// An import file read whole and checked by parse; the error names the file and says why it
// cannot be read or what parse found wrong in it (then nothing of it is taken over).
template <typename T>
Result<T> readImport(const QString& file, Result<T> (*parse)(const QByteArray&))
{
    Result<QByteArray> bytes = readInputFile(file);
    if (!bytes)
        return Error{bytes.error()};
    Result<T> read = parse(*bytes);
    if (!read)
        return Error{QStringLiteral("\"%1\" wurde nicht übernommen: %2").arg(file, read.error())};
    return read;
}
// Prints what a take-over did; returns whether every call is in the database now.
bool reportTakeOver(Context& c, const download::TakeOverOutcome& outcome,
                    const std::vector<download::JournalCall>& calls);
// Reads a file's bytes with a format definition and takes its records over, counted under
// source; journalPath is the journal that holds the bytes already, or empty for a new one.
// Exit codes as journal import; the file names the input in messages.
int takeOverRecords(Context& c, const formats::Definition& def, const QByteArray& bytes,
                    const QString& file, const QString& database, const QString& source,
                    const QString& journalPath);
// Applies the database's retention period (planned: what a plan of it found) and says what it
// deleted; a failure is said on err and gives false.
bool applyRetention(Context& c, store::DataControl& data,
                    const download::RetentionRun* planned = nullptr);
// The journal folder of the files of a format and source: the format's name, or
// "format@source" for a source of another name.
QString journalFolderName(const QString& format, const QString& source);
// The same for the calls of a journal read once.
bool reportTakeOver(Context& c, const download::TakeOverOutcome& outcome,
                    const download::JournalScan& calls);

} // namespace orvan::cli
