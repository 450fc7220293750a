#pragma once

#include "common/Result.h"
#include "store/Database.h"
#include "store/Names.h"
#include "store/Sqlite.h"

#include <QString>
#include <QStringView>

#include <array>

// How the exchange names each of the eight extensions ("Büro", "201", "SIP/201"), kept in the
// database beside the calls, so that every PC that opens it and the command line map records
// alike. The take-over maps through it; an extension's own digit maps to itself unless another
// extension is named so.
namespace orvan::store {

inline const QString kExtensionIdTable = QStringLiteral("Nebenstellenkennungen");

struct ExtensionIds
{
    std::array<QString, kExtensionCount> ids;

    // Empty for an extension without one or outside 1 to 8.
    QString id(int extension) const;
    void setId(int extension, const QString& id);
    bool empty() const;
    // The extension the exchange names so (blanks around it ignored, letters' case too), or 0.
    int extensionFor(QStringView text) const;
    bool operator==(const ExtensionIds&) const = default;

    // One to 40 characters, no control characters.
    static Status checkId(const QString& id);
};

// What the database holds, a file or a server database; without the table, nothing.
Result<ExtensionIds> readExtensionIds(Database& db);
// Replaces what the database holds, in one transaction (the caller's when one is open); the
// table is made when missing. Two extensions of one name are refused.
Status writeExtensionIds(Database& db, const ExtensionIds& ids);
// The same on a file's connection.
Result<ExtensionIds> readExtensionIds(sql::Connection& db);
Status writeExtensionIds(sql::Connection& db, const ExtensionIds& ids);

} // namespace orvan::store
