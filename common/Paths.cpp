/*
 * Finds the folders the program reads from and writes to, and puts paths together and takes them
 * apart. The resource folder is looked for from the program folder, the default database lies in
 * the data folder.
 */
#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace orvan::common {

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString resourceFolder()
{
    const QString program = programFolder();
    // The help file marks a folder that holds the resources itself.
    if (QFile::exists(joinPath(program, QStringLiteral("ORVANVDV.HLP"))))
        return program;
    const QString installed =
        QDir::cleanPath(QDir(program).absoluteFilePath(QStringLiteral(ORVAN_SHARE_FROM_BIN)));
    // Without an installed folder the program folder is still the answer, so the result is never
    // empty for lack of one.
    return QDir(installed).exists() ? installed : program;
}

QString dataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Permissions are set only on a folder made here; one that exists keeps its own.
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

QString defaultDatabasePath()
{
    return joinPath(dataFolder(), kDefaultDatabaseName);
}

namespace {
bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}
} // namespace

// "a/b.txt" gives "b.txt", and a path ending in a separator gives an empty name.
QString fileNamePart(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (isSeparator(path[i]))
            return path.mid(i + 1);
    return path;
}

QString joinPath(const QString& folder, const QString& name)
{
    const QString trimmed = folder.trimmed();
    if (!trimmed.isEmpty() && isSeparator(trimmed.back()))
        return trimmed + name;
    return trimmed + QDir::separator() + name;
}

} // namespace orvan::common
