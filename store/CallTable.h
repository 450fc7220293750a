#pragma once

#include "common/Result.h"
#include "store/Engine.h"

#include <QString>
#include <QStringList>

#include <array>

// The call table Gesprächsdaten, its saved queries, and the columns of the call lists.
namespace orvan::store {

inline const QString kCallTable = QStringLiteral("Gesprächsdaten");
// The engine's locale string for new files; SQLite files keep UTF-8 whatever it says.
inline const QString kCreateLocale = QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0");

enum CallColumn { Datum, Uhrzeit, Dauer, Nst, Rufnummer, Einheiten, Betrag, CallColumnCount };

// The seven fields in column order, with their type codes and text sizes.
const std::array<engine::FieldDef, CallColumnCount>& callFields();

// The SQL text of the saved query NSt<extension>, 1 to 8.
QString extensionQuerySql(int extension);

// The call lists' headings and widths in twips, shared by the main list and the review list.
struct ListColumn
{
    const char16_t* heading;
    int widthTwips;
};
inline constexpr std::array<ListColumn, CallColumnCount> kListColumns{{
    {u"Datum", 610},
    {u"Uhrzeit", 390},
    {u"Dauer", 525},
    {u"Tln", 125},
    {u"Rufnummer", 1700},
    {u"Einheiten", 560},
    {u"Betrag", 580},
}};

// Seven texts of one call in column order, as the exchange delivers them.
using CallTexts = std::array<QString, CallColumnCount>;

// The files the engine keeps beside a database while it writes: its journal (and, in the
// write-ahead mode, the log and its index).
QStringList companionFiles(const QString& path);

// Makes a new call database at path: the table and the eight queries, all or nothing. An existing
// file is never touched, nor made where a companion file lies; a half-made file of this call is
// removed again, with its companions.
Status createCallDatabase(const QString& path);

} // namespace orvan::store
