#include "app/Info.h"

#include "ui/Icons.h"
#include "ui/Twips.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace orvan::app {

QString versionCaption(int major, int minor, int revision)
{
    // Each number as text with the sign position of a non-negative number: a blank.
    const auto number = [](int n) -> QString {
        return (n < 0 ? QString() : QStringLiteral(" ")) + QString::number(n);
    };
    return QStringLiteral("Version") + number(major) + u'.' + number(minor) + u'.' +
           number(revision);
}

namespace {

struct LabelPlace
{
    int index, left, top, width, height;
    const char* text;
    bool centred;
    // What the text is, for a screen reader, where the heading beside it does not say.
    const char* description;
};

// The author block holds the project's own texts; it names no person.
constexpr LabelPlace kLabels[] = {
    {0, 1800, 120, 3075, 255, "Verbindungs-Daten-Verwaltung", true, ""},
    {1, 1980, 420, 2715, 255, "für die ISDN-TK-Anlage Orvan 308", true, ""},
    {7, 1980, 720, 495, 195, "Autor:", false, ""},
    {2, 2700, 720, 1515, 195, "Orvan 308 VUV", false, "Autor"},
    {4, 2700, 900, 1515, 195, "–", false, "Straße und Hausnummer"},
    {6, 2700, 1080, 1515, 195, "–", false, "Postleitzahl und Ort"},
    {8, 1980, 1320, 495, 195, "E-Mail:", false, ""},
    {9, 1980, 1500, 615, 195, "Fido-net:", false, ""},
    {10, 2700, 1500, 1875, 195, "–", false, "E-Mail-Adresse im Fido-net"},
    {3, 1980, 1680, 615, 195, "Internet:", false, ""},
    {5, 2700, 1680, 2115, 195, "–", false, "E-Mail-Adresse im Internet"},
};

} // namespace

Info::Info(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info über Orvan 308 VUV"));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    ui::setFixedClientSizeTwips(this, 5010, 1995);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(ui::logoPicture());
    image->setScaledContents(true);
    ui::placeTwips(image, 420, 120, 720, 720);
    image->setAccessibleName(QStringLiteral("Logo von Orvan 308 VUV"));

    m_version = new QLabel(QStringLiteral("Version"), this);
    m_version->setObjectName(QStringLiteral("Version"));
    m_version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui::placeTwips(m_version, 60, 1080, 1455, 255);

    m_ok = new QPushButton(QStringLiteral("&Ok"), this);
    m_ok->setObjectName(QStringLiteral("cmd_OK"));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    ui::placeTwips(m_ok, 180, 1500, 1215, 315);
    m_ok->setAccessibleDescription(QStringLiteral("Das Fenster schließen (Eingabe oder Esc)"));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    const QRect span = ui::twipsRect(1620, 60, 0, 1860);
    line->setGeometry(span.left() - 1, span.top(), 2, span.height());

    for (const LabelPlace& place : kLabels) {
        auto* label = new QLabel(QString::fromUtf8(place.text), this);
        label->setObjectName(QStringLiteral("Label(%1)").arg(place.index));
        label->setAlignment((place.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        ui::placeTwips(label, place.left, place.top, place.width, place.height);
        const QString description = QString::fromUtf8(place.description);
        if (!description.isEmpty()) {
            label->setAccessibleDescription(description);
            // A dash alone says nothing when spoken.
            if (label->text() == u"–")
                label->setAccessibleName(description + QStringLiteral(": keine Angabe"));
        }
        m_labels[place.index] = label;
    }
    fitFonts();
}

void Info::fitFonts()
{
    // The box was drawn for the system font, its heading 9.75 points to the body's 8.25; both
    // follow today's font, as the box does on the layout scale. Should an odd face still not
    // fit a label, the size steps down a little until every text fits.
    const auto fitted = [this](double points, int first, int last) {
        QFont f(font());
        for (f.setPointSizeF(points); f.pointSizeF() > 6.0;
             f.setPointSizeF(f.pointSizeF() - 0.25)) {
            const QFontMetrics metrics(f);
            bool fits = true;
            for (int i = first; i <= last && fits; ++i)
                fits = metrics.horizontalAdvance(m_labels[i]->text()) <= m_labels[i]->width() &&
                       metrics.height() <= m_labels[i]->height();
            if (fits)
                break;
        }
        return f;
    };
    const double body = font().pointSizeF() > 0 ? font().pointSizeF() : 8.25;
    m_labels[0]->setFont(fitted(body * 9.75 / 8.25, 0, 0));
    setFont(fitted(body, 1, 10));
}

void Info::showEvent(QShowEvent* event)
{
    // Every showing loads the box afresh: centred, with the version of this program.
    ui::centreOnScreen(this);
    m_version->setText(
        versionCaption(ORVAN_VERSION_MAJOR, ORVAN_VERSION_MINOR, ORVAN_VERSION_PATCH));
    QDialog::showEvent(event);
}

} // namespace orvan::app
