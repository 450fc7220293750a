#pragma once

#include "download/widgets/AktuelleVerb.h"

#include <QString>

#include <functional>

class QWidget;

namespace orvan::download {
class Com;
}

namespace orvan::download {

// The command "Laden der Verbindungsdaten": shows the review dialog modally, whose load
// handler runs the download in the progress window. The caller reloads the call list after.
void runDownloadReview(QWidget* parent, store::Maske& maske, download::Com& com,
                       ui::Prompter& prompter);

// The same with the download given (for a stand-in or a test).
void runDownloadReview(QWidget* parent, store::Maske& maske, ui::Prompter& prompter,
                       DownloadStep download);

// At start-up: every journal of a download or of a file read in a format that ended neither
// in a take-over nor in a discard is shown again in the review dialog (a file's without the
// records the database holds already), after a notice that names the database the
// calls would go into. With openAnother (which lets the user open another database into
// maske, as the main window's own command does) the notice asks whether to open another one
// first, and comes back with the new one named. Journals whose calls the database holds
// already are marked finished without a word. Returns the number of dialogs shown; when it is
// not 0 the caller reloads the call list.
int recoverUnfinishedDownloads(QWidget* parent, store::Maske& maske, ui::Prompter& prompter,
                               const std::function<void()>& openAnother = {},
                               const QString& folder = journalFolder());

} // namespace orvan::download
