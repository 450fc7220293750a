#include "download/widgets/Download.h"

#include "common/Plural.h"
#include "download/core/Com.h"
#include "download/core/NewCallsModel.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>

// Resources of a static library must be registered by name, outside any namespace.
static void initAnimationResource()
{
    Q_INIT_RESOURCE(animation);
}

namespace orvan::download {

namespace {
constexpr int kCellSize = 64;
const QColor kPicture6Back(0x80, 0x80, 0x40); // &H00408080&
} // namespace

Download::Download(Com& com, NewCallsModel& lst_NeueVerb, ui::Prompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_run(com, lst_NeueVerb), m_prompter(prompter)
{
    setObjectName(QStringLiteral("Download"));
    setWindowTitle(QStringLiteral("Daten holen"));
    setModal(true);
    ui::setFixedClientSizeTwips(this, 4260, 1275);

    initAnimationResource();
    const QPixmap strip(QStringLiteral(":/animation/strip.xpm"));
    for (int i = 0; i < kCellCount; ++i)
        m_cells[size_t(i)] =
            strip.copy((i % 4) * kCellSize, (i / 4) * kCellSize, kCellSize, kCellSize);

    m_Picture6 = new QFrame(this);
    m_Picture6->setObjectName(QStringLiteral("Picture6"));
    m_Picture6->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_Picture6->setLineWidth(2);
    QPalette back = m_Picture6->palette();
    back.setColor(QPalette::Window, kPicture6Back);
    back.setColor(QPalette::WindowText, Qt::black);
    m_Picture6->setPalette(back);
    m_Picture6->setAutoFillBackground(true);
    ui::placeTwips(m_Picture6, 180, 180, 960, 960);
    // The inner area clips Picture1 when it is larger, evenly on each side.
    m_inner = new QWidget(m_Picture6);
    m_inner->setGeometry(m_Picture6->contentsRect());

    m_Picture1 = new QLabel(m_inner);
    m_Picture1->setObjectName(QStringLiteral("Picture1"));
    QPalette window = m_Picture1->palette();
    window.setColor(QPalette::Window, window.color(QPalette::Base));
    window.setColor(QPalette::WindowText, window.color(QPalette::Text));
    m_Picture1->setPalette(window);
    m_Picture1->setAutoFillBackground(true);

    m_Label2 =
        new QLabel(QStringLiteral("Es werden nun die Verbindungsdaten der Anlage geladen. "), this);
    m_Label2->setObjectName(QStringLiteral("Label2"));
    m_Label2->setWordWrap(true);
    m_Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui::placeTwips(m_Label2, 1320, 240, 2715, 435);
    // The window grows with the font on the layout scale; should an odd face still not fit the
    // caption into its two lines, it is made smaller until it does.
    for (QFont f = font();
         m_Label2->heightForWidth(m_Label2->width()) > m_Label2->height() && f.pointSizeF() > 6;) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        setFont(f);
    }

    m_Status = new QLabel(QStringLiteral("Status"), this);
    m_Status->setObjectName(QStringLiteral("Status"));
    m_Status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui::placeTwips(m_Status, 1320, 840, 2715, 255);

    m_Picture6->setAccessibleName(QStringLiteral("Animation"));
    m_Picture1->setAccessibleName(QStringLiteral("Datenübertragung"));
    m_Picture1->setAccessibleDescription(
        QStringLiteral("Daten laufen von der Anlage zum Computer, solange geladen wird"));
    // The status text is the label's name, announced on each change; the number of calls
    // read so far is its description, announced as it grows.
    const auto describe = [this, &lst_NeueVerb] {
        const int n = lst_NeueVerb.rowCount();
        m_Status->setAccessibleDescription(common::verbindungen(n) + QStringLiteral(" gelesen"));
    };
    connect(&lst_NeueVerb, &QAbstractItemModel::rowsInserted, this, describe);
    connect(&lst_NeueVerb, &QAbstractItemModel::modelReset, this, describe);
    describe();

    m_Timer1.setInterval(200);
    connect(&m_Timer1, &QTimer::timeout, this, &Download::Timer1_Timer);

    m_Delayer1.setInterval(DownloadRun::kTickMs);
    connect(&m_Delayer1, &QTimer::timeout, &m_run, &DownloadRun::Delayer1_Timer);
    connect(&m_run, &DownloadRun::Delayer1Changed, this,
            [this](bool on) { on ? m_Delayer1.start() : m_Delayer1.stop(); });
    // A long download reads about ten lines a second: the count beside the status shows that
    // it moves. The name stays the status alone; the count is announced by the description.
    m_Status->setAccessibleName(m_Status->text());
    connect(&m_run, &DownloadRun::statusChanged, m_Status, [this](const QString& text) {
        m_Status->setText(text);
        m_Status->setAccessibleName(text);
    });
    connect(&m_run, &DownloadRun::lineRead, m_Status, [this](int count) {
        m_Status->setText(QStringLiteral("%1 (%2)").arg(m_run.Status()).arg(count));
    });
    // Queued, so that the tick that ran Verb_ende has returned before the window goes.
    connect(&m_run, &DownloadRun::finished, this, &Download::runEnded, Qt::QueuedConnection);

    Form_Load();
}

void Download::Form_Load()
{
    showCell(2);
    m_AnimationFrame = 0;
    const QSize inner = m_inner->size();
    const QSize picture = m_Picture1->size();
    m_Picture1->move((inner.width() - picture.width()) / 2,
                     (inner.height() - picture.height()) / 2);
    m_Timer1.start();
}

void Download::showCell(int number)
{
    m_Picture1->setPixmap(m_cells[size_t(number)]);
    m_Picture1->resize(m_cells[size_t(number)].size());
    m_shownCell = number;
}

void Download::Timer1_Timer()
{
    m_AnimationFrame = m_AnimationFrame == 11 ? 0 : m_AnimationFrame + 1;
    showCell(m_AnimationFrame);
}

void Download::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The outer size is known only once the window has its frame.
    if (!m_centred) {
        m_centred = true;
        ui::centreOnScreen(this);
    }
}

void Download::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        m_run.start();
    }
}

void Download::runEnded()
{
    m_closable = true;
    m_Timer1.stop();
    if (const QString failure = m_run.failureMessage(); !failure.isEmpty())
        m_prompter.message(this, failure, QStringLiteral("Fehler"), ui::Icon::Critical);
    done(QDialog::Accepted);
}

void Download::reject()
{
    // Escape does not end a run; only Verb_ende closes the window. Until its end is handled the
    // window stays, so that a failure is always shown before the window goes.
    if (m_closable)
        QDialog::reject();
}

void Download::closeEvent(QCloseEvent* event)
{
    if (m_closable)
        event->accept();
    else
        event->ignore();
}

} // namespace orvan::download
