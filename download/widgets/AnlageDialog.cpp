/*
 * Edits the stored source settings in one modal dialog: the constructor fills the controls from
 * them, settings() turns the controls back into a SourceSettings, and OK has that checked before
 * it is written. The transport chosen by the three radio buttons decides which page of a stack is
 * shown and which fields are saved. When the check refuses the settings, the dialog stays open
 * with the entries as typed. editSource wraps one run of the dialog and tells its caller whether
 * OK got through.
 */
#include "download/widgets/AnlageDialog.h"

#include "formats/Definition.h"
#include "ui/DialogParts.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvan::download {

namespace {

// The parent owns the edit. The placeholder is only a hint: text() does not return it, so a field
// left empty is read as empty.
QLineEdit* lineEdit(QWidget* parent, const QString& name, const QString& text,
                    const QString& placeholder)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

Anlage::Anlage(ui::Prompter& prompter, QWidget* parent) : QDialog(parent), m_prompter(prompter)
{
    setObjectName(QStringLiteral("Anlage"));
    setWindowTitle(QStringLiteral("Anlage"));
    setWindowIcon(ui::dialogIcon());
    const SourceSettings set = readSourceSettings();
    auto* layout = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("cbo_Format"));
    // The formats that arrive as a stream of lines (a file with a header is read, not collected).
    for (const formats::FoundDefinition& d : formats::listDefinitions()) {
        // Faulty definitions are left out, and a name listed twice keeps its first entry, because
        // findData looks for the name stored as item data.
        if (!d.fault.isEmpty() || m_format->findData(d.name) >= 0)
            continue;
        auto def = formats::findDefinition(d.name);
        if (!def || (def->framing == formats::Framing::Delimited && def->header))
            continue;
        // The bare name is the item data, since settings() saves that and not the text shown: a
        // format "abc" described as "Test" appears as "abc – Test" but is saved as "abc".
        m_format->addItem(
            d.description.isEmpty() ? d.name : QStringLiteral("%1 – %2").arg(d.name, d.description),
            d.name);
    }
    // A saved format that is not in the list leaves the box on its first entry.
    if (const int at = m_format->findData(set.format); at >= 0)
        m_format->setCurrentIndex(at);
    form->addRow(QStringLiteral("&Format:"), m_format);
    layout->addLayout(form);

    // The three buttons share the dialog as parent, which makes them exclusive in Qt.
    m_serial = new QRadioButton(QStringLiteral("&Serielle Leitung (jede Verbindung gleich "
                                               "ausgegeben)"),
                                this);
    m_serial->setObjectName(QStringLiteral("opt_Seriell"));
    m_client = new QRadioButton(QStringLiteral("Mit der Anlage &verbinden (TCP)"), this);
    m_client->setObjectName(QStringLiteral("opt_Verbinden"));
    m_server = new QRadioButton(QStringLiteral("Die Anlage verbindet sich &hierher (TCP)"), this);
    m_server->setObjectName(QStringLiteral("opt_Warten"));
    layout->addWidget(m_serial);
    layout->addWidget(m_client);
    layout->addWidget(m_server);

    m_pages = new QStackedWidget(this);
    auto* serialPage = new QWidget(m_pages);
    auto* serialForm = new QFormLayout(serialPage);
    m_comPort = new QComboBox(serialPage);
    m_comPort->setObjectName(QStringLiteral("cbo_Port"));
    // The item data is the value saved as comPort: 1 and 2 for the numbered ports, 0 for a device
    // given by its path.
    m_comPort->addItem(QStringLiteral("Com 1"), 1);
    m_comPort->addItem(QStringLiteral("Com 2"), 2);
    m_comPort->addItem(QStringLiteral("Gerät:"), 0);
    m_comPort->setCurrentIndex(m_comPort->findData(set.comPort));
    m_device = lineEdit(serialPage, QStringLiteral("txt_Geraet"), set.device,
                        QStringLiteral("/dev/ttyUSB0"));
    serialForm->addRow(QStringLiteral("&Port:"), m_comPort);
    serialForm->addRow(QStringLiteral("&Gerät:"), m_device);
    // The pages must be added in the order serial, client, server, because showTransport picks
    // them by index.
    m_pages->addWidget(serialPage);

