#pragma once

#include <QString>
#include <QStringList>

namespace orvan::common {

// The per-user settings store: application "Orvan 308 VUV", section "Startup", text values.
class Settings
{
public:
    static QString read(const QString& key, const QString& defaultValue = {});
    static void write(const QString& key, const QString& value);
    // A list of texts under one key (such as paths, which may hold any character).
    static QStringList readList(const QString& key);
    static void writeList(const QString& key, const QStringList& values);
};

inline const QString kLastFileKey = QStringLiteral("LastFile");
inline const QString kComPortKey = QStringLiteral("Com Port");
// "Zielnummern kürzen um N Stellen": 0 (off) to 20; in reports, prints and exports always, in
// the list on screen only when chosen.
// The currency of the amounts ("€" when none is set), in the reports and the spreadsheet export.
inline const QString kCurrencyKey = QStringLiteral("Währung");
QString currencySetting();
inline const QString kShortenDigitsKey = QStringLiteral("Zielnummern kuerzen");
inline const QString kShortenOnScreenKey = QStringLiteral("Zielnummern in Liste kuerzen");

constexpr int kMostShortenDigits = 20; // as many digits as a dialled number has

// The two settings as read. They hide numbers, so a value that cannot be read hides as much as
// they allow: all 20 digits, and in the list on screen as well. The problems say so, in words
// for the user (empty when the value is readable).
struct ShortenSetting
{
    int digits = 0;
    bool onScreen = false;
    QString digitsProblem;
    QString onScreenProblem;

    QString problem() const;
};
ShortenSetting readShortenSetting();

// The setting as a number of digits, 0 to 20 (readShortenSetting().digits).
int shortenDigitsSetting();
bool shortenOnScreenSetting();

} // namespace orvan::common
