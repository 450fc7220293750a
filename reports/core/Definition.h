#pragma once

#include "common/Result.h"
#include "store/CallTable.h"

#include <QString>

#include <optional>
#include <vector>

// A report definition file: readable UTF-8 text, one setting per line as "Key: value".
// Blank lines and lines starting with "#" are skipped; keys are matched exactly.
//
//   Tabelle: Gesprächsdaten        the table read from data file 0 (required, the only one)
//   Titel: <text>                  the heading on every page (required)
//   Kopf: <left> | <right>         a page header line under the title (any number)
//   Fuß: <left> | <right>          a page footer line (any number)
//   Gruppe: <field>                group by an integer or date field (optional)
//   Gruppenwerte: <from>-<to>      groups shown even without rows (integer group field)
//   Gruppenkopf: <text>            a line before each group's rows
//   Fortsetzung: <text>            the group's line on each page it continues on
//   Neue Seite je Gruppe: ja | nein   each group after the first starts a page (default nein)
//   Gruppenfuß: <text>             each group's total line; its text labels the line
//   Gesamt: <text>                 the grand total line; its text labels the line
//   Einzelzeilen: ja | nein        whether each row is listed (default ja)
//   Sortierung: <field>, <field>   order of the rows inside a group
//   Leer: <text>                   shown when no row is selected and there is no group
//   Datumsform: lang | kurz        dates as dd.mm.yyyy (default) or dd.mm.yy
//   Spalte: <heading> | <field or -> | <width in mm> | links | rechts | <total>
//       total: keine, Anzahl (number of rows), Verbindungen (the same with the word) or Summe
//       (sum of Dauer, Einheiten or Betrag); field Name: the phone book's name of the number
//
// Texts may hold the fields {Titel}, {Zeitraum}, {Datenbank}, {Seite}, {Seiten},
// {Druckdatum}, {Währung}, fields the caller gives and, in group lines, {Gruppe} and {Name} (the
// extension's name when grouped by Nst; a line without one closes up). A total line's
// label fills the leading columns that have no total of their own.
namespace orvan::reports {

struct ColumnDef
{
    QString heading;
    std::optional<store::CallColumn> field;
    // The field "Name": the phone book's name of the dialled number (field is Rufnummer). Such
    // a column is left out, its width given to the one before, when there is no phone book.
    bool phoneBookName = false;
    int widthTwips = 0;
    bool alignRight = false;
    // Count: the number of calls; Calls: the same as "1 Verbindung", "2 Verbindungen".
    enum class Total { None, Count, Calls, Sum } total = Total::None;
};

struct HeaderLine
{
    QString left;
    QString right;
};

struct ReportDefinition
{
    QString table;
    QString title;
    std::vector<HeaderLine> header;
    std::vector<HeaderLine> footer;
    std::optional<store::CallColumn> group;
    std::optional<std::pair<int, int>> groupValues;
    std::optional<QString> groupHeader;
    std::optional<QString> continuedHeader; // the group heading on a continuation page
    bool pagePerGroup = false;
    std::optional<QString> groupFooter;
    std::optional<QString> grandTotal;
    bool details = true;
    std::vector<store::CallColumn> sort;
    QString emptyText;
    std::vector<ColumnDef> columns;
    bool shortDates = false; // dd.mm.yy instead of dd.mm.yyyy

    // Reads the text of a definition; fileName goes into error messages, which give the line.
    static Result<ReportDefinition> parse(const QByteArray& text, const QString& fileName);
    static Result<ReportDefinition> load(const QString& path);
};

// The column of the call table with this name.
std::optional<store::CallColumn> callColumn(const QString& name);

} // namespace orvan::reports
