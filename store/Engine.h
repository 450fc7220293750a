#pragma once

#include "common/Result.h"
#include "store/Sqlite.h"

#include <QString>

#include <vector>

// The file-database engine as the program uses it: creating a database file, defining a
// table with typed fields, saved queries, closing.
namespace orvan::store::engine {

// The engine's field type codes.
enum class FieldType : int {
    Integer16 = 3,
    Currency = 5,
    DateTime = 8,
    Text = 10,
};

struct FieldDef
{
    QString Name;
    FieldType Type = FieldType::Text;
    int Size = 0; // maximum length in characters, text fields only
};

struct TableDef
{
    QString Name;
    std::vector<FieldDef> Fields;
    // Append order is column order.
    void Append(FieldDef field) { Fields.push_back(std::move(field)); }
};

// The declared column type in the file for a field, and the field read back from it.
QString declaredType(const FieldDef& field);
FieldDef fieldFromDeclaredType(const QString& name, const QString& declared);

// Names of tables, fields and queries go into schema statements, which take no bound
// values: only plain names are accepted, and they are always quoted.
bool isPlainName(const QString& name);
QString quoteName(const QString& name);

class Database
{
public:
    // Creates a new, empty database file readable and writable by the user alone.
    // Never overwrites: an existing file (or any failure) gives an error.
    static Result<Database> CreateDatabase(const QString& path, const QString& locale = {});

    // TableDefs.Append: creates the table in the file.
    Status AppendTableDef(const TableDef& table);
    Status CreateQueryDef(const QString& name, const QString& sqlText);
    void Close();

    const QString& path() const { return m_path; }
    sql::Connection& connection() { return m_connection; }

private:
    Database(QString path, sql::Connection connection)
        : m_path(std::move(path)), m_connection(std::move(connection))
    {
    }
    QString m_path;
    sql::Connection m_connection;
};

// The fields of a table as declared in an open file, in column order; empty if there is no
// such table.
Result<std::vector<FieldDef>> tableFields(const sql::Connection& db, const QString& table);

} // namespace orvan::store::engine
