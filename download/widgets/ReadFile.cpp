/*
 * Brings call records from a file on disk to the review dialog. readFileReview asks for the path,
 * reads all bytes at once, has a format proposed from them, lets FormatWahl settle the format,
 * parses the records, journals the bytes and drops the records the database already holds, before
 * AktuelleVerb shows the rest. The steps build on one another, and a failure shows its message and
 * ends the run there. The slow steps go through busy; dialogs and messages stay outside it.
 */
#include "download/widgets/ReadFile.h"

#include "common/Plural.h"
#include "common/Settings.h"
#include "download/core/FileRead.h"
#include "download/widgets/AktuelleVerb.h"
#include "store/Maske.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvan::download {

namespace {

// Where the last file was read from, so that the next export of the exchange is found at once.
const QString kFolderKey = QStringLiteral("Einlesen Ordner");

ui::FileDialogSettings fileDialog()
{
    ui::FileDialogSettings settings;
    settings.DialogTitle = QStringLiteral("Verbindungen einlesen");
    const QString last = common::Settings::read(kFolderKey);
    // The stored folder may have been removed since, so it is used only while it exists; otherwise
    // the dialog starts in the home folder. The check for an empty path comes first because QDir
    // takes one as the working directory, which exists.
    settings.InitDir = !last.isEmpty() && QDir(last).exists() ? last : QDir::homePath();
    settings.FileName = QString();
    settings.Filter = QStringLiteral("Verbindungsdaten (*.csv;*.txt;*.log)|*.csv;*.txt;*.log|"
                                     "Alle Dateien (*.*)|*.*");
    return settings;
}

// Runs work under the wait cursor: reading and journalling a file of a million records takes
// seconds. Messages are shown after it, with the normal cursor.
template <typename Work> auto busy(Work work)
{
    // Qt keeps override cursors on a stack, so each one set needs its restore. The result waits in
    // a local, so that the cursor is back before the caller can show a message about it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto result = work();
    QApplication::restoreOverrideCursor();
    return result;
}

} // namespace

FormatWahl::FormatWahl(const std::vector<formats::Definition>& definitions,
                       const formats::FormatProposal& proposal, const QString& file,
                       QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormatWahl"));
    setWindowTitle(QStringLiteral("Format der Datei"));
    setWindowIcon(ui::dialogIcon());
    auto* layout = new QVBoxLayout(this);
    auto* question =
        new QLabel(QStringLiteral("In welchem Format sind die Verbindungen in der Datei \"%1\"?")
                       .arg(QDir::toNativeSeparators(file)),
                   this);
    question->setWordWrap(true);
    layout->addWidget(question);

    m_formats = new QComboBox(this);
    m_formats->setObjectName(QStringLiteral("cbo_Format"));
    // The label joins name and description for reading, but the bare name goes in as item data.
    // findData below and chosen() work on that data, so the label can change freely.
    for (const formats::Definition& def : definitions)
        m_formats->addItem(def.description.isEmpty()
                               ? def.name
                               : QStringLiteral("%1 – %2").arg(def.name, def.description),
                           def.name);
    question->setBuddy(m_formats);
    layout->addWidget(m_formats);

    m_proposal = new QLabel(this);
    m_proposal->setObjectName(QStringLiteral("lbl_Vorschlag"));
    m_proposal->setWordWrap(true);
    m_proposal->setTextFormat(Qt::PlainText);
    if (!proposal.name.isEmpty()) {
        // findData gives -1 for a name that is not in the list, which leaves nothing selected and
        // OK disabled.
        m_formats->setCurrentIndex(m_formats->findData(proposal.name));
        m_proposal->setText(QStringLiteral("Nach ihren ersten Zeilen ist die Datei im Format „%1“.")
                                .arg(proposal.name));
    } else {
        // A combo box selects its first entry by itself when entries are added, so the selection
        // is cleared to make the user choose.
        m_formats->setCurrentIndex(-1);
        m_proposal->setText(QStringLiteral("Die Datei ist in keinem bekannten Format. Erwartet "
                                           "wird eines dieser Formate:\n") +
                            proposal.expected);
    }
    layout->addWidget(m_proposal);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("cmd_OK"));
    m_ok->setDefault(true);
    m_cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cmd_Abbrechen"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Nothing is read before a format is chosen.
    const auto enable = [this] { m_ok->setEnabled(m_formats->currentIndex() >= 0); };
    connect(m_formats, &QComboBox::currentIndexChanged, this, enable);
    // The selection was set before the connection existed, so the button's first state has to be
    // set by hand.
    enable();
    m_formats->setFocus();
}

