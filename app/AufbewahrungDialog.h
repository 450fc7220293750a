#pragma once

#include <QDialog>

class QSpinBox;

namespace orvan::app {

// "Aufbewahrung": how many months the database keeps its calls (0 = without limit).
class AufbewahrungDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AufbewahrungDialog(int months, QWidget* parent = nullptr);

    int months() const;
    QSpinBox* monthsBox() const { return m_months; }

private:
    QSpinBox* m_months;
};

} // namespace orvan::app