    auto* clientPage = new QWidget(m_pages);
    auto* clientForm = new QFormLayout(clientPage);
    // Both TCP transports share the one address field of the settings, so it is filled in only on
    // the page of the transport it was saved for; the other page starts empty.
    m_exchange = lineEdit(clientPage, QStringLiteral("txt_Anlage"),
                          set.transport == Transport::TcpClient ? set.address : QString(),
                          QStringLiteral("fritz.box:1012"));
    clientForm->addRow(QStringLiteral("&Anlage (Name:Port):"), m_exchange);
    m_pages->addWidget(clientPage);

    auto* serverPage = new QWidget(m_pages);
    auto* serverForm = new QFormLayout(serverPage);
    m_listen = lineEdit(serverPage, QStringLiteral("txt_Adresse"),
                        set.transport == Transport::TcpServer ? set.address : QString(),
                        QStringLiteral("192.168.178.20:2300"));
    m_allowed = lineEdit(serverPage, QStringLiteral("txt_Erlaubt"), set.allowed,
                         QStringLiteral("192.168.178.2"));
    serverForm->addRow(QStringLiteral("&Eigene Adresse (Adresse:Port):"), m_listen);
    serverForm->addRow(QStringLiteral("E&rlaubte Adressen:"), m_allowed);
    m_pages->addWidget(serverPage);
    layout->addWidget(m_pages);

    auto* note = new QLabel(QStringLiteral("Gesammelt wird von „orvan-vuv-cli collect“, als "
                                           "Dienst auch bei geschlossenem Fenster: ohne Angaben "
                                           "zur Anlage nimmt es diese Einstellung, bei seinem "
                                           "nächsten Start."),
                            this);
    note->setWordWrap(true);
    note->setMinimumWidth(ui::toPixels(5000));
    layout->addWidget(note);

    layout->addWidget(ui::okCancel(this, [this] { cmd_OK_Click(); }));

    // The saved choice is set before the signals are connected, so showTransport runs once, at the
    // end, when all controns exist.
    switch (set.transport) {
    case Transport::TcpClient:
        m_client->setChecked(true);
        break;
    case Transport::TcpServer:
        m_server->setChecked(true);
        break;
    default:
        m_serial->setChecked(true);
    }
    // Changing the choice toggles two buttons and so calls showTransport twice; it works from the
    // current state alone, so the repeat changes nothing.
    for (QRadioButton* b : {m_serial, m_client, m_server})
        connect(b, &QRadioButton::toggled, this, &Anlage::showTransport);
    connect(m_comPort, &QComboBox::currentIndexChanged, this, &Anlage::showTransport);
    showTransport();
}

void Anlage::showTransport()
{
    m_pages->setCurrentIndex(m_serial->isChecked() ? 0 : m_client->isChecked() ? 1 : 2);
    // The path counts only for the entry with data 0.
    m_device->setEnabled(m_comPort->currentData().toInt() == 0);
}

// Fields that do not belong to the chosen transport are emptied, whatever the hidden pages hold:
// with the client chosen and " host:1012 " typed, address is "host:1012" and allowed is empty.
// Port and device are kept for each transport.
SourceSettings Anlage::settings() const
{
    SourceSettings s;
    s.format = m_format->currentData().toString();
    s.transport = m_serial->isChecked()   ? Transport::Serial
                  : m_client->isChecked() ? Transport::TcpClient
                                          : Transport::TcpServer;
    s.comPort = m_comPort->currentData().toInt();
    s.device = m_device->text().trimmed();
    s.address = (s.transport == Transport::TcpServer ? m_listen : m_exchange)->text().trimmed();
    // The line above took the client page's text for a serial source too, so it is dropped here.
    if (s.transport == Transport::Serial)
        s.address.clear();
    s.allowed = s.transport == Transport::TcpServer ? m_allowed->text().trimmed() : QString();
    return s;
}

void Anlage::cmd_OK_Click()
{
    const SourceSettings s = settings();
    if (Status check = checkSourceSettings(s); !check) {
        m_prompter.message(this, check.error(), QStringLiteral("Anlage"), ui::Icon::Warning);
        return;
    }
    writeSourceSettings(s);
    accept();
}

bool editSource(QWidget* parent, ui::Prompter& prompter)
{
    Anlage dialog(prompter, parent);
    // The size must be settled first, since centring depends on it.
    dialog.adjustSize();
    ui::centreOnScreen(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace orvan::download
