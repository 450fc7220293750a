// The main window's commands that run other subsystems' windows: download and reports.
#include "app/Main.h"

#include "app/AufbewahrungDialog.h"
#include "app/ProtokollDialog.h"
#include "common/Paths.h"
#include "common/PortLock.h"
#include "download/core/Retention.h"
#include "download/widgets/DownloadReview.h"
#include "download/widgets/ReadFile.h"
#include "export/core/PrivateStatementExport.h"
#include "names/widgets/NamesDialogs.h"
#include "names/widgets/ProtectedNumbersDialog.h"
#include "names/widgets/TariffDialog.h"
#include "reports/core/PrivateStatement.h"
#include "reports/widgets/Report.h"
#include "reports/widgets/ReportLaunch.h"
#include "reports/widgets/StatisticsWindow.h"
#include "ui/CallListView.h"
#include "ui/Prompter.h"

namespace orvan::app {

// Works in three steps that must keep their order: take the lock, make sure a writable database is
// open, then download. Each of the two checks leaves with a message before the exchange is asked
// for anything. The lock is a local object, so it lives until the handler returns, past the review
// and the reload of the list.
void Main::mnu_Download_Click()
{
    // One download at a time: the command-line companion may be running one.
    common::PortLock lock(common::PortLock::Holder::Window);
    if (!lock.acquire()) {
        m_prompter.message(
            this,
            QStringLiteral(
                "Es läuft gerade ein Download von der Anlage (Kommandozeilenprogramm).\r\r"
                "Bitte versuchen Sie es nach dessen Ende noch einmal."),
            QStringLiteral("Warnung"), ui::Icon::Information);
        return;
    }
    // The exchange deletes what it hands out: without a database to take the calls into,
    // nothing is fetched, and the exchange keeps them.
    store::Maske& maske = loadMaske();
    // The order of the two tests matters: the database object is only asked for its read-only
    // state once the data is known to be open.
    if (!maske.Data.isOpen() || maske.Data.database()->readOnly()) {
        m_prompter.message(
            this,
            QStringLiteral("Die Datenbank \"%1\" ist nicht geöffnet oder schreibgeschützt.\r\r"
                           "Bitte öffnen Sie eine Datenbank, in die die Verbindungen übernommen "
                           "werden können; die Daten bleiben so lange in der Anlage.")
                .arg(common::fileNamePart(DatabasePath)),
            QStringLiteral("Warnung"), ui::Icon::Information);
        return;
    }
    // The review reports nothing back here, so the list is read again however it ended.
    download::runDownloadReview(this, maske, *m_Com, m_prompter);
    DatenbankEinlesen();
}

void Main::mnu_Einlesen_Click()
{
    // A file keeps its calls: without a database to take them into, nothing is read.
    store::Maske& maske = loadMaske();
    if (!maske.Data.isOpen() || maske.Data.ReadOnly) {
        m_prompter.message(
            this,
            QStringLiteral("Die Datenbank \"%1\" ist nicht geöffnet oder schreibgeschützt.\r\r"
                           "Bitte öffnen Sie eine Datenbank, in die die Verbindungen übernommen "
                           "werden können.")
                .arg(common::fileNamePart(DatabasePath)),
            QStringLiteral("Warnung"), ui::Icon::Information);
        return;
    }
    // Unlike the download, reading a file returns whether a reload is needed; on false the list
    // keeps its contents and is not read again.
    if (download::readFileReview(this, maske, m_prompter))
        DatenbankEinlesen();
}

void Main::recoverDownloads()
{
    // The calls go into the database open now, the last one opened; the notice names it and
    // offers to open another first.
    if (download::recoverUnfinishedDownloads(this, loadMaske(), m_prompter,
                                             [this] { mnu_openDB_Click(); }) > 0)
        DatenbankEinlesen();
    // Runs whether or not any calls were recovered, and after the reload, so calls just taken in
    // are already in the database when the retention plan is made.
    retainCalls();
}

// Plans first, asks, then deletes by that same plan. It returns silently when no database is open,
// when it cannot be written, when no period is set or when nothing is due, so callers can run it
// without checking first.
void Main::retainCalls()
{
    store::Maske& maske = loadMaske();
    // The connection's read-only flag counts only for a database that is not on a server; with a
    // server the second half of the test is skipped.
    if (!maske.Data.isOpen() || (!maske.Data.server() && maske.Data.connection().isReadOnly()))
        return;
    auto plan = download::planRetention(maske.Data, QDate::currentDate());
    if (!plan) {
        m_prompter.message(this, plan.error(), QStringLiteral("Aufbewahrung"), ui::Icon::Warning);
        return;
    }
    // A period of 0 months means calls are kept without limit: nothing is asked and nothing is
    // deleted.
    if (plan->calls.months == 0 || plan->empty())
        return;
    // section(": ", 1) drops the summary's lead-in up to the first ": " and keeps the rest, later
    // colons included: "A: b: c" gives "b: c". A summary without ": " would leave %3 empty. The
    // three values go in with one arg() call, so a "%2" in the file name is not taken for a
    // placeholder.
    const QString text =
        QStringLiteral("Die Datenbank \"%1\" bewahrt Verbindungen %2 auf. Danach zu löschen sind "
                       "%3.\r\rDie Summen je Nebenstelle und Monat bleiben für die Übersicht "
                       "erhalten; die Löschung wird im Protokoll vermerkt.\r\rJetzt löschen?")
            .arg(common::fileNamePart(DatabasePath), store::retentionText(plan->calls.months),
                 download::retentionSummary(*plan).section(QStringLiteral(": "), 1));
    if (m_prompter.message(this, text, QStringLiteral("Aufbewahrung"), ui::Icon::Question,
                           ui::Buttons::YesNo, ui::Answer::No) != ui::Answer::Yes)
        return;
    // Takes the plan the question was worded from, not a new one, so what was confirmed is what is
    // handed over for deletion.
    auto done = download::applyRetention(maske.Data, *plan);
    if (!done)
        m_prompter.message(this, done.error(), QStringLiteral("Aufbewahrung"), ui::Icon::Critical);
    // Also reached after a failed deletion, so that the list shows what the database holds then.
    DatenbankEinlesen();
}

void Main::mnu_Aufbewahrung_Click()
{
    store::Maske& maske = loadMaske();
    // A closed database is turned into an error result, so that it and a failed read share the one
    // message below.
    auto months = maske.Data.isOpen()
                      ? store::readRetentionMonths(maske.Data)
                      : Result<int>(Error{QStringLiteral("Es ist keine Datenbank geöffnet.")});
    if (!months) {
        m_prompter.message(this, months.error(), QStringLiteral("Aufbewahrung"),
                           ui::Icon::Critical);
        return;
    }
    AufbewahrungDialog dialog(*months, this);
    // Confirming the dialog with the period unchanged counts as a cancel: nothing is written and
    // no deletion is offered.
    if (dialog.exec() != QDialog::Accepted || dialog.months() == *months)
        return;
    if (Status s = store::writeRetentionMonths(maske.Data, dialog.months()); !s) {
        m_prompter.message(this, s.error(), QStringLiteral("Aufbewahrung"), ui::Icon::Critical);
        return;
    }
    // A new period applies at once, but retainCalls() still asks before it deletes; declining
    // leaves the new period stored.
    retainCalls();
}

namespace {

reports::ReportContext reportContext(Main& main)
{
    // The period dialogs start from the earliest and latest call of the whole list.
    main.waitForCallList();
    // The path is passed as a function, so a report reads the one current when it asks. The
    // function holds a reference to the window and must not be called after the window is gone.
    return reports::ReportContext{&main, main.prompter(), [&main] { return main.DatabasePath; },
                                  main.callList(), common::resourceFolder()};
}

} // namespace

void Main::mnu_Übersicht_Click()
{
    reports::mnu_Übersicht(*m_Report, reportContext(*this));
}

void Main::mnu_NSt_Click()
{
    reports::mnu_NSt(*m_Report, reportContext(*this));
}

void Main::mnu_Statistik_Click()
{
    reports::mnu_Statistik(reportContext(*this), m_printer);
}

void Main::mnu_Nebenstellen_Click()
{
    // A change of names needs only readNames(); the calls themselves stay as they are and are not
    // read again.
    if (names::editExtensionNames(this, loadMaske().Data.database(), m_prompter))
        readNames();
}

void Main::mnu_Telefonbuch_Click()
{
    if (names::editPhoneBook(this, loadMaske().Data.database(), DatabasePath, m_prompter))
        readNames();
}

void Main::mnu_Tarife_Click()
{
    names::editTariffs(this, loadMaske().Data, DatabasePath, m_prompter);
}

void Main::mnu_Kuerzen_Click()
{
    if (names::editShortening(this))
        readNames();
}

void Main::mnu_Protokoll_Click()
{
    store::Maske& maske = loadMaske();
    auto entries = maske.Data.isOpen()
                       ? store::readChangeLog(maske.Data)
                       : Result<std::vector<store::ChangeEntry>>(
                             Error{QStringLiteral("Die Datenbank \"%1\" ist nicht geöffnet.")
                                       .arg(common::fileNamePart(DatabasePath))});
    if (!entries) {
        m_prompter.message(this, entries.error(), QStringLiteral("Protokoll"), ui::Icon::Critical);
        return;
    }
    ProtokollDialog dialog(*entries, this);
    dialog.exec();
}

void Main::mnu_Geschuetzt_Click()
{
    if (names::editProtectedNumbers(this, loadMaske().Data, m_prompter))
        DatenbankEinlesen(); // the prefix may make other calls private
}

void Main::mnu_Privatgespraeche_Click()
{
    reports::mnu_Privatgespraeche(*m_Report, reportContext(*this));
}

void Main::mnu_PrivatExport_Click()
{
    // The period dialog calls the function below with the chosen dates and gets its Status back,
    // which carries a failure to build or write the statement.
    reports::askPrivatePeriod(reportContext(*this), [this](QDate from, QDate to) -> Status {
        const ui::FileDialogSettings settings{
            QStringLiteral("Privatgespräche exportieren..."),
            ui::outputFolder(),
            QStringLiteral("Privatgespräche.xlsx"),
            QStringLiteral("Excel-Datei (*.xlsx)|*.xlsx|CSV-Datei (*.csv)|*.csv"),
            QStringLiteral("xlsx"),
        };
        const QString chosen = m_prompter.ShowSave(this, settings);
        // An empty name means the save dialog was cancelled. That and a declined target both
        // return an empty Status, which is success, so neither counts as an error.
        if (chosen.isEmpty() || !ui::confirmOutputTarget(m_prompter, this, chosen, {DatabasePath}))
            return {};
        // The statement is built from the database path and the period, not from the list, so a
        // filter set in the window does not narrow the export.
        reports::PrivateStatementJob job{
            reports::privateStatementDefinition(common::resourceFolder()), DatabasePath, from, to,
            QDate::currentDate()};
        auto statement = reports::buildPrivateStatement(job);
        if (!statement)
            return Error{statement.error()};
        return exporting::writePrivateStatement(chosen, statement->lines, true, {DatabasePath});
    });
}

void Main::Privat_Click()
{
    store::Maske& maske = loadMaske();
    QList<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows << index.row();
    // Without a selection the current row is used, so the command also works on a call that merely
    // has the focus.
    if (rows.isEmpty() && m_list->currentIndex().isValid())
        rows << m_list->currentIndex().row();
    if (rows.isEmpty() || !maske.Data.isOpen())
        return;
    // Marked when any of them is not private yet; otherwise every mark is taken off.
    const bool mark =
        std::any_of(rows.begin(), rows.end(), [this](int r) { return !m_calls->isPrivate(r); });
    std::vector<store::CallIdentity> calls;
    store::CallTotals sums;
    for (int r : rows) {
        // Skips rows already in the wanted state. With rows private, open, private, mark is true
        // and only the second is collected; with three private rows mark is false and all three
        // are. The sums therefore cover just the calls that change.
        if (m_calls->isPrivate(r) == mark)
            continue;
        calls.push_back(m_calls->identity(r));
        // The duration is parsed back from the list's text; a duration, unit count or amount that
        // is missing or unreadable adds 0, and the call is still included.
        const std::optional<std::int32_t> seconds =
            store::parseDuration(QStringView(m_calls->text(r, store::Dauer)));
        sums.addCall(seconds.value_or(0), m_calls->units(r).value_or(0),
                     m_calls->amount(r).value_or(0));
    }
    const auto changed = store::setPrivateMarks(maske.Data, calls, mark, sums);
    // The list's privacy is read again only after the marks were written; if writing fails, its
    // error is passed on and the list stays untouched. The check further down uses the same row
    // numbers, so the refresh must not reorder or remove rows.
    Status s = changed ? m_calls->refreshPrivacy(maske.Data) : Status(Error{changed.error()});
    if (!s) {
        m_prompter.message(this, s.error(), QStringLiteral("Privatgespräche"), ui::Icon::Critical);
        return;
    }
    // A call private by the phone book or the prefix stays private without its mark.
    if (!mark &&
        std::any_of(rows.begin(), rows.end(), [this](int r) { return m_calls->isPrivate(r); }))
        m_prompter.message(this,
                           QStringLiteral("Die Markierung ist aufgehoben. Verbindungen, die das "
                                          "Telefonbuch oder die Vorwahl für Privatgespräche als "
                                          "privat ausweist, bleiben Privatgespräche."),
                           QStringLiteral("Privatgespräche"), ui::Icon::Information);
}

} // namespace orvan::app
