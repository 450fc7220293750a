#pragma once

#include "common/Result.h"

#include <QDateTime>
#include <QString>

#include <vector>

// What a collector is doing, kept in a small file per source where the windows and the command
// line read it: whether it runs and is connected, when data last came, the calls of the day,
// the last error.
namespace orvan::download {

struct CollectorState
{
    // A collector's state, or that of the nightly download (kDownloadKind), which is never
    // running: it is judged by when it last read the exchange.
    QString kind;
    QString source;
    QString format;
    qint64 pid = 0;
    bool running = false;
    QDateTime started;
    QDateTime connectedSince; // invalid: not connected
    QDateTime lastReceived;   // the last byte from the exchange
    QDateTime lastStored;     // the last call taken over
    QDate day;                // of callsToday
    qint64 callsToday = 0;
    QString lastError;
    QDateTime lastErrorAt;
};

// The folder of the state files: "sammeln" in the data folder.
QString collectorStateFolder();
QString collectorStatePath(const QString& folderName);

inline const QString kDownloadKind = QStringLiteral("download");
// The state file of the download from the serial line (`orvan-vuv-cli download`).
QString downloadStatePath();
// Records a download's end: the exchange was read (stored calls, none on a quiet night) or it
// failed with error.
Status recordDownloadState(const QDateTime& at, qint64 stored, const QString& error);

// Written whole or not at all.
Status writeCollectorState(const QString& path, const CollectorState& state);
Result<CollectorState> readCollectorState(const QString& path);
// Every state file of the folder, by name.
std::vector<std::pair<QString, Result<CollectorState>>>
readCollectorStates(const QString& folder = collectorStateFolder());

// The settings key of the days without data after which a source counts as stale.
inline const QString kStaleDaysKey = QStringLiteral("Tage ohne Verbindungsdaten");
constexpr int kDefaultStaleDays = 2;
// The setting, or the default when it is missing or unreadable.
int staleDaysSetting();

struct StateVerdict
{
    bool fresh = false;
    QString text; // "Anlage verbunden, letzte Verbindung heute 14:02", "Seit 3 Tagen keine …"
};
// How a source stands at now: fresh while its collector runs and data came within staleDays
// days (or it started within them).
StateVerdict judgeState(const CollectorState& state, const QDateTime& now, int staleDays);

// The main window's status line from every state: the sources' verdicts side by side, a
// warning when one is not fresh. With no state at all it is empty, unless a source is set up
// for this PC ("Com-Port > Anlage…") whose collector never ran.
struct StatusLine
{
    QString text;
    bool warning = false;
};
StatusLine statusLine(const std::vector<std::pair<QString, Result<CollectorState>>>& states,
                      bool sourceSetUp, const QDateTime& now, int staleDays);

} // namespace orvan::download
