/*
 * Creates SQLite database files with tables and views, and reads the columns of a table back as
 * typed fields. CreateDatabase first makes an empty file exclusively and then lets SQLite open it;
 * AppendTableDef and CreateQueryDef work on that connection until Close. Field types live in the
 * file only as declared type names, so declaredType and fieldFromDeclaredType have to agree with
 * each other. Names are put into the SQL text, which is why they pass isPlainName and quoteName
 * first.
 */
#include "store/Engine.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvan::store::engine {

// SQLite enforces neither these types nor the length in VARCHAR; the names mainly carry the field
// type for reading back. A new name here needs its counterpart in fieldFromDeclaredType.
QString declaredType(const FieldDef& field)
{
    switch (field.Type) {
    case FieldType::Integer16:
        return QStringLiteral("SMALLINT");
    case FieldType::Currency:
        return QStringLiteral("CURRENCY");
    case FieldType::DateTime:
        return QStringLiteral("DATETIME");
    case FieldType::Text:
        // A text field without a length is declared with 255 and therefore comes back with Size
        // 255, not 0.
        return QStringLiteral("VARCHAR(%1)").arg(field.Size > 0 ? field.Size : 255);
    }
    return QStringLiteral("TEXT");
}

// Upper and lower case and outer blanks do not matter. Types not listed, such as INTEGER, become
// Text with Size 0, so foreign tables can be read too.
FieldDef fieldFromDeclaredType(const QString& name, const QString& declared)
{
    const QString type = declared.trimmed().toUpper();
    FieldDef field{name, FieldType::Text, 0};
    if (type == u"SMALLINT")
        field.Type = FieldType::Integer16;
    else if (type == u"CURRENCY")
        field.Type = FieldType::Currency;
    else if (type == u"DATETIME" || type == u"DATE")
        field.Type = FieldType::DateTime;
    else {
        // Takes the length from a single number in brackets: VARCHAR(20) gives 20, while
        // DECIMAL(10,2) does not match and leaves Size 0.
        static const QRegularExpression sized(QStringLiteral(R"(^\w+\s*\(\s*(\d+)\s*\)$)"));
        const auto match = sized.match(type);
        if (match.hasMatch())
            field.Size = match.captured(1).toInt();
    }
    return field;
}

// Letters of any script count, so umlauts are allowed. A leading digit is accepted as well, which
// works because names are quoted.
bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_'))
            return false;
    return true;
}

// Doubles inner quotes, so a"b becomes "a""b" and the name cannot end early. This also covers
// names read from other programs' tables, which need not be plain.
QString quoteName(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

namespace {

// Makes the empty file with O_EXCL, so that an existing one is never touched, and with
// owner-only permissions: call records are personal data.
Status createEmptyFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
#ifdef Q_OS_WIN
    const int fd = _open(native.constData(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0600);
#else
    const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // errno is saved at once, since later calls may change it.
        const int err = errno;
        if (err == EEXIST)
            return Error{QStringLiteral("Die Datei \"%1\" gibt es schon.").arg(path)};
        return Error{QStringLiteral("Die Datei \"%1\" kann nicht angelegt werden (%2).")
                         .arg(path, QString::fromLocal8Bit(std::strerror(err)))};
    }
#ifdef Q_OS_WIN
    // Only the file itself was needed: SQLite opens it by path and takes a file of zero length as
    // an empty database.
    _close(fd);
#else
    ::close(fd);
#endif
    return {};
}

} // namespace

Result<Database> Database::CreateDatabase(const QString& path, const QString& /*locale*/)
{
    if (path.isEmpty())
        return Error{QStringLiteral("Kein Dateiname angegeben.")};
    if (Status s = createEmptyFile(path); !s)
        return Error{s.error()};
    auto connection = sql::Connection::open(path, sql::OpenMode::ReadWrite);
    if (!connection) {
        // The file may be removed because this call has just created it; an existing one would
        // have ended the function above.
        QFile::remove(path);
        return Error{connection.error()};
    }
    // The absolute path keeps path() correct if the working directory changes later.
    return Database(QFileInfo(path).absoluteFilePath(), std::move(connection).value());
}

// Checks all names while it builds the text and runs it last, so an invalid field leaves the file
// unchanged. Two fields give, for example, CREATE TABLE "T" ("A" SMALLINT, "B" VARCHAR(20)).
Status Database::AppendTableDef(const TableDef& table)
{
    if (!isPlainName(table.Name) || table.Fields.empty())
        return Error{QStringLiteral("Ungültige Tabellendefinition \"%1\".").arg(table.Name)};
    QString sqlText = QStringLiteral("CREATE TABLE ") + quoteName(table.Name) + u" (";
    for (size_t i = 0; i < table.Fields.size(); ++i) {
        const FieldDef& field = table.Fields[i];
        if (!isPlainName(field.Name))
            return Error{QStringLiteral("Ungültiger Feldname \"%1\".").arg(field.Name)};
        if (i > 0)
            sqlText += QStringLiteral(", ");
        sqlText += quoteName(field.Name) + u' ' + declaredType(field);
    }
    sqlText += u')';
    return m_connection.exec(sqlText.toUtf8().constData());
}

// Only the name is checked and quoted; sqlText goes in unchanged and must be a single SELECT.
// SQLite reports syntax errors here, but a table missing from the SELECT shows only when the view
// is read.
Status Database::CreateQueryDef(const QString& name, const QString& sqlText)
{
    if (!isPlainName(name))
        return Error{QStringLiteral("Ungültiger Abfragename \"%1\".").arg(name)};
    // The query's SQL text is the program's own constant; the view keeps it as written.
    const QString statement =
        QStringLiteral("CREATE VIEW ") + quoteName(name) + QStringLiteral(" AS ") + sqlText;
    auto prepared = sql::Statement::prepare(m_connection, statement.toUtf8().toStdString());
    if (!prepared)
        return Error{prepared.error()};
    if (prepared->step() == sql::Statement::Step::Error)
        return Error{prepared->error()};
    return {};
}

void Database::Close()
{
    m_connection.close();
}

Result<std::vector<FieldDef>> tableFields(const sql::Connection& db, const QString& table)
{
    auto stmt = sql::Statement::prepare(db, "SELECT name, type FROM pragma_table_info(?1)");
    if (!stmt)
        return Error{stmt.error()};
    stmt->bindText(1, table);
    std::vector<FieldDef> fields;
    for (;;) {
        const auto step = stmt->step();
        if (step == sql::Statement::Step::Done)
            break;
        if (step == sql::Statement::Step::Error)
            return Error{stmt->error()};
        fields.push_back(fieldFromDeclaredType(stmt->columnText(0), stmt->columnText(1)));
    }
    return fields;
}

} // namespace orvan::store::engine
