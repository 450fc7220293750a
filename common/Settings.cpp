#include "common/Settings.h"

#include <QSettings>

namespace orvan::app {

namespace {
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("Orvan 308 VUV"));
}
const QString kSection = QStringLiteral("Startup/");
} // namespace

QString Settings::read(const QString& key, const QString& defaultValue)
{
    return store().value(kSection + key, defaultValue).toString();
}

void Settings::write(const QString& key, const QString& value)
{
    QSettings s = store();
    s.setValue(kSection + key, value);
    s.sync();
}

} // namespace orvan::app
