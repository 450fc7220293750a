/*
 * Checks the settings file on disk and the reading of the shortening settings from it. The first
 * test writes under an open umask and looks at the permissions of the file. The second stores raw
 * texts through Settings::write and reads them back as a checked setting, where an unreadable
 * value must lead to the strongest shortening and a message. Both need the reset user folders, as
 * a key left by an earlier row would no longer count as not set.
 */
#include "common/Settings.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

using namespace orvan;

class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { test::resetUserFolders(); }
    void fileIsOwnerOnlyWhateverTheUmask_data();
    void fileIsOwnerOnlyWhateverTheUmask();
    void unreadableShorteningFailsClosed_data();
    void unreadableShorteningFailsClosed();
};

void TestSettings::fileIsOwnerOnlyWhateverTheUmask_data()
{
    QTest::addColumn<bool>("existingOpenFile"); // a file left readable by an earlier version
    QTest::newRow("new file") << false;
    QTest::newRow("existing readable file") << true;
}

void TestSettings::fileIsOwnerOnlyWhateverTheUmask()
{
    QFETCH(bool, existingOpenFile);
    // A temporary QSettings is asked just for its path. That it is the file Settings uses shows at
    // the end, where a value put there by hand is read back.
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvan 308 VUV"))
            .fileName();
    if (existingOpenFile) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // QSettings writes a space in a key as %20, so this is the key "Com Port" in the group
        // Startup.
        f.write("[Startup]\nCom%20Port=1\n");
        f.close();
        // Set explicitly to 0644, so that the row starts from a readable file whatever the umask
        // was.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    }
    // Nothing is masked during the write, so the narrow permissions have to come from
    // Settings::write.
    const mode_t before = ::umask(0);
    common::Settings::write(common::kLastFileKey, QStringLiteral("/home/a/Data.mdb"));
    ::umask(before);
    const QFile::Permissions permissions = QFile::permissions(file);
    QVERIFY(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(!(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                             QFile::WriteOther | QFile::ExeOwner)));
    QCOMPARE(common::Settings::read(common::kLastFileKey), QStringLiteral("/home/a/Data.mdb"));
    // The value that was there before must survive, so an existing file is tightened without
    // losing its contents.
    if (existingOpenFile)
        QCOMPARE(common::Settings::read(common::kComPortKey), QStringLiteral("1"));
}

void TestSettings::unreadableShorteningFailsClosed_data()
{
    // The values as they stand in the settings file, absent where null.
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("onScreen");
    QTest::addColumn<int>("shortened");
    QTest::addColumn<bool>("shortenedOnScreen");
    QTest::addColumn<QString>("problem"); // a part of the reason, empty when readable
    QTest::newRow("not set") << QString() << QString() << 0 << false << QString();
    QTest::newRow("off") << "0"
                         << "0" << 0 << false << QString();
    QTest::newRow("three, on screen") << "3"
                                      << "1" << 3 << true << QString();
    QTest::newRow("the most") << "20" << QString() << 20 << false << QString();
    // Unreadable digits count as 20, the most allowed, since reading them as 0 would show full
    // numbers. The on-screen value is judged by itself and stays false.
    QTest::newRow("letters") << "abc"
                             << "0" << 20 << false << "„abc“";
    QTest::newRow("negative") << "-3" << QString() << 20 << false << "„-3“";
    QTest::newRow("more than a number has") << "21" << QString() << 20 << false << "0 bis 20";
    // The whole text has to be a number: taking the leading 3 would hide a damaged value.
    QTest::newRow("a number and more") << "3x" << QString() << 20 << false << "„3x“";
    // An empty text in the file is an unreadable value and gives 20, unlike a missing key, which
    // gives 0.
    QTest::newRow("empty") << "" << QString() << 20 << false << "„“";
    // The reverse case: the digits stay at 2, while the unreadable switch counts as on.
    QTest::newRow("on screen unreadable") << "2"
                                          << "ja" << 2 << true << "„ja“";
}

void TestSettings::unreadableShorteningFailsClosed()
{
    QFETCH(QString, digits);
    QFETCH(QString, onScreen);
    QFETCH(int, shortened);
    QFETCH(bool, shortenedOnScreen);
    QFETCH(QString, problem);
    // isNull and not isEmpty, so that the row with the empty text does write its key.
    if (!digits.isNull())
        common::Settings::write(common::kShortenDigitsKey, digits);
    if (!onScreen.isNull())
        common::Settings::write(common::kShortenOnScreenKey, onScreen);
    const common::ShortenSetting read = common::readShortenSetting();
    QCOMPARE(read.digits, shortened);
    QCOMPARE(read.onScreen, shortenedOnScreen);
    // The single getters must agree with the combined result, so that no caller gets the
    // unshortened form by another way.
    QCOMPARE(common::shortenDigitsSetting(), shortened);
    QCOMPARE(common::shortenOnScreenSetting(), shortenedOnScreen);
    if (problem.isEmpty()) {
        QCOMPARE(read.problem(), QString());
    } else {
        QVERIFY2(read.problem().contains(problem) && read.problem().contains("gekürzt"),
                 qPrintable(read.problem()));
        // The setting is named as it stands in the file.
        const QString key =
            problem == u"„ja“" ? common::kShortenOnScreenKey : common::kShortenDigitsKey;
        QVERIFY2(read.problem().contains(u"„" + key + u"“"), qPrintable(read.problem()));
    }
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
