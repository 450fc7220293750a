/*
 * Keeps one id text for each extension, finds the extension an id stands for, and reads and writes
 * the whole set as rows of one database table. Reading gives an empty set when the table is
 * missing and refuses a row for an extension that does not exist. Writing checks the whole set
 * first, then replaces the rows and logs the change in one transaction, its own or the caller's.
 */
#include "store/ExtensionIds.h"

#include "store/ChangeLog.h"
#include "store/Schema.h"
#include "store/sqlite/FileDatabase.h"

#include <string>

namespace orvan::store {

namespace {

Error unsaved(const QString& reason)
{
    return Error{
        QStringLiteral("Die Kennungen der Nebenstellen können nicht gespeichert werden: %1")
            .arg(reason)};
}

} // namespace

QString ExtensionIds::id(int extension) const
{
    return extension >= 1 && extension <= kExtensionCount ? ids[size_t(extension - 1)] : QString();
}

void ExtensionIds::setId(int extension, const QString& id)
{
    // An extension outside the range is ignored without an error. Ids are trimmed here, while
    // extensionFor trims only the text it is given, so an id put into the public array with blanks
    // around it would not be found.
    if (extension >= 1 && extension <= kExtensionCount)
        ids[size_t(extension - 1)] = id.trimmed();
}

bool ExtensionIds::empty() const
{
    for (const QString& id : ids)
        if (!id.isEmpty())
            return false;
    return true;
}

int ExtensionIds::extensionFor(QStringView text) const
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return 0;
    // Extensions without an id are passed over. The lowest match wins, though a set that
    // writeExtensionIds accepts has no two ids that differ in case alone.
    for (int n = 1; n <= kExtensionCount; ++n)
        if (!ids[size_t(n - 1)].isEmpty() &&
            t.compare(ids[size_t(n - 1)], Qt::CaseInsensitive) == 0)
            return n;
    return 0;
}

Status ExtensionIds::checkId(const QString& id)
{
    const QString t = id.trimmed();
    if (t.isEmpty() || t.size() > kMaxNameLength)
        return Error{QStringLiteral("Eine Kennung hat 1 bis %1 Zeichen.").arg(kMaxNameLength)};
    for (QChar c : t)
        if (c.category() == QChar::Other_Control)
            return Error{QStringLiteral("Eine Kennung enthält keine Steuerzeichen.")};
    return {};
}

Result<ExtensionIds> readExtensionIds(Database& db)
{
    ExtensionIds ids;
    auto has = db.hasTable(kExtensionIdTable);
    if (!has)
        return Error{has.error()};
    if (!*has)
        return ids;
    auto rows = db.query("SELECT \"Nst\", \"Kennung\" FROM \"Nebenstellenkennungen\"");
    if (!rows)
        return Error{rows.error()};
    for (const ResultRow& row : *rows) {
        // A value that cannot be read as a number counts as 0 and is refused with the out-of-range
        // ones, so setId below never drops a row silently.
        const std::int64_t nst = row.number(0).value_or(0);
        if (nst < 1 || nst > kExtensionCount)
            return Error{QStringLiteral("Die Tabelle „%1“ nennt die Nebenstelle %2, die es nicht "
                                        "gibt.")
                             .arg(kExtensionIdTable, row.text(0))};
        ids.setId(int(nst), row.text(1));
    }
    return ids;
}

Status writeExtensionIds(Database& db, const ExtensionIds& ids)
{
    for (int n = 1; n <= kExtensionCount; ++n) {
        if (ids.id(n).isEmpty())
            continue;
        if (Status s = ExtensionIds::checkId(ids.id(n)); !s)
            return unsaved(s.error());
        // Each id is compared with those before it, in the way extensionFor matches: "Büro" at 2
        // and "büro" at 5 are refused, since only 2 could ever be found. An empty id at m never
        // equals the filled one at n.
        for (int m = 1; m < n; ++m)
            if (ids.id(m).compare(ids.id(n), Qt::CaseInsensitive) == 0)
                return unsaved(QStringLiteral("„%1“ steht bei den Nebenstellen %2 und %3.")
                                   .arg(ids.id(n))
                                   .arg(m)
                                   .arg(n));
    }
    // In a caller's transaction this neither commits nor rolls back: after an error the caller has
    // to roll back, or the old rows may stay deleted.
    const bool own = !db.inTransaction();
    if (own)
        if (Status s = db.begin(); !s)
            return unsaved(s.error());
    const auto write = [&]() -> Status {
        if (Status s = db.ensureTable(kExtensionIdTable); !s)
            return s;
        if (auto cleared = db.run("DELETE FROM \"Nebenstellenkennungen\""); !cleared)
            return Error{cleared.error()};
        for (int n = 1; n <= kExtensionCount; ++n)
            if (!ids.id(n).isEmpty())
                if (auto added = db.run("INSERT INTO \"Nebenstellenkennungen\" (\"Nst\", "
                                        "\"Kennung\") VALUES ($1, $2)",
                                        {n, ids.id(n)});
                    !added)
                    return Error{added.error()};
        QStringList named;
        for (int n = 1; n <= kExtensionCount; ++n)
            if (!ids.id(n).isEmpty())
                named << QStringLiteral("%1 = %2").arg(n).arg(ids.id(n));
        if (Status s = appendChange(db, {QStringLiteral("Kennungen der Nebenstellen"),
                                         named.isEmpty() ? QStringLiteral("keine Kennungen")
                                                         : named.join(QStringLiteral(", ")),
                                         {}});
            !s)
            return s;
        // A failed commit is returned like a failed step, so it too reaches the rollback below.
        return own ? db.commit() : Status();
    };
    if (Status s = write(); !s) {
        if (own)
            db.rollback();
        return unsaved(s.error());
    }
    return {};
}

Result<ExtensionIds> readExtensionIds(sql::Connection& db)
{
    return readExtensionIds(*sqlite::FileDatabase::over(db));
}

Status writeExtensionIds(sql::Connection& db, const ExtensionIds& ids)
{
    return writeExtensionIds(*sqlite::FileDatabase::over(db), ids);
}

} // namespace orvan::store
