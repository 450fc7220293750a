/*
 * Supplies the pieces that several dialogs share: the button row, adding and removing table rows,
 * fixed messages, and reading or writing a CSV file the user picks. Row changes go through the
 * table's model. The CSV functions take their dialog settings from one helper and put questions
 * and errors to the Prompter they are given. Nothing is remembered here between calls.
 */
#include "ui/DialogParts.h"

#include "common/OutputFile.h"
#include "ui/Prompter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <functional>

namespace orvan::ui {

// Confirming only runs ok; nothing here closes the dialog, so ok must accept it itself and can
// leave it open when an entry is wrong. The dialog is the context of both connections, so neither
// fires after it is destroyed.
QDialogButtonBox* okCancel(QDialog* dialog, std::function<void()> ok)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* okButton = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("cmd_OK"));
    okButton->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmd_Abbruch"));
    QObject::connect(okButton, &QPushButton::clicked, dialog, std::move(ok));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

void addRowAndEdit(QTableView* table)
{
    QAbstractItemModel* model = table->model();
    // The row count before the insertion is the new row's number; its index can be made only after
    // insertRows.
    const int r = model->rowCount();
    model->insertRows(r, 1);
    const QModelIndex first = model->index(r, 0);
    table->setCurrentIndex(first);
    table->edit(first);
}

void removeSelectedRows(QTableView* table)
{
    // The numbers are copied first because the selection changes while rows are removed. Only rows
    // selected in full count here, so a few selected cells fall back to the current row.
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty() && table->currentIndex().isValid())
        rows << table->currentIndex().row();
    // Descending order keeps the remaining numbers valid, as a removal shifts only the rows below
    // it. Rows 2, 5, 6 and 7 are sorted to 7, 6, 5, 2 and give removeRows(5, 3), then
    // removeRows(2, 1).
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] - 1)
            ++end;
        table->model()->removeRows(rows[end - 1], int(end - i));
        i = end;
    }
}

namespace {

FileDialogSettings csvDialog(const QString& title, const QString& fileName)
{
    FileDialogSettings settings;
    settings.DialogTitle = title;
    settings.InitDir = outputFolder();
    settings.FileName = fileName;
    settings.Filter = QStringLiteral("CSV-Datei (*.csv)|*.csv");
    settings.DefaultExt = QStringLiteral("csv");
    return settings;
}

void sayError(Prompter& prompter, QWidget* parent, const QString& text)
{
    prompter.message(parent, text, QStringLiteral("Fehler"), Icon::Critical);
}

} // namespace

void sayNoDatabase(Prompter& prompter, QWidget* parent)
{
    prompter.message(parent,
                     QStringLiteral("Es ist keine Datenbank geöffnet.\r\rBitte öffnen Sie zuerst "
                                    "eine Datenbank."),
                     QStringLiteral("Warnung"), Icon::Information);
}

std::optional<QByteArray> readAskedCsv(Prompter& prompter, QWidget* parent, const QString& title,
                                       const QString& fileName, QString& path)
{
    // The path is set before any check, so a caller can tell the two empty results apart: it is
    // empty after a cancel and names the file after a failed open. An empty file still gives a
    // value, with no bytes in it.
    path = prompter.ShowOpen(parent, csvDialog(title, fileName));
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        sayError(prompter, parent,
                 QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden (%2).")
                     .arg(path, file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

void writeAskedCsv(Prompter& prompter, QWidget* parent, const QString& title,
                   const QString& fileName, const QByteArray& csv, const QString& databasePath)
{
    const QString path = prompter.ShowSave(parent, csvDialog(title, fileName));
    // An empty path ends the function before the target is checked, so a cancel brings no further
    // question.
    if (path.isEmpty() || !confirmOutputTarget(prompter, parent, path, {databasePath}))
        return;
    common::OutputFile out(path);
    // The status holds the failure of either open or commit, so one message below serves both.
    Status written = out.open();
    if (written) {
        out.device().write(csv);
        written = out.commit();
    }
    if (!written)
        sayError(prompter, parent,
                 QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (%2).")
                     .arg(path, written.error()));
}

} // namespace orvan::ui
