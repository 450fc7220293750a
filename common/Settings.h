#pragma once

#include <QString>

namespace orvan::app {

// The per-user settings store: application "Orvan 308 VUV", section "Startup", text values.
class Settings
{
public:
    static QString read(const QString& key, const QString& defaultValue = {});
    static void write(const QString& key, const QString& value);
};

inline const QString kLastFileKey = QStringLiteral("LastFile");
inline const QString kComPortKey = QStringLiteral("Com Port");

} // namespace orvan::app
