/*
 * Lays out a one-field form for a server address and closes it as accepted only when the text
 * passes isServerLocation. The constructor connects the OK button to the overridden accept(),
 * which reads the field through address(), so the check and the caller both get the trimmed text.
 * A refused entry shows the problem label and leaves the dialog open for another try; Cancel goes
 * to reject() without a check.
 */
#include "app/ServerDialog.h"

#include "store/postgres/ServerDatabase.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvan::app {

ServerDialog::ServerDialog(const QString& address, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmServer"));
    setWindowTitle(QStringLiteral("Server-Datenbank öffnen"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Adresse der Server-Datenbank "
                                            "(postgresql://SERVER/DATENBANK oder service=NAME):"),
                             this);
    m_address = new QLineEdit(address, this);
    m_address->setObjectName(QStringLiteral("txtAdresse"));
    m_address->setMinimumWidth(m_address->fontMetrics().averageCharWidth() * 50);
    // The ampersand in the label's text makes Alt+A a shortcut, and the buddy is the field that
    // then gets the focus.
    label->setBuddy(m_address);
    auto* note = new QLabel(QStringLiteral("Das Programm speichert kein Kennwort: es steht in der "
                                           "Kennwortdatei ~/.pgpass oder einer Dienstdatei."),
                            this);
    note->setWordWrap(true);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    m_problem->setWordWrap(true);
    // A hidden widget takes no room in the layout; accept() shows it with the reason.
    m_problem->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Öffnen"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ServerDialog::reject);
    layout->addWidget(label);
    layout->addWidget(m_address);
    layout->addWidget(note);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
}

QString ServerDialog::address() const
{
    return m_address->text().trimmed();
}

void ServerDialog::accept()
{
    if (!store::postgres::isServerLocation(address())) {
        m_problem->setText(QStringLiteral("Die Adresse beginnt mit postgresql://, postgres:// oder "
                                          "service=."));
        m_problem->show();
        return;
    }
    QDialog::accept();
}

} // namespace orvan::app
