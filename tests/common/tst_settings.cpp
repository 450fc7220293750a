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
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvan 308 VUV"))
            .fileName();
    if (existingOpenFile) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Startup]\nCom%20Port=1\n");
        f.close();
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    }
    const mode_t before = ::umask(0);
    common::Settings::write(common::kLastFileKey, QStringLiteral("/home/a/Data.mdb"));
    ::umask(before);
    const QFile::Permissions permissions = QFile::permissions(file);
    QVERIFY(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(!(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                             QFile::WriteOther | QFile::ExeOwner)));
    QCOMPARE(common::Settings::read(common::kLastFileKey), QStringLiteral("/home/a/Data.mdb"));
    if (existingOpenFile)
        QCOMPARE(common::Settings::read(common::kComPortKey), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
