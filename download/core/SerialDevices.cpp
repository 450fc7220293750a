/*
 * Lists the serial devices for the port dialog and words the advice for one the user may not open.
 * serialDevices makes two passes, first over the stable names and then over the plain tty names,
 * with a set of resolved targets between them so that no device named in the first pass returns in
 * the second.
 */
#include "download/core/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace orvan::download {

namespace {

// Follows links, so the group is that of the device itself. A group id without a name is returned
// as its number, a failed stat as an empty text; permissionHint handles both.
QString groupOf(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (const group* g = ::getgrgid(st.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
}

} // namespace

bool mayOpenDevice(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

std::vector<SerialDevice> serialDevices(const QString& devFolder, const OpenCheck& mayOpen)
{
    std::vector<SerialDevice> devices;
    std::set<QString> named; // the devices the stable names point at
    const QDir byId(QDir(devFolder).filePath(QStringLiteral("serial/by-id")));
    // QDir::System is needed because device nodes are not regular files; it also lets dangling
    // links through, which the check below drops.
    for (const QFileInfo& link : byId.entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (target.isEmpty())
            continue; // a link to a device that is gone
        named.insert(target);
        devices.push_back({link.absoluteFilePath(), link.fileName(),
                           mayOpen(link.absoluteFilePath()), groupOf(target)});
    }
    QStringList ttys = QDir(devFolder).entryList(
        {QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
        QDir::Files | QDir::System);
    // ttyS first, then ttyUSB, then ttyACM, each by number (ttyS2 before ttyS10).
    const auto order = [](const QString& name) {
        const int kind = name.startsWith(u"ttyS") ? 0 : name.startsWith(u"ttyUSB") ? 1 : 2;
        // Walks back over the trailing digits: "ttyS10" becomes (0, 10, "ttyS10") and sorts after
        // "ttyS2" with (0, 2, "ttyS2"), which plain text order would reverse.
        qsizetype digits = name.size();
        while (digits > 0 && name[digits - 1].isDigit())
            --digits;
        bool ok = false;
        const qlonglong number = name.mid(digits).toLongLong(&ok);
        // A name without a usable number gets -1 and comes before number 0 of its kind; the name
        // itself settles ties.
        return std::make_tuple(kind, ok ? number : -1, name);
    };
    std::sort(ttys.begin(), ttys.end(),
              [&](const QString& a, const QString& b) { return order(a) < order(b); });
    for (const QString& name : ttys) {
        const QString path = QDir(devFolder).filePath(name);
        // Compares resolved paths, since the set holds targets and not link names.
        if (named.count(QFileInfo(path).canonicalFilePath()))
            continue;
        devices.push_back({path, path, mayOpen(path), groupOf(path)});
    }
    return devices;
}

QString permissionHint(const SerialDevice& device)
{
    if (device.mayOpen)
        return {};
    // Joining the group root would give the user far more than the device.
    if (device.group.isEmpty() || device.group == u"root" || device.group == u"0")
        return QStringLiteral("Sie dürfen %1 nicht öffnen. Bitte lassen Sie das Gerät vom "
                              "Administrator einer Gruppe wie „dialout“ zuordnen und treten Sie "
                              "dieser bei.")
            .arg(device.label);
    // Both places of %2 are filled with the group by the one arg call.
    return QStringLiteral("Sie dürfen %1 nicht öffnen: Der Benutzer muss Mitglied der Gruppe "
                          "„%2“ sein (zum Beispiel mit „sudo usermod -aG %2 $USER“, danach neu "
                          "anmelden).")
        .arg(device.label, device.group);
}

} // namespace orvan::download
