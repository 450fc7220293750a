#pragma once

#include "download/core/DownloadJob.h"
#include "download/core/Journal.h"
#include "download/core/NewCallsModel.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QTreeView;

namespace orvan::store {
class Maske;
}
namespace orvan::ui {
class Prompter;
}

namespace orvan::download {

// Runs one download: fills the list while the dialog is still hidden, handing every byte
// received to the journal first. The default shows the progress window.
using DownloadStep = std::function<Status(QWidget* dialog, download::NewCallsModel& lst_NeueVerb,
                                          download::ReceiveJournal& journal)>;

// The review dialog "Neue Verbindungen": the new calls, to be taken over or discarded.
class AktuelleVerb : public QDialog
{
    Q_OBJECT
public:
    // The calls of a new download, which the load handler runs with a fresh journal.
    AktuelleVerb(store::Maske& maske, ui::Prompter& prompter, DownloadStep download,
                 QWidget* parent = nullptr);
    // The calls read back from an unfinished journal.
    AktuelleVerb(store::Maske& maske, ui::Prompter& prompter, QString journalPath,
                 std::vector<JournalCall> calls, QWidget* parent = nullptr);
    // The records of a file read in a format, from its journal, taken over under source; the
    // change log names file, the summary adds note.
    AktuelleVerb(store::Maske& maske, ui::Prompter& prompter, QString journalPath,
                 std::vector<JournalCall> calls, const QString& source, const QString& file,
                 QString note, QWidget* parent = nullptr);
    ~AktuelleVerb() override;

    // Runs the load handler, then shows the dialog modally.
    int exec() override;

    QGroupBox* Frame1() const { return m_frame; }
    QTreeView* lst_NeueVerb() const { return m_list; }
    QPushButton* cmd_Verwerfen() const { return m_verwerfen; }
    QPushButton* cmd_Übernahme() const { return m_uebernahme; }
    // The count and totals of the listed calls, beside the buttons.
    QLabel* summary() const { return m_summary; }
    download::NewCallsModel& newCalls() { return m_calls; }
    // The journal of the calls shown; empty when none could be kept.
    QString journalPath() const;

    void Form_Load();
    void cmd_Übernahme_Click();
    void cmd_Verwerfen_Click();

protected:
    // Esc and the close button ask the discard warning, as cmd_Verwerfen does.
    void reject() override;

private:
    AktuelleVerb(store::Maske& maske, ui::Prompter& prompter, QWidget* parent);
    void buildControls();
    void showCalls(std::vector<JournalCall> calls);
    void reportFinishError(const QString& error);

    store::Maske& m_maske;
    ui::Prompter& m_prompter;
    DownloadStep m_download;
    std::unique_ptr<DownloadJob> m_job;
    // Each list item with its place in the journal, in list order.
    std::vector<JournalCall> m_items;
    download::NewCallsModel m_calls;
    QGroupBox* m_frame = nullptr;
    QTreeView* m_list = nullptr;
    QPushButton* m_verwerfen = nullptr;
    QPushButton* m_uebernahme = nullptr;
    QLabel* m_summary = nullptr;
    // Said below the totals: the bytes after the last whole line, or where a file's calls
    // come from.
    QString m_fragmentNote;
    bool m_loaded = false;
    // The calls come from a file, which keeps them: the discard warning says so.
    bool m_fromFile = false;
};

// The number of new calls in words, as a screen reader announces it.
QString newCallsText(int count);

// The discard warning's text.
QString discardWarningText();
// The same for the calls of a file, which are not lost with the list.
QString fileDiscardWarningText();

} // namespace orvan::download
