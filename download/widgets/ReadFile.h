#pragma once

#include "formats/Definition.h"
#include "formats/Proposal.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace orvan::store {
class Maske;
}
namespace orvan::ui {
class Prompter;
}

namespace orvan::download {

// "Format der Datei": the formats to choose from for a file, the proposed one chosen.
class FormatWahl : public QDialog
{
    Q_OBJECT
public:
    FormatWahl(const std::vector<formats::Definition>& definitions,
               const formats::FormatProposal& proposal, const QString& file,
               QWidget* parent = nullptr);

    QComboBox* cbo_Format() const { return m_formats; }
    // What was proposed, or that the file is in no known format and what was expected.
    QLabel* lbl_Vorschlag() const { return m_proposal; }
    QPushButton* cmd_OK() const { return m_ok; }
    QPushButton* cmd_Abbrechen() const { return m_cancel; }
    // The name of the chosen format.
    QString chosen() const;

private:
    QComboBox* m_formats = nullptr;
    QLabel* m_proposal = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The command "Verbindungen einlesen…": asks for a file and its format, puts the file's bytes
// into a journal, and shows the calls the database does not hold yet in the review dialog,
// from which they are taken over as a download's are. Returns whether the dialog was shown
// (the caller then reloads the call list).
bool readFileReview(QWidget* parent, store::Maske& maske, ui::Prompter& prompter);

} // namespace orvan::download
