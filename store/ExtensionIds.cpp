/*
 * Keeps one text identifier per extension number and loads or saves the whole set in a database
 * table. Numbers run from 1 to kExtensionCount and are stored at index number - 1; an empty text
 * means that the extension has no identifier. readExtensionIds fills a set through setId, and
 * writeExtensionIds validates a set before it replaces the table's content in one transaction.
 */
#include "store/ExtensionIds.h"

#include "store/Schema.h"

#include <string>

namespace orvan::store {

namespace {

using Step = sql::Statement::Step;

bool tableExists(const sql::Connection& db)
{
    const Result<bool> has = db.hasTable(QStringLiteral("Nebenstellenkennungen"));
    return has && *has;
}

// Gives every failure of writeExtensionIds the same opening, with the actual reason after it.
Error unsaved(const QString& reason)
{
    return Error{
        QStringLiteral("Die Kennungen der Nebenstellen können nicht gespeichert werden: %1")
            .arg(reason)};
}

} // namespace

// A number out of range gives an empty text, the same as an extension without an identifier.
QString ExtensionIds::id(int extension) const
{
    return extension >= 1 && extension <= kExtensionCount ? ids[size_t(extension - 1)] : QString();
}

// Out-of-range numbers are ignored. Outer blanks are cut, so a text of blanks clears the
// identifier.
void ExtensionIds::setId(int extension, const QString& id)
{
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

// Returns 0 if nothing matches, which is never a valid extension. Case is ignored, as in the
// duplicate test of writeExtensionIds, so a saved set has at most one match.
int ExtensionIds::extensionFor(QStringView text) const
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return 0;
    for (int n = 1; n <= kExtensionCount; ++n)
        if (!ids[size_t(n - 1)].isEmpty() &&
            t.compare(ids[size_t(n - 1)], Qt::CaseInsensitive) == 0)
            return n;
    return 0;
}

// Length and characters are judged after trimming: a trailing line break passes, one in the middle
// does not.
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

Result<ExtensionIds> readExtensionIds(const sql::Connection& db)
{
    ExtensionIds ids;
    // A database without the table is a normal case and gives an empty set.
    if (!tableExists(db))
        return ids;
    auto query = sql::Statement::prepare(db, "SELECT Nst, Kennung FROM \"Nebenstellenkennungen\"");
    if (!query)
        return Error{query.error()};
    Step step;
    while ((step = query->step()) == Step::Row) {
        const std::int64_t nst = query->columnInt(0);
        // Tested on the 64-bit value before it is narrowed to int. One unknown extension rejects
        // the whole table instead of being dropped silently.
        if (nst < 1 || nst > kExtensionCount)
            return Error{QStringLiteral("Die Tabelle „%1“ nennt die Nebenstelle %2, die es nicht "
                                        "gibt.")
                             .arg(kExtensionIdTable)
                             .arg(nst)};
        ids.setId(int(nst), query->columnText(1));
    }
    if (step == Step::Error)
        return Error{query->error()};
    return ids;
}

// The set replaces what is stored: extensions without an identifier lose their row. All validation
// comes before the transaction, so an invalid set never takes the write lock.
Status writeExtensionIds(sql::Connection& db, const ExtensionIds& ids)
{
    for (int n = 1; n <= kExtensionCount; ++n) {
        if (ids.id(n).isEmpty())
            continue;
        if (Status s = ExtensionIds::checkId(ids.id(n)); !s)
            return unsaved(s.error());
        // Looks only at lower numbers, so each pair is compared once. "Anna" at 2 and "anna" at 5
        // are reported when n is 5 and m is 2. Empty entries cannot match, as n has a text here.
        for (int m = 1; m < n; ++m)
            if (ids.id(m).compare(ids.id(n), Qt::CaseInsensitive) == 0)
                return unsaved(QStringLiteral("„%1“ steht bei den Nebenstellen %2 und %3.")
                                   .arg(ids.id(n))
                                   .arg(m)
                                   .arg(n));
    }
    // From here every early return destroys the transaction and rolls back, so the old identifiers
    // survive a failed insert.
    auto transaction = sql::Transaction::begin(db);
    if (!transaction)
        return unsaved(transaction.error());
    static const std::string create =
        schema::sqliteCreate(*schema::table(kExtensionIdTable)).toStdString();
    if (Status s = db.exec(create.c_str()); !s)
        return unsaved(s.error());
    // Deleting everything first also avoids clashes when two extensions swap their identifiers.
    if (Status s = db.exec("DELETE FROM \"Nebenstellenkennungen\""); !s)
        return unsaved(s.error());
    {
        // The enclosing block ends the statement's life before the commit.
        auto insert = sql::Statement::prepare(
            db, "INSERT INTO \"Nebenstellenkennungen\" (Nst, Kennung) VALUES (?1, ?2)");
        if (!insert)
            return unsaved(insert.error());
        for (int n = 1; n <= kExtensionCount; ++n) {
            if (ids.id(n).isEmpty())
                continue;
            insert->bindInt(1, n);
            insert->bindText(2, ids.id(n));
            if (insert->step() != Step::Done)
                return unsaved(insert->error());
            // Makes the statement ready for the next row, for which both parameters are bound
            // again.
            insert->rewind();
        }
    }
    if (Status s = transaction->commit(); !s)
        return unsaved(s.error());
    return {};
}

} // namespace orvan::store
