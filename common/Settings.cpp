/*
 * Reads and writes the per-user settings, and turns the stored texts into checked values. Each
 * access opens the store anew and puts the section before the key. Writes go through one function
 * that also keeps the file's permissions narrow. The settings that shorten numbers are validated
 * together, and the single getters take their value from that result.
 */
#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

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
    // The folder must exist first, or the open below could not create the file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // No O_TRUNC, so settings already stored survive; the mode 0600 counts only for a file made by
    // this call.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    // Narrows a file that was there before with wider permissions.
    if (QFile::permissions(path) & kOthers)
        QFile::setPermissions(path, kOwnerOnly);
}

// The order matters: the file is made owner-only before the value is set, and sync() writes it out
// at once, so that the permissions can be checked again on the file as written.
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

// Reads both settings independently, so a bad value in one leaves the other as stored.
ShortenSetting readShortenSetting()
{
    QSettings s = store();
    ShortenSetting read;
    // Not set is off; anything set must be one of the values the dialog stores.
    if (s.contains(kSection + kShortenDigitsKey)) {
        const QString text = s.value(kSection + kShortenDigitsKey).toString();
        bool ok = false;
        const int digits = text.toInt(&ok);
        // "5" gives 5 digits; "25", "-1" and "abc" all give 20 and a problem text.
        if (ok && digits >= 0 && digits <= kMostShortenDigits) {
            read.digits = digits;
        } else {
            read.digits = kMostShortenDigits;
            read.digitsProblem =
                QStringLiteral("Die Einstellung „%1“ hat den ungültigen Wert „%2“ (erlaubt: "
                               "0 bis %3); die Zielnummern werden deshalb ganz gekürzt, "
                               "jede Ziffer durch x ersetzt.")
                    .arg(kShortenDigitsKey, text)
                    .arg(kMostShortenDigits);
        }
    }
    if (s.contains(kSection + kShortenOnScreenKey)) {
        const QString text = s.value(kSection + kShortenOnScreenKey).toString();
        // Compared as exact text, so "true" or "01" counts as unreadable and switches the
        // shortening on.
        if (text == u"0" || text == u"1") {
            read.onScreen = text == u"1";
        } else {
            read.onScreen = true;
            read.onScreenProblem =
                QStringLiteral("Die Einstellung „%1“ hat den ungültigen Wert „%2“ (erlaubt: "
                               "0 oder 1); die Zielnummern werden deshalb auch in der "
                               "Liste gekürzt.")
                    .arg(kShortenOnScreenKey, text);
        }
    }
    return read;
}

QString ShortenSetting::problem() const
{
    // With at most one problem there is nothing to separate: joining with the empty text gives the
    // other alone, or nothing.
    if (digitsProblem.isEmpty() || onScreenProblem.isEmpty())
        return digitsProblem + onScreenProblem;
    return digitsProblem + u' ' + onScreenProblem;
}

// Gives only the value in force; a caller that wants to tell the user about an unreadable one
// needs readShortenSetting().
int shortenDigitsSetting()
{
    return readShortenSetting().digits;
}

bool shortenOnScreenSetting()
{
    return readShortenSetting().onScreen;
}

QString currencySetting()
{
    // A currency of blanks only counts as not set.
    const QString currency = Settings::read(kCurrencyKey).trimmed();
    return currency.isEmpty() ? QStringLiteral("€") : currency;
}

} // namespace orvan::common
