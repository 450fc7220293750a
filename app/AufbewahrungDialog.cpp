/*
 * Builds a form around one spin box holding a number of months and starts it at the value passed
 * in. The dialog saves nothing itself: months() gives what the box holds, after Cancel as well as
 * after Ok, so the dialog's result decides whether the number counts.
 */
#include "app/AufbewahrungDialog.h"

#include "store/Retention.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvan::app {

AufbewahrungDialog::AufbewahrungDialog(int months, QWidget* parent)
    : QDialog(parent), m_months(new QSpinBox(this))
{
    setObjectName(QStringLiteral("Aufbewahrung"));
    setWindowTitle(QStringLiteral("Aufbewahrung"));
    m_months->setObjectName(QStringLiteral("txtMonate"));
    // Set before the value, since a spin box cuts a value to its range: with the default upper end
    // of 99, a period of 120 would become 99.
    m_months->setRange(0, store::kMaxRetentionMonths);
    // Shown in place of number and suffix at the minimum, so 0 never reads "0 Monate".
    m_months->setSpecialValueText(QStringLiteral("ohne Grenze"));
    const auto suffix = [this](int n) {
        m_months->setSuffix(n == 1 ? QStringLiteral(" Monat") : QStringLiteral(" Monate"));
    };
    connect(m_months, &QSpinBox::valueChanged, this, suffix);
    m_months->setValue(months);
    // A new box already holds 0, so setting 0 sends no valueChanged; this call gives the suffix
    // its first text in that case too.
    suffix(months);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Verbindungen &aufbewahren:"), m_months);
    auto* note = new QLabel(
        QStringLiteral("Eine Verbindung wird gelöscht, sobald nach ihrem Monat so viele ganze "
                       "Monate vergangen sind; 0 bewahrt sie ohne Grenze auf. Die Summen "
                       "gelöschter Monate bleiben je Nebenstelle für die Übersicht erhalten, "
                       "abgeschlossene Journale aus dieser Zeit werden mit gelöscht. Die Frist "
                       "gilt für die Datenbank, also auf jedem PC und in der Kommandozeile, und "
                       "jede Änderung steht im Protokoll."),
        this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
    resize(440, sizeHint().height());
}

int AufbewahrungDialog::months() const
{
    return m_months->value();
}

} // namespace orvan::app
