// The main window's commands that hand calls out and bring old databases in.
#include "app/Main.h"

#include "common/Paths.h"
#include "common/Plural.h"
#include "common/Settings.h"
#include "export/core/CallExport.h"
#include "import/core/LegacyImport.h"
#include "ui/Prompter.h"

#include <QFileInfo>
#include <QProgressDialog>

namespace orvan::app {

namespace {

// Rows refused by a conversion named in its message; the rest are counted.
constexpr int kListedRefusals = 10;

// Builds the report that offerJetConversion shows after a conversion that ran through. The first
// sentence gives the count, the conversion's notes follow as paragraphs, and the refused rows come
// last, if there are any.
QString conversionReport(const importing::ImportOutcome& outcome, const QString& target)
{
    // Calls that were already stored count as taken. With 95 stored, 3 already there and 100 rows,
    // the text says 98 of 100, and the verb's singular or plural follows the 98, not the 100.
    const std::int64_t taken = outcome.stored + outcome.alreadyStored;
    QString text =
        QStringLiteral("%1 von %2 %3 in die neue Datenbank \"%4\" übernommen.")
            .arg(taken)
            .arg(common::verbindungen(outcome.rows))
            .arg(common::plural(taken, QStringLiteral("wurde"), QStringLiteral("wurden")))
            .arg(common::fileNamePart(target));
    for (const QString& note : outcome.notes)
        text += QStringLiteral("\r\r") + note;
    if (outcome.refused.empty())
        return text;
    text += QStringLiteral("\r\rNicht übernommen:");
    // The reason is filled in last, so a percent sign in it is not taken for another placeholder.
    for (size_t i = 0; i < outcome.refused.size() && int(i) < kListedRefusals; ++i)
        text += QStringLiteral("\rZeile %1: %2")
                    .arg(outcome.refused[i].row)
                    .arg(outcome.refused[i].reason);
    // With 13 refusals the loop lists 10 and this line counts the other 3. With exactly 10 nothing
    // is added.
    if (int(outcome.refused.size()) > kListedRefusals)
        text += QStringLiteral("\r… und %1 weitere (orvan-vuv-cli import nennt alle).")
                    .arg(int(outcome.refused.size()) - kListedRefusals);
    return text;
}

} // namespace

// Writes the rows on screen to a file of the user's choice. It ends in one of four ways: silently
// after success or a cancel, or with a message when the list changed or the writing failed.
void Main::mnu_Export_Click()
{
    const ui::FileDialogSettings settings{
        QStringLiteral("Verbindungen exportieren..."),
        ui::outputFolder(),
        QStringLiteral("Verbindungen.xlsx"),
        QStringLiteral("Excel-Datei (*.xlsx)|*.xlsx|CSV-Datei (*.csv)|*.csv"),
        QStringLiteral("xlsx"),
    };
    const QString chosen = m_prompter.ShowSave(this, settings);
    if (chosen.isEmpty() || !ui::confirmOutputTarget(m_prompter, this, chosen, {DatabasePath}))
        return;
    // A large table may still be loading. The row count below is the progress dialog's maximum, so
    // the list must be complete before it is read.
    waitForCallList();
    // Exports always shorten as set, whatever the list on screen shows.
    const exporting::Naming naming{m_calls->extensionNames(), m_calls->phoneBook(),
                                   ui::shortenSetting(m_prompter, this).digits};
    QProgressDialog progress(QStringLiteral("Die Verbindungen werden exportiert..."),
                             QStringLiteral("Abbrechen"), 0, m_calls->rowCount(), this);
    progress.setWindowTitle(QStringLiteral("Verbindungen exportieren"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // The rows are read from the list as they are written, and the progress dialog lets events
    // through (a filter's typing pause can end meanwhile): a list that changes stops the export.
    bool listChanged = false;
    // Both signals are sent before the model changes, so the flag is already set when writeCalls
    // next asks whether to go on.
    const auto noteChange = [&listChanged] { listChanged = true; };
    const QMetaObject::Connection reset =
        connect(m_calls, &QAbstractItemModel::modelAboutToBeReset, this, noteChange);
    const QMetaObject::Connection reordered =
        connect(m_calls, &QAbstractItemModel::layoutAboutToBeChanged, this, noteChange);
    Status s = exporting::writeCalls(chosen, exporting::shownRows(*m_calls), true, {DatabasePath},
                                     naming, [&](std::size_t done, std::size_t) {
                                         // For a window-modal dialog setValue also processes
                                         // pending events. A click on cancel or a change of the
                                         // list arrives in this call, which is why both are tested
                                         // after it and not before.
                                         progress.setValue(int(done));
                                         return !progress.wasCanceled() && !listChanged;
                                     });
    // The lambda holds a reference to a local variable while the connections are tied to the
    // window, which outlives this method. Left connected, the next reset of the list would write
    // to a variable that no longer exists.
    disconnect(reset);
    disconnect(reordered);
    // Has to be read before reset(), which clears the cancelled state.
    const bool cancelled = progress.wasCanceled();
    progress.reset();
    // A changed list takes precedence over a cancel and replaces whatever writeCalls returned, so
    // the user learns why the export stopped. A plain cancel ends without a message, even if
    // writeCalls reported an error for it.
    if (listChanged)
        s = Error{QStringLiteral("Die Liste hat sich während des Exports geändert; es wurde "
                                 "nichts gespeichert.")};
    else if (cancelled)
        return;
    if (!s)
        m_prompter.message(this,
                           QStringLiteral("Die Verbindungen konnten nicht exportiert werden:\r\r%1")
                               .arg(s.error()),
                           QStringLiteral("Fehler"), ui::Icon::Critical);
}

// Called by DatenbankEinlesen when a database does not open. True means that a converted database
// has taken the old one's place and has been read in. False covers another kind of file, a
// refusal, a cancelled file dialog and a failed conversion, and the caller then asks for another
// database.
bool Main::offerJetConversion(const QString& path)
{
    if (importing::fileKind(path) != importing::FileKind::Jet)
        return false;
    const QString title = QStringLiteral("Datenbank des alten Formats");
    if (m_prompter.message(this,
                           QStringLiteral("\"%1\" ist eine Datenbank des alten Formats (Jet), die "
                                          "dieses Programm nicht unmittelbar öffnen kann.\r\r"
                                          "Sollen ihre Verbindungen in eine neue Datenbank "
                                          "übernommen werden? Die alte Datei bleibt, wie sie ist.")
                               .arg(common::fileNamePart(path)),
                           title, ui::Icon::Question, ui::Buttons::YesNo,
                           ui::Answer::Yes) != ui::Answer::Yes)
        return false;
    const QString target = m_prompter.ShowSave(
        this,
        ui::FileDialogSettings{QStringLiteral("Neue Datenbank für die Verbindungen..."),
                               QFileInfo(path).absolutePath(), importing::convertedPath(path),
                               QStringLiteral("Datenbank (*.mdb)|*.mdb"), QStringLiteral("mdb")});
    if (target.isEmpty())
        return false;

    // The empty button text leaves out the cancel button, as the callback below has no way to stop
    // the conversion. The range 0 to 0 shows a busy bar until the first call brings a total.
    QProgressDialog progress(QStringLiteral("Die Verbindungen werden übernommen..."), QString(), 0,
                             0, this);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    auto outcome = importing::convertToNewDatabase(path, target, [&](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
    });
    progress.reset();
    if (!outcome) {
        m_prompter.message(this,
                           QStringLiteral("Die Datenbank \"%1\" konnte nicht übernommen "
                                          "werden:\r\r%2")
                               .arg(common::fileNamePart(path), outcome.error()),
                           QStringLiteral("Fehler"), ui::Icon::Critical);
        return false;
    }
    // A single refused row or note is enough to turn the information into a warning.
    m_prompter.message(this, conversionReport(*outcome, target), title,
                       outcome->refused.empty() && outcome->notes.isEmpty() ? ui::Icon::Information
                                                                            : ui::Icon::Warning);
    // The path must be set before DatenbankEinlesen, which opens whatever DatabasePath names. It
    // is changed only now, so a conversion that fails leaves it alone.
    DatabasePath = target;
    MainCaption();
    DatenbankEinlesen();
    return true;
}

} // namespace orvan::app
