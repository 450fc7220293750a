/*
 * Shows the calls just received from the exchange, from an unfinished journal or from a file, and
 * lets the user store or discard them. Calls reach the list in two ways: a constructor resumes a
 * job with calls already read, or the first exec() runs the download step through Form_Load().
 * Both end in showCalls(), which fills the model, keeps the same calls in m_items and writes the
 * totals. The two buttons then work on m_job: a take-over closes the dialog once no call is
 * refused, otherwise the refused ones stay listed for another try. Esc and the close button take
 * the same path as discarding.
 */
#include "download/widgets/AktuelleVerb.h"

#include "common/Plural.h"
#include "download/core/TakeOver.h"
#include "store/Maske.h"
#include "store/Privacy.h"
#include "store/Totals.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"
#include "ui/WindowMemory.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

namespace orvan::download {

namespace {

// At most this many refused calls are named one by one in the message.
constexpr int kNamedRejects = 10;

// items must be the very list the take-over was given, in the same order, since each refused call
// is known only by its index into it.
QString rejectedText(const std::vector<RejectedCall>& rejected,
                     const std::vector<JournalCall>& items)
{
    // The verb follows the number of refused calls, not the number offered: 1 refused of 12 takes
    // "konnte", 2 of 12 take "konnten".
    QString text = QStringLiteral("%1 von %2 %3 nicht übernommen werden, weil ein Wert nicht "
                                  "umgewandelt werden kann:\r")
                       .arg(rejected.size())
                       .arg(common::verbindungen(qint64(items.size())))
                       .arg(common::plural(qint64(rejected.size()), QStringLiteral("konnte"),
                                           QStringLiteral("konnten")));
    for (int i = 0; i < int(rejected.size()) && i < kNamedRejects; ++i) {
        const RejectedCall& call = rejected[size_t(i)];
        const store::CallTexts& texts = items[size_t(call.index)].texts;
        // Indices count from 0 and the message from 1, so index 4 is named Verbindung 5. The last
        // four texts go into one arg() call, which fills them in a single pass: a "%1" among
        // characters read from the line is not taken for a placeholder.
        text += QStringLiteral("\rVerbindung %1 (%2 %3, Tln %4): %5")
                    .arg(call.index + 1)
                    .arg(texts[store::Datum].trimmed(), texts[store::Uhrzeit].trimmed(),
                         texts[store::Nst].trimmed(), call.reason);
    }
    // With 13 refused calls, ten are named above and this line adds "... und 3 weitere."
    if (int(rejected.size()) > kNamedRejects)
        text += QStringLiteral("\r... und %1 weitere.").arg(int(rejected.size()) - kNamedRejects);
    // This holds because the take-over stores every item it does not refuse, and
    // cmd_Übernahme_Click() puts exactly the refused ones back into the list.
    text += QStringLiteral(
        "\r\rAlle übrigen Verbindungen sind gespeichert. Die nicht übernommenen bleiben in der "
        "Liste; mit \"Verwerfen\" können Sie sie löschen.");
    return text;
}

} // namespace

QString newCallsText(int count)
{
    if (count == 0)
        return QStringLiteral("Keine neuen Verbindungen geladen");
    return common::counted(count, QStringLiteral("neue Verbindung"),
                           QStringLiteral("neue Verbindungen")) +
           QStringLiteral(" geladen");
}

QString discardWarningText()
{
    return QStringLiteral(
               "Wenn Sie die Verbindungen nicht übernehmen, werden sie UNWIEDERUFLICH GELÖSCHT!") +
           QStringLiteral(" Es ist nicht möglich, sie erneut aus der Anlage zu laden,") +
           QStringLiteral(" da die daten nach jedem Laden aus der Anlage gelöscht werden!") +
           QStringLiteral("\r\r") + QStringLiteral("Wollen Sie die Daten WIRKLICH VERWERFEN?");
}

QString fileDiscardWarningText()
{
    return QStringLiteral("Wenn Sie die Verbindungen nicht übernehmen, werden sie nicht "
                          "gespeichert. Die Datei und ihr Journal bleiben erhalten; Sie können "
                          "sie später noch einmal einlesen.\r\rWollen Sie die Daten verwerfen?");
}

// The other constructors delegate to this one, so the controls exist before any of them calls
// showCalls(), which writes to m_summary. It sets no job.
AktuelleVerb::AktuelleVerb(store::Maske& maske, ui::Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_maske(maske), m_prompter(prompter)
{
    buildControls();
}

// Keeps the step without running it: nothing is read from the exchange until exec() reaches
// Form_Load(), which first creates the journal.
AktuelleVerb::AktuelleVerb(store::Maske& maske, ui::Prompter& prompter, DownloadStep download,
                           QWidget* parent)
    : AktuelleVerb(maske, prompter, parent)
{
    m_download = std::move(download);
}

AktuelleVerb::AktuelleVerb(store::Maske& maske, ui::Prompter& prompter, QString journalPath,
                           std::vector<JournalCall> calls, QWidget* parent)
    : AktuelleVerb(maske, prompter, parent)
{
    // The job has to get the calls before the next line moves them away; the other way round it
    // would resume with a list already emptied.
    m_job = DownloadJob::resume(journalPath, calls);
    showCalls(std::move(calls));
}

AktuelleVerb::AktuelleVerb(store::Maske& maske, ui::Prompter& prompter, QString journalPath,
                           std::vector<JournalCall> calls, const QString& source,
                           const QString& file, QString note, QWidget* parent)
    : AktuelleVerb(maske, prompter, parent)
{
    m_job = DownloadJob::resume(journalPath, calls, source, file);
    // Set before showCalls(), which puts the note below the totals.
    m_fragmentNote = std::move(note);
    // Selects the milder question when discarding, as the file and its journal are kept.
    m_fromFile = true;
    showCalls(std::move(calls));
}

AktuelleVerb::~AktuelleVerb() = default;

void AktuelleVerb::buildControls()
{
    setObjectName(QStringLiteral("AktuelleVerb"));
    setWindowTitle(QStringLiteral("Neue Verbindungen"));
    setWindowIcon(ui::dialogIcon());
    // A tool window keeps out of the taskbar; only the close button on its narrow caption.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // A twip is 1/1440 inch, so at 96 dpi the client area is 477 by 277 pixels. The positions
    // below count in the same unit: the frame ends at 60 + 7035 = 7095 and leaves a margin of 60
    // on the right as on the left.
    ui::setFixedClientSizeTwips(this, 7155, 4155);

    m_frame = new QGroupBox(QStringLiteral("Neue Verbindungen "), this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    ui::placeTwips(m_frame, 60, 60, 7035, 3495);

    m_list = new QTreeView(m_frame);
    m_list->setObjectName(QStringLiteral("lst_NeueVerb"));
    ui::placeTwips(m_list, 120, 240, 6795, 3135);
    // The model comes before the header settings and the column widths: a header has no sections
    // to size until its view has a model.
    m_list->setModel(&m_calls);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    // Rows keep the order in which showCalls() appended them, so row n stands for m_items[n].
    m_list->setSortingEnabled(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setSectionsClickable(false);
    m_list->header()->setSectionsMovable(false);
    m_list->header()->setStretchLastSection(true);
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->header()->setMinimumSectionSize(1);
    ui::fitCallColumns(m_list);
    new ui::ColumnMemory(m_list, ui::kReviewColumnsKey);

    m_verwerfen = new QPushButton(QStringLiteral("&Verwerfen"), this);
    m_verwerfen->setObjectName(QStringLiteral("cmd_Verwerfen"));
    ui::placeTwips(m_verwerfen, 4440, 3660, 1215, 375);
    m_uebernahme = new QPushButton(QStringLiteral("Über&nehmen"), this);
    m_uebernahme->setObjectName(QStringLiteral("cmd_Übernahme"));
    ui::placeTwips(m_uebernahme, 5820, 3660, 1215, 375);
    m_uebernahme->setDefault(true);

    m_list->setAccessibleName(QStringLiteral("Neue Verbindungen"));
    m_verwerfen->setAccessibleDescription(
        QStringLiteral("Die neuen Verbindungen nach einer Rückfrage löschen (Esc)"));
    m_uebernahme->setAccessibleDescription(
        QStringLiteral("Die neuen Verbindungen in die Datenbank übernehmen (Eingabe)"));
    // The number of calls is spoken with the dialog and the list, and again when it changes.
    const auto describe = [this] {
        // The three signals below are sent after the model has changed, so rowCount() is already
        // the new number here.
        const QString text = newCallsText(m_calls.rowCount());
        setAccessibleDescription(text);
        m_list->setAccessibleDescription(text);
    };
    connect(&m_calls, &QAbstractItemModel::modelReset, this, describe);
    connect(&m_calls, &QAbstractItemModel::rowsInserted, this, describe);
    connect(&m_calls, &QAbstractItemModel::rowsRemoved, this, describe);
    // No signal has come yet for the empty list, so the first description is set by hand.
    describe();

    // Beside the buttons, so that the window keeps its size.
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("Summen"));
    m_summary->setWordWrap(true);
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ends at 60 + 4320 = 4380, 60 short of the discard button at 4440; a wider label would run
    // under it.
    ui::placeTwips(m_summary, 60, 3585, 4320, 510);

    connect(m_verwerfen, &QPushButton::clicked, this, [this] { cmd_Verwerfen_Click(); });
    connect(m_uebernahme, &QPushButton::clicked, this, [this] { cmd_Übernahme_Click(); });
    m_list->setFocus();
}

// Empty as long as there is no job: before the download has begun, or when its journal could not
// be created.
QString AktuelleVerb::journalPath() const
{
    return m_job ? m_job->journalPath() : QString();
}

// Loads once: a second exec() shows the same calls without downloading again. If m_loaded is still
// false after loading, no journal could be created, and the dialog ends as rejected without having
// been shown.
int AktuelleVerb::exec()
{
    if (!m_loaded)
        Form_Load();
    if (!m_loaded)
        return Rejected;
    return QDialog::exec();
}

void AktuelleVerb::Form_Load()
{
    ui::centreOnScreen(this);
    // Dialogs with calls already read have no step; their constructor has filled the list, and
    // loading goes on with the database check and the privacy rules.
    if (m_download) {
        // Without a journal a call could be lost between download and decision; the exchange
        // keeps its records as long as they are not read, so nothing is read then.
        auto job = DownloadJob::start();
        if (!job) {
            m_prompter.message(
                this,
                QStringLiteral("Das Download-Journal kann nicht angelegt werden:\r\r%1\r\r"
                               "Die Verbindungen werden nicht aus der Anlage geladen, damit keine "
                               "verloren gehen kann.")
                    .arg(job.error()),
                QStringLiteral("Fehler"), ui::Icon::Critical);
            return;
        }
        m_job = std::move(job).value();
        // Declared outside the step because it is needed twice: in the report to the job, and in
        // the message about an incomplete journal further down.
        QString runError;
        const DownloadedCalls& got = m_job->download(
            [this, &runError](download::NewCallsModel& list, download::ReceiveJournal& journal) {
                // A failed run does not end the loading. Its error goes into the report, and the
                // calls received up to then are listed like those of a complete run.
                const Status run = m_download(this, list, journal);
                if (!run)
                    runError = run.error();
                return RunReport{{}, runError};
            });
        if (got.fragment > 0)
            m_fragmentNote =
                QStringLiteral("Am Ende %1 Zeichen ohne ganze Verbindung (im Journal).")
                    .arg(got.fragment);
        // Passes a copy, so got.calls can still be counted for the message below.
        showCalls(got.calls);
        if (!got.damaged.empty()) {
            // Carries the damaged stretches alone, so that the notes do not repeat the unfinished
            // end, which already stands below the totals.
            DownloadedCalls damage;
            damage.damaged = got.damaged;
            m_prompter.message(
                this,
                downloadNotes(damage, m_job->journalPath()).join(u'\r') +
                    QStringLiteral("\r\rDie Anlage hat Zeichen gesendet, die zu keiner ganzen "
                                   "Verbindung gehören (eine Störung auf der Leitung). Die "
                                   "übrigen Verbindungen stehen in der Liste."),
                QStringLiteral("Warnung"), ui::Icon::Information);
        }
        // These calls exist nowhere but in the list, so closing without a take-over loses them.
        // With 2 of 12 the text reads "2 der 12 Verbindungen stehen nur in der Liste; übernehmen
        // Sie sie jetzt, sonst sind sie verloren."
        if (got.notInJournal > 0)
            m_prompter.message(
                this,
                QStringLiteral("Das Download-Journal \"%1\" ist unvollständig%2.\r\r%3 "
                               "jetzt, sonst %4 verloren.")
                    .arg(m_job->journalPath(),
                         runError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(runError),
                         common::plural(got.notInJournal,
                                        QStringLiteral("%1 der %2 Verbindungen steht nur in der "
                                                       "Liste; übernehmen Sie sie"),
                                        QStringLiteral("%1 der %2 Verbindungen stehen nur in der "
                                                       "Liste; übernehmen Sie sie"))
                             .arg(got.notInJournal)
                             .arg(got.calls.size()),
                         common::plural(got.notInJournal, QStringLiteral("ist sie"),
                                        QStringLiteral("sind sie"))),
                QStringLiteral("Warnung"), ui::Icon::Information);
    }
    // The database's whole-file check, while the dialog opens rather than when the user
    // takes the calls over; a failure is found again, and reported, by the take-over.
    if (m_maske.Data.isOpen() && !m_items.empty())
        (void)m_maske.Data.checkBeforeWriting();
    if (m_maske.Data.isOpen()) {
        auto rules = store::readPrivacyRules(m_maske.Data);
        // Shortened as the list on screen shortens.
        const common::ShortenSetting shorten = ui::shortenSetting(m_prompter, this);
        // Rules that cannot be read are passed as nullopt, which differs from rules that were read
        // and are empty. 0 digits means that the screen setting is off. The list is already filled
        // at this point.
        m_calls.setPrivacy(rules ? std::optional(std::move(rules).value()) : std::nullopt,
                           shorten.onScreen ? shorten.digits : 0);
    }
    // Set last, so that the early return above leaves it false and exec() can tell that loading
    // failed.
    m_loaded = true;
    ui::centreOnScreen(this);
}

// Replaces list, m_items and totals together, so that they describe the same calls. Also used
// after a partial take-over, with the refused calls.
void AktuelleVerb::showCalls(std::vector<JournalCall> calls)
{
    m_calls.clear();
    for (const JournalCall& call : calls)
        m_calls.append(call.texts, call.privat);
    m_items = std::move(calls);

    const auto [totals, unreadable] = reviewTotals(m_items);
    // The count is of every call in the list, the sums are of those that can be read.
    store::CallTotals shown = totals;
    // With 12 calls of which 1 cannot be read, the count says 12, the sums cover 11, and " (ohne 1
    // nicht lesbare)" is added below.
    shown.count = std::int64_t(m_items.size());
    QString text = store::totalsText(
        shown, store::TotalsWording().withoutDuration().counting(
                   QStringLiteral("neue Verbindung"), QStringLiteral("neue Verbindungen")));
    if (unreadable > 0)
        text += QStringLiteral(" (ohne %1 nicht lesbare)").arg(unreadable);
    if (!m_fragmentNote.isEmpty())
        text += u'\n' + m_fragmentNote;
    m_summary->setText(text);
}

void AktuelleVerb::cmd_Übernahme_Click()
{
    // A copy, because showCalls() below replaces m_items while the refused indices and
    // rejectedText() still refer to the list as it was offered. m_job must be set by now.
    const std::vector<JournalCall> items = m_items;
    // On an error nothing was stored, and m_items and the list are untouched, so the same button
    // can simply be pressed again.
    auto outcome = m_job->takeOver(m_maske, items);
    if (!outcome) {
        m_prompter.message(
            this,
            outcome.error() +
                QStringLiteral(
                    "\r\rEs wurde keine Verbindung gespeichert. Die Verbindungen bleiben "
                    "in der Liste; beheben Sie den Fehler und übernehmen Sie sie erneut."),
            QStringLiteral("Fehler"), ui::Icon::Critical);
        return;
    }
    // Calls no tariff of the table matched are stored with 0: the user should know, to add
    // the tariff. Without any tariff the amounts are simply not charged.
    if (outcome->hasTariffs && outcome->withoutTariff > 0)
        m_prompter.message(this,
                           download::tariffLines(*outcome).join(u'\r') +
                               QStringLiteral("\r\rDie Tariftabelle steht unter „Extras“ > "
                                              "„Tarife…“."),
                           QStringLiteral("Übernahme"), ui::Icon::Information);
    // The calls are stored by now; trouble finishing the journal is reported but does not keep the
    // dialog open.
    if (outcome->rejected.empty()) {
        reportFinishError(m_job->finishError());
        accept();
        return;
    }
    // If calls 1 and 3 of five are refused, the list shrinks to these two and the next attempt
    // offers just them, without the three already stored.
    std::vector<JournalCall> left;
    for (const RejectedCall& call : outcome->rejected)
        left.push_back(items[size_t(call.index)]);
    showCalls(std::move(left));
    m_prompter.message(this, rejectedText(outcome->rejected, items), QStringLiteral("Fehler"),
                       ui::Icon::Critical);
}

void AktuelleVerb::cmd_Verwerfen_Click()
{
    // With nothing listed there is nothing to lose.
    if (!m_items.empty()) {
        const ui::Answer answer = m_prompter.message(
            this, m_fromFile ? fileDiscardWarningText() : discardWarningText(),
            QStringLiteral("Warnung!"), ui::Icon::Critical, ui::Buttons::YesNo, ui::Answer::No);
        if (answer != ui::Answer::Yes)
            return;
    }
    // Runs for an empty list too, so that its journal is also dealt with. A failure is reported,
    // and the dialog closes all the same.
    if (m_job)
        if (Status s = m_job->discard(); !s)
            reportFinishError(s.error());
    // Not reject(): it is overridden below to call this method, and the two would call each other
    // without end.
    done(Rejected);
}

// QDialog calls this for Esc and for the close button, so neither gets past the question;
// answering No leaves the dialog open.
void AktuelleVerb::reject()
{
    cmd_Verwerfen_Click();
}

// An empty error means success, so callers can pass on the result without testing it.
void AktuelleVerb::reportFinishError(const QString& error)
{
    if (error.isEmpty())
        return;
    m_prompter.message(
        this,
        QStringLiteral("%1\r\rBeim nächsten Start wird das Journal noch einmal geprüft.")
            .arg(error),
        QStringLiteral("Warnung"), ui::Icon::Information);
}

} // namespace orvan::download
