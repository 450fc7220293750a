#pragma once

#include "common/Result.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// Reading database files of the old file-database engine (Jet 3 and Jet 4) through libmdb.
// Values come out typed and exact, as the engine stored them; nothing is written.
namespace orvan::importing {

// The engine's column type codes that the reader understands.
enum class JetType : int {
    Boolean = 0x01,
    Byte = 0x02,
    Integer16 = 0x03,
    Integer32 = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Text = 0x0a,
    Memo = 0x0c,
};

struct JetColumn
{
    QString name;
    int type = 0; // a JetType code, or another code the reader keeps as unsupported
    int size = 0;
};

struct JetValue
{
    enum class Kind { Null, Integer, Currency, DateTime, Text, Unsupported, Unreadable };
    Kind kind = Kind::Null;
    std::int64_t integer = 0; // Integer; Currency in ten-thousandths
    double days = 0;          // DateTime: days since 30.12.1899, the time as the fraction
    QString text;             // Text

    bool isNull() const { return kind == Kind::Null; }
};

// The engine's date-time as a date and a time to the second. The integer part counts days
// from 30.12.1899 (negative before it); the fraction is the time of day, also for negative days.
// Nothing for a value outside the engine's range (years 100 to 9999) or not a number.
bool jetDateTime(double days, QDate& date, int& secondsOfDay);

class JetTable;

class JetFile
{
public:
    // Opens a Jet 3 or Jet 4 file for reading. Refuses what is no such file, a newer format,
    // and an encrypted or password-protected file, each with a message saying so.
    static Result<JetFile> open(const QString& path);

    JetFile(JetFile&&) noexcept;
    JetFile& operator=(JetFile&&) noexcept;
    ~JetFile();

    int version() const { return m_version; } // 3 or 4
    const QString& path() const { return m_path; }
    // The user tables, in catalog order.
    QStringList tableNames() const;
    // A table by name (case-insensitive, as the engine compares names).
    Result<JetTable> table(const QString& name);

    struct Handle;

private:
    JetFile() = default;
    std::unique_ptr<Handle> m_handle;
    QString m_path;
    int m_version = 0;
    QStringList m_tables;
};

// The rows of one table, read forward. Valid while its file is open.
class JetTable
{
public:
    JetTable(JetTable&&) noexcept;
    JetTable& operator=(JetTable&&) noexcept;
    ~JetTable();

    const QString& name() const { return m_name; }
    const std::vector<JetColumn>& columns() const { return m_columns; }
    int columnIndex(const QString& name) const; // case-insensitive; -1 when missing
    // The number of rows the table definition gives.
    qint64 declaredRowCount() const { return m_declaredRows; }
    // The rows a first reading of the whole table gave, before this one was opened (fewer than
    // declared when pages are lost); -1 when there was no such reading.
    qint64 readableRowCount() const { return m_readableRows; }

    // Starts again at the first row.
    void rewind();
    // Reads the next row into values (one per column); false after the last row.
    bool next(std::vector<JetValue>& values);

    struct Table;

private:
    friend class JetFile;
    JetTable() = default;
    std::unique_ptr<Table> m_table;
    QString m_name;
    std::vector<JetColumn> m_columns;
    qint64 m_declaredRows = 0;
    qint64 m_readableRows = -1;
};

} // namespace orvan::importing
