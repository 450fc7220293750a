/*
 * Describes the call table and its saved queries, and builds new databases from that description.
 * createCallDatabase hands a server location over to postgres::ServerDatabase and makes a file
 * itself: it checks for leftover companion files, creates the file, then adds callFields() and the
 * queries of extensionQuerySql() inside one transaction. If that building fails, the database is
 * closed first and its files are deleted afterwards.
 */
#include "store/CallTable.h"

#include "store/postgres/ServerDatabase.h"

#include <QFile>

namespace orvan::store {

using engine::FieldDef;
using engine::FieldType;

// The entries must stand in the order of CallColumn, whose values index arrays of this size. The
// array is built on the first call and lives until the program ends, so the reference stays valid.
const std::array<FieldDef, CallColumnCount>& callFields()
{
    static const std::array<FieldDef, CallColumnCount> fields{{
        {QStringLiteral("Datum"), FieldType::DateTime, 0},
        {QStringLiteral("Uhrzeit"), FieldType::Text, 5},
        {QStringLiteral("Dauer"), FieldType::Text, 8},
        {QStringLiteral("Nst"), FieldType::Integer16, 0},
        {QStringLiteral("Rufnummer"), FieldType::Text, 20},
        {QStringLiteral("Einheiten"), FieldType::Integer16, 0},
        {QStringLiteral("Betrag"), FieldType::Currency, 0},
    }};
    return fields;
}

QString extensionQuerySql(int extension)
{
    return QStringLiteral(
               "SELECT Gesprächsdaten.* FROM Gesprächsdaten WHERE (Gesprächsdaten.Nst = %1 );")
        .arg(extension);
}

QStringList companionFiles(const QString& path)
{
    return {path + QStringLiteral("-journal"), path + QStringLiteral("-wal"),
            path + QStringLiteral("-shm")};
}

Status createCallDatabase(const QString& path)
{
    if (postgres::isServerLocation(path))
        return postgres::ServerDatabase::create(path);
    // The engine would take a journal left beside the name for the new file's own.
    for (const QString& companion : companionFiles(path))
        if (QFile::exists(companion))
            return Error{QStringLiteral("Die Datenbank \"%1\" wird nicht angelegt: neben ihr liegt "
                                        "noch die Datei \"%2\" einer anderen Datenbank. Löschen "
                                        "Sie diese Datei oder wählen Sie einen anderen Namen.")
                             .arg(path, companion)};
    // A failure here returns without deleting anything, so a file that already stood at path
    // survives. Removal starts only once this call has created the file.
    auto db = engine::Database::CreateDatabase(path, kCreateLocale);
    if (!db)
        return Error{db.error()};
    const auto build = [&]() -> Status {
        // One transaction: the file holds the whole schema or none of it.
        auto transaction = sql::Transaction::begin(db->connection());
        if (!transaction)
            return Error{transaction.error()};
        engine::TableDef table{kCallTable, {}};
        for (const FieldDef& field : callFields())
            table.Append(field);
        if (Status s = db->AppendTableDef(table); !s)
            return s;
        for (int n = 1; n <= 8; ++n)
            if (Status s = db->CreateQueryDef(QStringLiteral("NSt%1").arg(n), extensionQuerySql(n));
                !s)
                return s;
        return transaction->commit();
    };
    // The transaction is local to the lambda, so it is destroyed before Close runs, even after an
    // early return.
    const Status built = build();
    db->Close();
    if (!built) {
        QFile::remove(path);
        for (const QString& companion : companionFiles(path))
            QFile::remove(companion);
        return Error{QStringLiteral("Die Datenbank \"%1\" kann nicht aufgebaut werden (%2).")
                         .arg(path, built.error())};
    }
    return {};
}

} // namespace orvan::store
