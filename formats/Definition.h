#pragma once

#include "common/Result.h"
#include "store/CallTable.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A record format definition: readable UTF-8 text, one setting per line as "Schlüssel: Wert",
// blank lines and lines starting with "#" skipped, a "#" after a blank starting a comment.
//
//   Name: <name>                    what --format calls it (required)
//   Beschreibung: <text>            one line for the list of formats
//   Rahmen: fest | getrennt | anrufmonitor
//                                   fixed columns, delimited fields, or the call monitor's
//                                   events, whose layout the event reader knows (required;
//                                   anrufmonitor takes no Feld, Nur wenn or Wiedererkennung)
//   Zeilenlänge: <n>                fest: the length of a record in bytes (required there)
//   Zeilenende: ja | nein           fest: records end with a line end (default), or the stream
//                                   is cut into pieces of the line length
//   Trennzeichen: ; | , | Tab       getrennt: between fields (required there)
//   Anführungszeichen: " | keins    getrennt: quotes a field (default ")
//   Kopfzeile: ja | nein            getrennt: the first line names the columns
//   Spalten: a, b, c?               getrennt without a header: the columns' names in order;
//                                   a trailing "?" marks a column a record may lack
//   Überschrift: <heading> = <name> a header that names column <name> differently
//   Überspringen: <prefix>          lines starting with it are no records (any number)
//   Zeichensatz: utf-8 | windows-1252 | erkennen
//                                   erkennen: a byte order mark, else valid UTF-8, else 1252
//   Nur wenn: <column> = a, b       the record is a charged call only when the column holds one
//             <column> ≠ a, b       of the values (or none of them, or matches the expression
//             <column> ~ <regex>    as a whole, or does not); several lines must all hold.
//             <column> !~ <regex>   Records that fail are skipped and counted.
//   Privat: <column> = a, b         the call is private when the column holds one of the values
//           (≠, ~, !~ as above)     (an exchange's flag for a private call); several lines must
//                                   all hold
//   Feld: <target> | <source> | <form>
//       target: Datum, Uhrzeit, Dauer, Nst, Rufnummer, Einheiten, Betrag, or "Datum, Uhrzeit"
//       source: a column's name (getrennt) or positions "a-b" / "a" from 1 (fest); several
//               sources joined by "+" are read one after the other
//       form:   see kForms in Definition.cpp; "Text" takes the value unchanged
//   Wiedererkennung: Zeile | Spalte <name>
//       how a record is known again: by its bytes, or by a unique column (by its bytes when a
//       record lacks the column or leaves it empty)
//
// A definition is read completely before any record is: a fault is refused with the file, the
// line and the reason, and nothing is read with a definition that has one.
namespace orvan::formats {

enum class Framing { Fixed, Delimited, CallEvents };
enum class Encoding { Utf8, Windows1252, Detect };

// How a source text becomes one of the call's texts.
enum class Form {
    Text,              // unchanged
    TextTrimFront,     // leading blanks removed
    TextTrimmed,       // blanks removed on both sides
    DateDots2,         // dd.mm.yy
    DateDots4,         // dd.mm.yyyy
    DateSlashMdy,      // mm/dd/yy
    DateIso,           // yyyy-mm-dd
    DateAnySeparator,  // dd?mm?yy, the separators not read
    TimeHm,            // HH:MM
    TimeHms,           // HH:MM:SS, the seconds not kept
    TimeAmPm,          // hh:mmAM / hh:mmPM
    DurationHms,       // hh:mm:ss
    DurationHmMinutes, // h:mm in whole minutes
    DurationSeconds,   // whole seconds
    DurationHmApos,    // hh:mm'ss
    Extension,         // the exchange's name or number for the extension, blanks around removed
    Number,            // a whole number, leading blanks removed
    AmountComma,       // decimal comma, optional currency suffix
    AmountPoint,       // decimal point, optional currency suffix
    AmountEuroCent,    // two sources: whole part and hundredths, joined by a comma
};

// Where a value comes from: columns by name, or byte positions (from 1) of a fixed record.
struct SourcePart
{
    QString column;
    int from = 0; // fest: first position, from 1
    int length = 0;
};

struct FieldRule
{
    int line = 0;                           // in the definition file
    std::vector<store::CallColumn> targets; // one, or Datum and Uhrzeit
    std::vector<SourcePart> sources;
    Form dateForm = Form::Text; // for "Datum, Uhrzeit": the date part
    Form form = Form::Text;     // the form, or the time part of "Datum, Uhrzeit"
};

struct Condition
{
    enum class Op { OneOf, NoneOf, Matches, NotMatches } op = Op::OneOf;
    SourcePart source;
    QStringList values;
    QRegularExpression pattern;
    QString text;              // as written, for messages
    bool marksPrivate = false; // a "Privat" line rather than a "Nur wenn" one
};

struct ColumnName
{
    QString name;
    bool optional = false;
};

struct Definition
{
    QString name;
    QString description;
    QString file; // where it was read from
    Framing framing = Framing::Delimited;
    int lineLength = 0;
    bool lineEnds = true;
    QChar separator;
    std::optional<QChar> quote = QChar(u'"');
    bool header = false;
    std::vector<ColumnName> columns;                   // without a header
    std::vector<std::pair<QString, QString>> headings; // heading -> column name
    QStringList skipPrefixes;
    Encoding encoding = Encoding::Utf8;
    std::vector<Condition> conditions;
    std::vector<Condition> privateConditions; // all hold: the call is private
    std::vector<FieldRule> fields;
    QString uniqueColumn; // empty: known by the record's bytes

    // Reads the text of a definition; fileName goes into error messages, which give the line.
    static Result<Definition> parse(const QByteArray& text, const QString& fileName);
    static Result<Definition> load(const QString& path);
};

// The folder of the built-in definitions (share/orvan-vuv/formats, or "formats" beside the
// programs in the build tree) and that of the user's own ("formats" in the data folder).
QString builtInFolder();
QString userFolder();

struct FoundDefinition
{
    QString name;
    QString file;
    bool builtIn = false;
    QString description;
    QString fault; // a definition that does not read: why (name is then the file's base name)
};

// Every definition in the two folders, built-in first, each sorted by name. A user's
// definition of a built-in name stands beside it; find() takes the user's.
std::vector<FoundDefinition> listDefinitions(const QString& builtIn = builtInFolder(),
                                             const QString& user = userFolder());
// The definition called name: the user's, else the built-in one.
Result<Definition> findDefinition(const QString& name, const QString& builtIn = builtInFolder(),
                                  const QString& user = userFolder());

} // namespace orvan::formats
