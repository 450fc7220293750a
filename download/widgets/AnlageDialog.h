#pragma once

#include "download/core/SourceSettings.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;

namespace orvan::ui {
class Prompter;
}

namespace orvan::download {

// "Anlage": the source this PC's collector takes its calls from, its format and how it is
// reached (the serial line, a connection to the exchange, or our address the exchange
// connects to, with the addresses allowed in).
class Anlage : public QDialog
{
    Q_OBJECT
public:
    Anlage(ui::Prompter& prompter, QWidget* parent = nullptr);

    SourceSettings settings() const;

private:
    void cmd_OK_Click();
    void showTransport();

    ui::Prompter& m_prompter;
    QComboBox* m_format = nullptr;
    QRadioButton* m_serial = nullptr;
    QRadioButton* m_client = nullptr;
    QRadioButton* m_server = nullptr;
    QStackedWidget* m_pages = nullptr;
    QComboBox* m_comPort = nullptr;
    QLineEdit* m_device = nullptr;
    QLineEdit* m_exchange = nullptr;
    QLineEdit* m_listen = nullptr;
    QLineEdit* m_allowed = nullptr;
};

// Shows the dialog; whether the settings were saved.
bool editSource(QWidget* parent, ui::Prompter& prompter);

} // namespace orvan::download
