#pragma once

#include <QString>

namespace orvan::common {

// The folder of the program file: the report definitions and the help file lie there.
QString programFolder();
// Where the report definitions and the help file lie: the program folder in the build tree,
// <prefix>/share/orvan-vuv beside an installed program's bin/.
QString resourceFolder();
// The program's per-user data folder (created on demand, owner-only).
QString dataFolder();
// The file name of the built-in default database.
inline const QString kDefaultDatabaseName = QStringLiteral("Data.mdb");
// The built-in default database: "Data.mdb" in the data folder.
QString defaultDatabasePath();
// The file name part of a path: what follows the last separator (slash, and on Windows also
// backslash); the whole path when there is none.
QString fileNamePart(const QString& path);
// Joins a folder and a file name with one separator, none doubled at a root folder.
QString joinPath(const QString& folder, const QString& name);

} // namespace orvan::common
