#pragma once

#include "CallListModel.h"
#include "Maske.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QGroupBox;
class QMenu;
class QToolBar;
class QTreeView;

namespace orvan::ui {
class Prompter;
}

namespace orvan::app {

// The main window: menu tree, toolbar, the call list of the current database.
class Main : public QMainWindow
{
    Q_OBJECT
public:
    explicit Main(ui::Prompter& prompter, QWidget* parent = nullptr);
    ~Main() override;

    // The load handler. Returns false when another instance runs: the program must then end
    // at once without showing anything.
    bool Form_Load(bool anotherInstanceRuns);

    // Public procedures other windows call.
    void DatenbankEinlesen();
    void MainCaption();
    void NewDatabase();

    // Command handlers, one per menu item.
    void mnu_createDB_Click();
    void mnu_openDB_Click();
    void mnu_Download_Click();
    void mnu_PrinterConfig_Click();
    void mnu_Ende_Click();
    void mnu_Übersicht_Click();
    void mnu_NSt_Click();
    void mnu_Com_Click(int index);
    void mnu_HilfeThemen_Click();
    void mnu_Info_Click();

    // The full path of the current database.
    QString DatabasePath;

    store::CallListModel& callList() { return *m_calls; }
    store::Maske* maske() { return m_maske.get(); }
    ui::Prompter& prompter() { return m_prompter; }
    QTreeView* lst_AlleVerb() const { return m_list; }
    QGroupBox* Frame1() const { return m_frame; }
    QToolBar* Toolbar() const { return m_toolbar; }
    QAction* menuItem(const QString& name) const;

    // The layout rules for the current size (also run on every resize).
    void applyLayoutRules();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void buildClientArea();
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption,
                     const QKeySequence& shortcut, void (Main::*handler)());
    void Form_Unload();
    store::Maske& loadMaske();

    ui::Prompter& m_prompter;
    std::unique_ptr<store::Maske> m_maske;
    store::CallListModel* m_calls = nullptr;
    QWidget* m_client = nullptr;
    QToolBar* m_toolbar = nullptr;
    QGroupBox* m_frame = nullptr;
    QTreeView* m_list = nullptr;
    QAction* m_com[2] = {nullptr, nullptr};
    bool m_unloaded = false;
};

} // namespace orvan::app
