// The main window's commands that run other subsystems' windows: download and reports.
#include "app/Main.h"

#include "app/ProtokollDialog.h"
#include "common/Paths.h"
#include "common/PortLock.h"
#include "download/widgets/DownloadReview.h"
#include "download/widgets/ReadFile.h"
#include "names/widgets/NamesDialogs.h"
#include "names/widgets/TariffDialog.h"
#include "reports/widgets/Report.h"
#include "reports/widgets/ReportLaunch.h"
#include "reports/widgets/StatisticsWindow.h"
#include "ui/Prompter.h"

namespace orvan::app {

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
    if (!maske.Data.isOpen() || maske.Data.connection().isReadOnly()) {
        m_prompter.message(
            this,
            QStringLiteral("Die Datenbank \"%1\" ist nicht geöffnet oder schreibgeschützt.\r\r"
                           "Bitte öffnen Sie eine Datenbank, in die die Verbindungen übernommen "
                           "werden können; die Daten bleiben so lange in der Anlage.")
                .arg(common::fileNamePart(DatabasePath)),
            QStringLiteral("Warnung"), ui::Icon::Information);
        return;
    }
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
}

namespace {

reports::ReportContext reportContext(Main& main)
{
    // The period dialogs start from the earliest and latest call of the whole list.
    main.waitForCallList();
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
    if (names::editExtensionNames(this, loadMaske().Data.connection(), m_prompter))
        readNames();
}

void Main::mnu_Telefonbuch_Click()
{
    if (names::editPhoneBook(this, loadMaske().Data.connection(), DatabasePath, m_prompter))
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

} // namespace orvan::app
