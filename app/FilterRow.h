#pragma once

#include "store/CallFilter.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace orvan::app {

// The row above the call list that says which calls it shows: a period in the forms of the
// period dialogs (T.M, T.M.J), extensions, and digits of the dialled number.
class FilterRow : public QWidget
{
    Q_OBJECT
public:
    explicit FilterRow(QWidget* parent = nullptr);

    // The filter the fields give now; a date that cannot be read sets no bound.
    store::CallFilter filter() const;
    // False while a date field holds a text that is no date.
    bool datesReadable() const;

    QLineEdit* txt_von() const { return m_von; }
    QLineEdit* txt_bis() const { return m_bis; }
    QCheckBox* NSt(int index) const { return m_nst[size_t(index - 1)]; }
    QComboBox* numberMatch() const { return m_match; }
    QLineEdit* txt_Rufnummer() const { return m_number; }

Q_SIGNALS:
    // The fields changed; sent once the typing pauses, not on every key.
    void changed();

private:
    void fieldEdited();

    QLineEdit* m_von = nullptr;
    QLineEdit* m_bis = nullptr;
    std::array<QCheckBox*, 8> m_nst{};
    QComboBox* m_match = nullptr;
    QLineEdit* m_number = nullptr;
    QTimer* m_pause = nullptr;
};

} // namespace orvan::app
