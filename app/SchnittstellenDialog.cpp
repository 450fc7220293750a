/*
 * Lets the user assign a serial device to Com 1 and Com 2 and stores the choice in the settings.
 * The constructor looks up the devices once and fills a combo box for each port; chosen() turns a
 * box's state back into a device path, on which both the hint and the saving rely. The hint is
 * renewed whenever a box's text changes. Nothing is written before OK, so a cancel leaves the
 * settings as they were.
 */
#include "app/SchnittstellenDialog.h"

#include "common/Settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvan::app {

namespace {

// Used for reading and writing alike, so both meet the same entry: port 2 gives "Com2 Device".
QString settingKey(int port)
{
    return QStringLiteral("Com%1 Device").arg(port);
}

} // namespace

SchnittstellenDialog::SchnittstellenDialog(QWidget* parent, const QString& devFolder,
                                           const download::OpenCheck& mayOpen)
    : QDialog(parent), m_present(download::serialDevices(devFolder, mayOpen)), m_mayOpen(mayOpen)
{
    setObjectName(QStringLiteral("frmSchnittstellen"));
    setWindowTitle(QStringLiteral("Schnittstellen"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Welches Gerät öffnet der Download für Com 1 und "
                                            "Com 2? Ein USB-Adapter steht unter seinem festen "
                                            "Namen, der auch nach dem Umstecken gilt."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    for (int port = 1; port <= 2; ++port) {
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("cboCom%1").arg(port));
        box->setEditable(true);
        // Without this, pressing Enter would add typed text to the list as an item with no path
        // behind it, and chosen() would then return an empty path, which means the default.
        box->setInsertPolicy(QComboBox::NoInsert);
        // The system's default, as the port opens it without a setting.
        const QString fallback = QStringLiteral("/dev/ttyS%1").arg(port - 1);
        // Port 1 shows /dev/ttyS0 and port 2 /dev/ttyS1. The item carries an empty path, which is
        // also what gets stored for the default.
        box->addItem(QStringLiteral("Standard (%1)").arg(fallback), QString());
        for (const download::SerialDevice& d : m_present)
            box->addItem(d.mayOpen ? d.label : d.label + QStringLiteral(" (keine Berechtigung)"),
                         d.path);
        const QString current = common::Settings::read(settingKey(port)).trimmed();
        // An empty setting selects the default in row 0. A stored device that is not present now,
        // such as an unplugged adapter, gives -1 and is added as an item of its own, so that
        // pressing OK does not lose it.
        int at = current.isEmpty() ? 0 : box->findData(current);
        if (at < 0) {
            box->addItem(current, current);
            at = box->count() - 1;
        }
        box->setCurrentIndex(at);
        box->setMinimumContentsLength(40);
        // Connected only after the index is set. showHint reads both boxes and m_hint, which do
        // not all exist yet while this loop runs; the call at the end of the constructor shows the
        // first hint.
        connect(box, &QComboBox::currentTextChanged, this, &SchnittstellenDialog::showHint);
        auto* label = new QLabel(QStringLiteral("Com &%1:").arg(port), this);
        label->setBuddy(box);
        form->addRow(label, box);
        m_devices[size_t(port - 1)] = box;
    }
    layout->addLayout(form);
    if (m_present.empty()) {
        auto* none = new QLabel(
            QStringLiteral("Es ist keine serielle Schnittstelle vorhanden; ein Gerät kann von "
                           "Hand eingetragen werden."),
            this);
        none->setWordWrap(true);
        layout->addWidget(none);
    }
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("lblHinweis"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SchnittstellenDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SchnittstellenDialog::reject);
    layout->addWidget(buttons);
    showHint();
}

// Typing into the box can leave the current index on the item chosen before, so the text is
// compared as well. If "Standard (/dev/ttyS0)" was selected and /dev/ttyUSB0 is typed over it, the
// texts differ and the typed path is returned.
QString SchnittstellenDialog::chosen(int port) const
{
    const QComboBox* box = device(port);
    // A device typed in stands in the text; one chosen from the list carries its path.
    if (box->currentIndex() >= 0 && box->currentText() == box->itemText(box->currentIndex()))
        return box->currentData().toString();
    // Blank input becomes empty and so means the default.
    return box->currentText().trimmed();
}

void SchnittstellenDialog::showHint()
{
    QStringList hints;
    for (int port = 1; port <= 2; ++port) {
        const QString path = chosen(port);
        if (path.isEmpty())
            continue;
        // A typed device is checked for permission here. If its path is among the devices found
        // when the dialog opened, that entry replaces this one, along with the permission found
        // then.
        download::SerialDevice device{path, path, m_mayOpen(path), {}};
        for (const download::SerialDevice& d : m_present)
            if (d.path == path)
                device = d;
        if (const QString hint = download::permissionHint(device); !hint.isEmpty())
            hints << QStringLiteral("Com %1: ").arg(port) + hint;
    }
    m_hint->setText(hints.join(u'\n'));
    m_hint->setVisible(!hints.isEmpty());
}

// Stores both ports, including empty paths for the default. A hint about missing permission does
// not prevent saving.
void SchnittstellenDialog::accept()
{
    for (int port = 1; port <= 2; ++port)
        common::Settings::write(settingKey(port), chosen(port));
    QDialog::accept();
}

} // namespace orvan::app
