#pragma once

#include <QDialogButtonBox>

#include <functional>

class QDialog;
class QTableView;

namespace orvan::ui {

// OK and Abbrechen at the foot of a dialog; Enter confirms (ok runs), Esc cancels.
QDialogButtonBox* okCancel(QDialog* dialog, std::function<void()> ok);

// Appends an empty row to the table's model and starts editing its first cell.
void addRowAndEdit(QTableView* table);
// Removes the selected rows (without a selection the current one) from the table's model,
// from the bottom up and each run of neighbouring rows at once.
void removeSelectedRows(QTableView* table);

} // namespace orvan::ui
