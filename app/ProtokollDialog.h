#pragma once

#include "store/ChangeLog.h"

#include <QDialog>

#include <vector>

class QLabel;
class QTableView;
class QStandardItemModel;

namespace orvan::app {

// "Protokoll": every entry of the database's change log, and below them the check of its hash
// chain, "Protokoll geprüft: unverändert" or where it breaks (that row marked).
class ProtokollDialog : public QDialog
{
    Q_OBJECT
public:
    ProtokollDialog(const std::vector<store::ChangeEntry>& entries, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }
    QLabel* checkLabel() const { return m_check; }
    const store::ChangeLogCheck& check() const { return m_result; }

private:
    QTableView* m_table;
    QStandardItemModel* m_model;
    QLabel* m_check;
    store::ChangeLogCheck m_result;
};

} // namespace orvan::app