// Reads the item data, not the label. With nothing selected the data is an invalid QVariant, and
// the result is an empty string.
QString FormatWahl::chosen() const
{
    return m_formats->currentData().toString();
}

bool readFileReview(QWidget* parent, store::Maske& maske, ui::Prompter& prompter)
{
    const QString title = QStringLiteral("Verbindungen einlesen");
    const QString path = prompter.ShowOpen(parent, fileDialog());
    if (path.isEmpty())
        return false;
    common::Settings::write(kFolderKey, QFileInfo(path).absolutePath());
    QFile in(path);
    // A failed open and an empty file both give empty bytes, so the check that follows asks the
    // QFile itself: isOpen() shows a failed open, error() a read that broke off.
    const QByteArray bytes =
        busy([&in] { return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray(); });
    if (!in.isOpen() || in.error() != QFile::NoError) {
        prompter.message(parent,
                         QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden (%2).")
                             .arg(QDir::toNativeSeparators(path), in.errorString()),
                         title, ui::Icon::Critical);
        return false;
    }
    const std::vector<formats::Definition> definitions = formats::loadDefinitions();
    if (definitions.empty()) {
        prompter.message(parent,
                         QStringLiteral("Es ist kein Format für Verbindungsdaten installiert "
                                        "(Ordner \"%1\").")
                             .arg(QDir::toNativeSeparators(formats::builtInFolder())),
                         title, ui::Icon::Critical);
        return false;
    }
    FormatWahl choice(definitions, busy([&] { return formats::proposeFormat(bytes, definitions); }),
                      path, parent);
    if (choice.exec() != QDialog::Accepted)
        return false;
    // The search finds an entry because OK is enabled only with a format selected, and the list
    // was filled from this same vector. def refers into definitions, which therefore has to stay
    // unchanged until the end.
    const formats::Definition& def =
        *std::find_if(definitions.begin(), definitions.end(),
                      [&](const formats::Definition& d) { return d.name == choice.chosen(); });

    // A file in none of the format's layouts is refused before anything is written.
    auto read = busy([&] { return formats::readRecords(def, bytes); });
    if (!read) {
        // One arg call with all four values fills the places in a single pass, so a percent sign
        // in a file name is not taken for a place.
        prompter.message(parent,
                         QStringLiteral("Die Datei \"%1\" wird nicht gelesen:\r\r%2\r\rErwartet "
                                        "wird für „%3“: %4.")
                             .arg(QDir::toNativeSeparators(path), read.error(), def.name,
                                  formats::expectedLayout(def)),
                         title, ui::Icon::Critical);
        return false;
    }
    // The parsed records are moved into the journal step, so read is spent after this; everything
    // below uses got.
    auto got = busy([&] { return journalFile(def, bytes, std::move(read).value(), def.name); });
    if (!got) {
        prompter.message(parent,
                         QStringLiteral("Das Journal der Datei kann nicht angelegt werden:\r\r%1"
                                        "\r\rEs wird nichts eingelesen.")
                             .arg(got.error()),
                         title, ui::Icon::Critical);
        return false;
    }
    // Counted now, because the next step moves the calls out of got; only its read and journalPath
    // are used after that.
    const size_t inFile = got->calls.size();
    qint64 already = 0;
    auto pending =
        busy([&] { return pendingRecords(maske, def.name, std::move(got->calls), &already); });
    if (!pending) {
        prompter.message(parent, pending.error(), title, ui::Icon::Critical);
        return false;
    }
    QStringList notes = readNotes(got->read, def.name, got->journalPath);
    // With 3 of 10 records known, the text begins "3 der 10 Verbindungen sind"; prepend puts it
    // before the notes from reading.
    if (already > 0)
        notes.prepend(common::plural(already,
                                     QStringLiteral("%1 der %2 Verbindungen ist schon in der "
                                                    "Datenbank und wird nicht noch einmal "
                                                    "gezeigt."),
                                     QStringLiteral("%1 der %2 Verbindungen sind schon in der "
                                                    "Datenbank und werden nicht noch einmal "
                                                    "gezeigt."))
                          .arg(already)
                          .arg(inFile));
    if (!notes.isEmpty())
        prompter.message(parent, notes.join(u'\r'), QStringLiteral("Warnung"),
                         ui::Icon::Information);
    // Opened however many records are pending, even none; the note about records already in the
    // database has been shown by then.
    AktuelleVerb dialog(
        maske, prompter, got->journalPath, std::move(pending).value(), def.name, path,
        QStringLiteral("Aus \"%1\" (Format „%2“)").arg(QFileInfo(path).fileName(), def.name),
        parent);
    dialog.exec();
    return true;
}

} // namespace orvan::download
