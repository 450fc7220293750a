/*
 * Keeps what is known about each source in one small JSON file and turns it into German text with
 * a verdict. A state is written as a whole object and read back field by field; judgeState then
 * weighs it against the current time and a limit in days, and statusLine joins the verdicts of
 * several states into one line with a warning flag. Nothing is held in memory between calls: the
 * file is the only shared state, so a process other than the writer can judge it. The download and
 * the collectors share the format, and kind decides which rules apply.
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

// An invalid time becomes an empty string, which fromStamp reads back as invalid, so "not
// connected" or "never" survives the file. Qt::ISODate keeps whole seconds only; milliseconds are
// lost on the way.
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
    // Calendar days count, not 24 hours: a call at 23:50 is "gestern" when looked at ten minutes
    // past midnight.
    if (t.date() == today.addDays(-1))
        return QStringLiteral("gestern ") + clock;
    return QStringLiteral("am %1 um %2").arg(t.toString(QStringLiteral("dd.MM.yyyy")), clock);
}

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but
    // belongs to another user. The test for pid > 0 must come first, because kill takes 0 and
    // negative numbers as process groups, and 0 is the default of a state without a process.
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

QString downloadStatePath()
{
    return collectorStatePath(kDownloadKind);
}

Status recordDownloadState(const QDateTime& at, qint64 stored, const QString& error)
{
    const QString path = downloadStatePath();
    // The earlier state is read first so that the day's count and the last successful times carry
    // over. A file that is absent or can't be read leaves the defaults, and the new state replaces
    // it.
    CollectorState s;
    if (QFileInfo::exists(path))
        if (auto before = readCollectorState(path))
            s = *before;
    s.kind = kDownloadKind;
    s.source = QStringLiteral("Download");
    s.running = false;
    s.pid = 0;
    // A failure touches only the error fields, so lastReceived still tells when the exchange was
    // last read. A success clears the error, which judgeDownload would otherwise go on reporting.
    if (!error.isEmpty()) {
        s.lastError = error;
        s.lastErrorAt = at;
    } else {
        s.lastError.clear();
        s.lastErrorAt = QDateTime();
        s.lastReceived = at;
        // The count starts again with the first successful download of another day: 3 calls and
        // then 2 on one day give 5, and a quiet run on the next day gives 0 while lastStored keeps
        // its old time.
        if (s.day != at.date()) {
            s.day = at.date();
            s.callsToday = 0;
        }
        s.callsToday += stored;
        if (stored > 0)
            s.lastStored = at;
    }
    return writeCollectorState(path, s);
}

Status writeCollectorState(const QString& path, const CollectorState& s)
{
    // The result isn't checked here: if the folder can't be made, opening the file below fails and
    // yields the error.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonObject o;
    if (!s.kind.isEmpty())
        o[QStringLiteral("kind")] = s.kind;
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
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader meets the
    // old state or the new one, not half of one. If any step fails, the existing file stays as it
    // was.
    QSaveFile file(path);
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
    if (!doc.isObject())
        return Error{
            QStringLiteral("Der Zustand \"%1\" ist unlesbar (%2).").arg(path, error.errorString())};
    const QJsonObject o = doc.object();
    // A key that is missing or of the wrong type gives an empty text, 0, false or an invalid date
    // instead of an error. A file without "kind" is therefore judged as a collector's.
    CollectorState s;
    s.kind = o.value(QStringLiteral("kind")).toString();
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
    // Dropping the five characters of ".json" gives back the folderName that collectorStatePath
    // was called with. A file that can't be read stays in the list with its error, so statusLine
    // can show it.
    for (const QString& name : names)
        all.emplace_back(name.chopped(5), readCollectorState(common::joinPath(folder, name)));
    return all;
}

int staleDaysSetting()
{
    bool ok = false;
    const int days = common::Settings::read(kStaleDaysKey).toInt(&ok);
    // Zero and negative numbers fall back to the default like unreadable text, since with a limit
    // of 0 even data from today would count as stale: "5" gives 5, "0" gives 2.
    return ok && days >= 1 ? days : kDefaultStaleDays;
}

namespace {

QString staleText(qint64 days)
{
    return QStringLiteral("Seit %1 keine Verbindungsdaten")
        .arg(common::counted(days, QStringLiteral("Tag"), QStringLiteral("Tagen")));
}

// The nightly download: fresh when it read the exchange within staleDays days and did not
// fail since.
StateVerdict judgeDownload(const CollectorState& s, const QDate& today, int staleDays)
{
    // An error outranks the age of the data: a download that failed today isn't fresh even if the
    // one yesterday succeeded.
    if (!s.lastError.isEmpty())
        return {false, QStringLiteral("Letzter Download fehlgeschlagen (%1): %2")
                           .arg(when(s.lastErrorAt, today), s.lastError)};
    if (!s.lastReceived.isValid())
        return {false, QStringLiteral("Noch kein Download")};
    const qint64 days = s.lastReceived.date().daysTo(today);
    if (days >= staleDays)
        return {false, staleText(days)};
    return {true,
            QStringLiteral("Verbindungen zuletzt geholt %1").arg(when(s.lastReceived, today))};
}

} // namespace

StateVerdict judgeState(const CollectorState& s, const QDateTime& now, int staleDays)
{
    const QDate today = now.date();
    if (s.kind == kDownloadKind)
        return judgeDownload(s, today, staleDays);
    // The last call taken over counts before the last byte received: with a limit of 2, a source
    // whose last call is three days old is stale even if bytes came today.
    const QDateTime last = s.lastStored.isValid() ? s.lastStored : s.lastReceived;
    const QString lastCall = s.lastStored.isValid()
                                 ? QStringLiteral("letzte Verbindung ") + when(s.lastStored, today)
                                 : QStringLiteral("noch keine Verbindung");
    const QDateTime since = last.isValid() ? last : s.started;
    // Without any date the age is set to the limit itself, so the source counts as stale below.
    const qint64 days = since.isValid() ? since.date().daysTo(today) : staleDays;
    // Checked before the age, so a collector that has ended is reported as such however recent its
    // data. The pid is tested too because a killed process leaves running set to true in its file.
    if (!s.running || !alive(s.pid))
        return {false, QStringLiteral("Sammeln beendet, %1").arg(lastCall)};
    if (days >= staleDays)
        return {false, staleText(days)};
    if (s.connectedSince.isValid())
        return {true, QStringLiteral("Anlage verbunden, %1").arg(lastCall)};
    return {true, QStringLiteral("Anlage nicht verbunden, %1").arg(lastCall)};
}

} // namespace orvan::download

namespace orvan::download {

StatusLine statusLine(const std::vector<std::pair<QString, Result<CollectorState>>>& states,
                      bool sourceSetUp, const QDateTime& now, int staleDays)
{
    StatusLine line;
    QStringList parts;
    bool collector = false;
    for (const auto& [name, state] : states) {
        if (!state) {
            parts << state.error();
            line.warning = true;
            continue;
        }
        // The download doesn't count as a collector: with a source set up and only a fresh
        // download state, the line still begins with the note that collecting never ran, and
        // warns.
        collector = collector || state->kind != kDownloadKind;
        const StateVerdict v = judgeState(*state, now, staleDays);
        parts << v.text;
        line.warning = line.warning || !v.fresh;
    }
    if (sourceSetUp && !collector) {
        parts.prepend(QStringLiteral("Anlage eingerichtet, aber das Sammeln lief noch nie"));
        line.warning = true;
    }
    line.text = parts.join(QStringLiteral("; "));
    return line;
}

} // namespace orvan::download
