#pragma once

#include "store/CallListModel.h"
#include "store/Maske.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QShortcut;
class QMenu;
class QToolBar;

class QPrinter;

namespace orvan::ui {
class CallListView;
class Prompter;
} // namespace orvan::ui
namespace orvan::download {
class Com;
}
namespace orvan::reports {
class Report;
}

namespace orvan::app {

class HelpEngine;

class FilterRow;

// The main window: menu tree, toolbar, the call list of the current database.
class Main : public QMainWindow
{
    Q_OBJECT
public:
    // The prompter asks every question, the help engine shows help, the printer prints; all
    // three are the program's (main()) or a test's, and outlive the window.
    Main(ui::Prompter& prompter, HelpEngine& help, QPrinter& printer, QWidget* parent = nullptr);
    ~Main() override;

    // The load handler. Returns false when another instance runs: the program must then end
    // at once without showing anything.
    bool Form_Load(bool anotherInstanceRuns);

    // Public procedures other windows call.
    void DatenbankEinlesen();
    void MainCaption();
    void NewDatabase();

    // Restores the port choice from the settings store (default port 2); writes nothing.
    void ComPortEinlesen();
    // The serial port the download opens: 1 or 2.
    int comPortNumber() const;

    // Offers the calls of downloads that ended in neither a take-over nor a discard (the
    // program or the machine died in between) once more. Run once the window is shown.
    void recoverDownloads();

    // Command handlers, one per menu item.
    void mnu_createDB_Click();
    void mnu_openDB_Click();
    void mnu_openServerDB_Click();
    void mnu_Download_Click();
    void mnu_Einlesen_Click();
    void mnu_PrinterConfig_Click();
    void mnu_Ende_Click();
    void mnu_Übersicht_Click();
    void mnu_NSt_Click();
    void mnu_Statistik_Click();
    void mnu_Nebenstellen_Click();
    void mnu_Telefonbuch_Click();
    void mnu_Tarife_Click();
    void mnu_Kuerzen_Click();
    void mnu_Protokoll_Click();
    void mnu_Geschuetzt_Click();
    void mnu_Privatgespraeche_Click();
    void mnu_PrivatExport_Click();
    // Marks the selected calls private, or takes the mark off when every one of them is.
    void Privat_Click();
    void mnu_Aufbewahrung_Click();
    // Deletes the calls past the database's retention period, after asking.
    void retainCalls();
    void mnu_Com_Click(int index);
    void mnu_Anlage_Click();
    // "Schnittstellen…": the serial device of each port.
    void mnu_Schnittstellen_Click();
    void mnu_HilfeThemen_Click();
    void mnu_Info_Click();
    // "Exportieren…": the calls the list shows, to a CSV or an Excel file by its type.
    void mnu_Export_Click();

    // A toolbar click: runs the menu item's handler of that key (exact, case-sensitive);
    // any other key does nothing.
    void Toolbar_ButtonClick(const QString& key);
    // A click on a column header: flips SortDescending and sorts the list by that column.
    void lst_AlleVerb_ColumnClick(int column);
    // The toolbar's "drucken" and its menu item: the call list as shown, in a print preview.
    void CallListDrucken();
    // The list's number of calls and its order, in words (its accessible description).
    QString callListDescription() const;

    // 0 ascending, 1 descending; flipped by every column click.
    std::int16_t SortDescending = 0;

    // The full path of the current database.
    QString DatabasePath;

    store::CallListModel& callList() { return *m_calls; }
    // Waits (with a busy cursor) until the list holds every call, for what runs over all of
    // them: printing, exports, the reports' periods.
    void waitForCallList();
    store::Maske* maske() { return m_maske.get(); }
    ui::Prompter& prompter() { return m_prompter; }
    reports::Report& reportControl() { return *m_Report; }
    ui::CallListView* lst_AlleVerb() const { return m_list; }
    QGroupBox* Frame1() const { return m_frame; }
    QToolBar* Toolbar() const { return m_toolbar; }
    QAction* menuItem(const QString& name) const;
    // Toolbar button 1 to 13 (separators and the placeholder included).
    QAction* toolbarButton(int index) const;
    // Button 9, the gap that pushes "info", "help" and "ende" to the right end.
    QWidget* toolbarPlaceholder() const { return m_placeholder; }

    // Shows or hides the filter row above the call list (Ctrl+F, the toolbar's "suchen", Esc);
    // hidden, the list shows every call again.
    void showFilterRow(bool shown);
    bool filterRowShown() const;
    // Applies what the filter row says to the list now (it does so itself once typing pauses).
    void applyFilter();
    FilterRow* filterRow() const { return m_filterRow; }
    // The line below the list: number and sums of the calls shown.
    QLabel* totalsLine() const { return m_totals; }
    // The line beside it: how the exchange's collector and the nightly download stand, read
    // again from their state files every half minute (warning colour when one is not fresh).
    QLabel* sourceLine() const { return m_source; }
    void showSourceState();

    // Brings the window (or the dialog open on it) to the front: a second start asked for it.
    void bringToFront();

    // The layout rules for the current size (also run on every resize).
    void applyLayoutRules();
    // The rules for a window of this outer size in twips (borders, title and menu bar included).
    void applyLayoutRules(int windowWidth, int windowHeight);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void buildClientArea();
    void buildToolbar();
    // The names of the database in use beside the calls; the name columns only when set.
    void readNames();
    void showNameColumns();
    // Fits the name columns to the names they show (the longest of them, within reason).
    void fitNameColumns();
    // Widens the window so that the list shows every column side by side without scrolling.
    void widenToColumns();
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption,
                     const QKeySequence& shortcut, void (Main::*handler)());
    void Form_Unload();
    store::Maske& loadMaske();
    void restoreWindowState();
    void saveWindowState();
    void showTotals();
    // Handler B's message: the list could not be read whole.
    void tellReadFailure(const Status& read);
    void fitToolbarGap();
    // An old Jet database where a call database was expected: says so and offers to convert
    // it into a new database, which is then opened. False when nothing was converted.
    bool offerJetConversion(const QString& path);

    ui::Prompter& m_prompter;
    HelpEngine& m_help;
    QPrinter& m_printer;
    std::unique_ptr<store::Maske> m_maske;
    // The invisible controls: the serial line and the report control.
    std::unique_ptr<download::Com> m_Com;
    std::unique_ptr<reports::Report> m_Report;
    store::CallListModel* m_calls = nullptr;
    QWidget* m_client = nullptr;
    QToolBar* m_toolbar = nullptr;
    QGroupBox* m_frame = nullptr;
    ui::CallListView* m_list = nullptr;
    QWidget* m_placeholder = nullptr;
    FilterRow* m_filterRow = nullptr;
    QAction* m_filterAction = nullptr;
    QShortcut* m_escape = nullptr;
    QLabel* m_totals = nullptr;
    QLabel* m_source = nullptr;
    std::vector<QAction*> m_buttons;
    QAction* m_com[2] = {nullptr, nullptr};
    bool m_unloaded = false;
    bool m_framePlaced = false;
    // The names were read once: a width the user gave a name column holds until they change.
    bool m_namesRead = false;
};

} // namespace orvan::app
