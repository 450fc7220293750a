#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Every table of a call database, defined once: an SQLite file and a server database are made
// from the same list, and an opened server database is checked against it.
namespace orvan::store::schema {

enum class ColumnType {
    Text,     // TEXT / text
    Integer,  // INTEGER / bigint
    BigInt,   // BIGINT / bigint
    SmallInt, // SMALLINT / smallint, the call table's 16-bit fields
    Date,     // DATETIME (ISO text) / date
    Currency, // CURRENCY (ten-thousandths) / bigint of ten-thousandths
    VarChar,  // VARCHAR(size) / varchar(size)
};

struct Column
{
    QString name;
    ColumnType type = ColumnType::Text;
    bool notNull = false;
    int size = 0; // VarChar only
};

// When an SQLite file gets the table: at once, or on its first write (files written before it
// existed, and files opened for reading only, simply lack it). A server database has every
// table from the start, so that a role that may only insert never needs to create one.
enum class Made { WithDatabase, OnFirstWrite };

struct Table
{
    QString name;
    std::vector<Column> columns;
    QStringList primaryKey;
    Made made = Made::OnFirstWrite;
    // SQLite keeps the rows in key order, without a row number.
    bool keyOrdered = false;
    // The call table: on the server it gets a row number column of its own, since a server
    // table has no row order.
    bool callTable = false;
    // Further constraints only the server states (an SQLite file has one writer at a time).
    QStringList serverConstraints;
};

// The call table first, then the tables beside it.
const std::vector<Table>& tables();
const Table* table(const QString& name);

// The server's row number column of the call table: table order for reading, as SQLite's rowid.
inline const QString kRowNumberColumn = QStringLiteral("Nr");

// The statements that make a table, as SQLite files have always held them.
QString sqliteCreate(const Table& table);
// The same for the server: names quoted, the values' exact types, the extra constraints.
QString postgresCreate(const Table& table);
// The eight extension views NSt1 … NSt8: name and, for the server, its SELECT.
QString extensionViewName(int extension);
QString postgresExtensionViewSql(int extension);
// The server's column type for a column ("smallint", "varchar(20)").
QString postgresType(const Column& column);

} // namespace orvan::store::schema
