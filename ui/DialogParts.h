#pragma once

#include <QByteArray>
#include <QDialogButtonBox>
#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QTableView;

namespace orvan::ui {

class Prompter;

// OK and Abbrechen at the foot of a dialog; Enter confirms (ok runs), Esc cancels.
QDialogButtonBox* okCancel(QDialog* dialog, std::function<void()> ok);

// Appends an empty row to the table's model and starts editing its first cell.
void addRowAndEdit(QTableView* table);
// Removes the selected rows (without a selection the current one) from the table's model,
// from the bottom up and each run of neighbouring rows at once.
void removeSelectedRows(QTableView* table);

// Tells that a dialog over the database cannot open without one.
void sayNoDatabase(Prompter& prompter, QWidget* parent);

// Asks for a CSV file to import (the dialog's title, the file name it proposes) and reads it
// whole. Nothing when the user cancels or the file cannot be read, which is said; path is the
// file chosen.
std::optional<QByteArray> readAskedCsv(Prompter& prompter, QWidget* parent, const QString& title,
                                       const QString& fileName, QString& path);
// Asks where to export a CSV file and writes it whole, never over the database; a failure is
// said.
void writeAskedCsv(Prompter& prompter, QWidget* parent, const QString& title,
                   const QString& fileName, const QByteArray& csv, const QString& databasePath);

} // namespace orvan::ui
