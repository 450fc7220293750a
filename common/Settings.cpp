#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace orvan::common {

namespace {
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("Orvan 308 VUV"));
}
const QString kSection = QStringLiteral("Startup/");
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// The file holds the database path and device names: it is made owner-only before anything
// is written to it, whatever the umask; a rewrite keeps the permissions of the file it replaces.
void makeOwnerOnly(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    if (QFile::permissions(path) & kOthers)
        QFile::setPermissions(path, kOwnerOnly);
}

void writeValue(const QString& key, const QVariant& value)
{
    QSettings s = store();
    makeOwnerOnly(s.fileName());
    s.setValue(kSection + key, value);
    s.sync();
    if (QFile::permissions(s.fileName()) & kOthers)
        QFile::setPermissions(s.fileName(), kOwnerOnly);
}
} // namespace

QString Settings::read(const QString& key, const QString& defaultValue)
{
    return store().value(kSection + key, defaultValue).toString();
}

void Settings::write(const QString& key, const QString& value)
{
    writeValue(key, value);
}

QStringList Settings::readList(const QString& key)
{
    return store().value(kSection + key).toStringList();
}

void Settings::writeList(const QString& key, const QStringList& values)
{
    writeValue(key, values);
}

int shortenDigitsSetting()
{
    bool ok = false;
    const int digits = Settings::read(kShortenDigitsKey, QStringLiteral("0")).toInt(&ok);
    // More than a number can have shortens it all.
    return !ok || digits <= 0 ? 0 : std::min(digits, 20);
}

bool shortenOnScreenSetting()
{
    return Settings::read(kShortenOnScreenKey) == u"1";
}

} // namespace orvan::common
