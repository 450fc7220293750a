#include "ui/DialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <functional>

namespace orvan::ui {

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
    const int r = model->rowCount();
    model->insertRows(r, 1);
    const QModelIndex first = model->index(r, 0);
    table->setCurrentIndex(first);
    table->edit(first);
}

void removeSelectedRows(QTableView* table)
{
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty() && table->currentIndex().isValid())
        rows << table->currentIndex().row();
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] - 1)
            ++end;
        table->model()->removeRows(rows[end - 1], int(end - i));
        i = end;
    }
}

} // namespace orvan::ui
