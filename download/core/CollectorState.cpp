/*
 * Saves a collector's state as a small JSON file, reads one or all such files back, and turns a
 * state into a German sentence with a flag for whether the source is fresh. Times travel as ISO
 * text; an invalid time is written as an empty string and reads back as invalid, so "not yet
 * happened" survives the round trip. Judging touches no file: the caller passes the state, the
 * current time and the limit in days, and the system is asked only whether the recorded process
 * still exists.
 */
#include "download/core/CollectorState.h"

#include "common/Paths.h"
#include "common/Plural.h"
#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <signal.h>

namespace orvan::download {

namespace {

QString stamp(const QDateTime& t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QString();
}

QDateTime fromStamp(const QJsonValue& v)
{
    return QDateTime::fromString(v.toString(), Qt::ISODate);
}

// "heute 14:02", "gestern 09:10", "am 12.03.2024 um 08:00"
QString when(const QDateTime& t, const QDate& today)
{
    const QString clock = t.toString(QStringLiteral("HH:mm"));
    if (t.date() == today)
        return QStringLiteral("heute ") + clock;
    // Calendar days decide, not elapsed hours: a call at 23:50 seen at 00:10 is already "gestern".
    if (t.date() == today.addDays(-1))
        return QStringLiteral("gestern ") + clock;
    return QStringLiteral("am %1 um %2").arg(t.toString(QStringLiteral("dd.MM.yyyy")), clock);
}

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it exists
    // but belongs to another user. The test for pid > 0 must come first, because kill takes 0 and
    // negative numbers as process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

QString collectorStateFolder()
{
    return common::joinPath(common::dataFolder(), QStringLiteral("sammeln"));
}

QString collectorStatePath(const QString& folderName)
{
    return common::joinPath(collectorStateFolder(), folderName + QStringLiteral(".json"));
}

Status writeCollectorState(const QString& path, const CollectorState& s)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonObject o;
    o[QStringLiteral("source")] = s.source;
    o[QStringLiteral("format")] = s.format;
    o[QStringLiteral("pid")] = s.pid;
    o[QStringLiteral("running")] = s.running;
    o[QStringLiteral("started")] = stamp(s.started);
    o[QStringLiteral("connectedSince")] = stamp(s.connectedSince);
    o[QStringLiteral("lastReceived")] = stamp(s.lastReceived);
    o[QStringLiteral("lastStored")] = stamp(s.lastStored);
    o[QStringLiteral("day")] = s.day.toString(Qt::ISODate);
    o[QStringLiteral("callsToday")] = s.callsToday;
    o[QStringLiteral("lastError")] = s.lastError;
    o[QStringLiteral("lastErrorAt")] = stamp(s.lastErrorAt);
    QSaveFile file(path);
    // The old file is replaced only by commit, so a failed open or write leaves the previous state
    // in place. A folder that could not be created shows up here as a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson()) < 0 ||
        !file.commit())
        return Error{QStringLiteral("Der Zustand \"%1\" kann nicht geschrieben werden (%2).")
                         .arg(path, file.errorString())};
    return {};
}

Result<CollectorState> readCollectorState(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Der Zustand \"%1\" kann nicht gelesen werden (%2).")
                         .arg(path, file.errorString())};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty or cut-off file ends here. After this a missing key is no error: it leaves an empty
    // text, 0, false or an invalid date.
    if (!doc.isObject())
        return Error{
            QStringLiteral("Der Zustand \"%1\" ist unlesbar (%2).").arg(path, error.errorString())};
    const QJsonObject o = doc.object();
    CollectorState s;
    s.source = o.value(QStringLiteral("source")).toString();
    s.format = o.value(QStringLiteral("format")).toString();
    s.pid = o.value(QStringLiteral("pid")).toInteger();
    s.running = o.value(QStringLiteral("running")).toBool();
    s.started = fromStamp(o.value(QStringLiteral("started")));
    s.connectedSince = fromStamp(o.value(QStringLiteral("connectedSince")));
    s.lastReceived = fromStamp(o.value(QStringLiteral("lastReceived")));
    s.lastStored = fromStamp(o.value(QStringLiteral("lastStored")));
    s.day = QDate::fromString(o.value(QStringLiteral("day")).toString(), Qt::ISODate);
    s.callsToday = o.value(QStringLiteral("callsToday")).toInteger();
    s.lastError = o.value(QStringLiteral("lastError")).toString();
    s.lastErrorAt = fromStamp(o.value(QStringLiteral("lastErrorAt")));
    return s;
}

std::vector<std::pair<QString, Result<CollectorState>>> readCollectorStates(const QString& folder)
{
    std::vector<std::pair<QString, Result<CollectorState>>> all;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Chopping 5 characters removes ".json" and gives back the name that collectorStatePath takes.
    // A file that cannot be read stays in the list with its error, so it does not hide the others.
    for (const QString& name : names)
        all.emplace_back(name.chopped(5), readCollectorState(common::joinPath(folder, name)));
    return all;
}

int staleDaysSetting()
{
    bool ok = false;
    const int days = common::Settings::read(kStaleDaysKey).toInt(&ok);
    // Zero, negative and non-numeric settings all fall back: "0", "-3" and "abc" each give 2.
    return ok && days >= 1 ? days : kDefaultStaleDays;
}

StateVerdict judgeState(const CollectorState& s, const QDateTime& now, int staleDays)
{
    const QDate today = now.date();
    // Without a stored call the last received byte still counts for the age, while the text goes
    // on saying that there was no call yet.
    const QDateTime last = s.lastStored.isValid() ? s.lastStored : s.lastReceived;
    const QString lastCall = s.lastStored.isValid()
                                 ? QStringLiteral("letzte Verbindung ") + when(s.lastStored, today)
                                 : QStringLiteral("noch keine Verbindung");
    const QDateTime since = last.isValid() ? last : s.started;
    // Dates are compared, not hours: with staleDays 2, data from Monday 23:59 is stale from
    // Wednesday 00:00. With no valid time at all, days equals the limit and the source counts as
    // stale.
    const qint64 days = since.isValid() ? since.date().daysTo(today) : staleDays;
    // Tested before the age, so an ended collector is reported as ended however recent its data.
    // The flag alone is not enough: a process that died without writing its state leaves running
    // true.
    if (!s.running || !alive(s.pid))
        return {false, QStringLiteral("Sammeln beendet, %1").arg(lastCall)};
    if (days >= staleDays)
        return {false,
                QStringLiteral("Seit %1 keine Verbindungsdaten")
                    .arg(common::counted(days, QStringLiteral("Tag"), QStringLiteral("Tagen")))};
    if (s.connectedSince.isValid())
        return {true, QStringLiteral("Anlage verbunden, %1").arg(lastCall)};
    return {true, QStringLiteral("Anlage nicht verbunden, %1").arg(lastCall)};
}

} // namespace orvan::download
