/*
 * Shows a database's change log as a table that cannot be edited, with the result of its check
 * below. All the work is done in the constructor: the entries are verified first, as the colour of
 * the rows depends on the outcome, then turned into text row by row. The entries themselves are
 * not kept, so later changes to them do not appear in an open dialog.
 */
#include "app/ProtokollDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace orvan::app {

ProtokollDialog::ProtokollDialog(const std::vector<store::ChangeEntry>& entries, QWidget* parent)
    : QDialog(parent), m_table(new QTableView(this)), m_model(new QStandardItemModel(this)),
      m_check(new QLabel(this)), m_result(store::verifyChangeLog(entries))
{
    setObjectName(QStringLiteral("Protokoll"));
    setWindowTitle(QStringLiteral("Protokoll"));
    // The headings must stay in the same order as the seven texts put together for each row below.
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Nr"), QStringLiteral("Zeitpunkt"), QStringLiteral("Benutzer"),
         QStringLiteral("Programm"), QStringLiteral("Vorgang"),
         QStringLiteral("Verbindungen, Dauer, Betrag"), QStringLiteral("Angaben")});
    for (const store::ChangeEntry& e : entries) {
        QList<QStandardItem*> row;
        for (const QString& text : {QString::number(e.number), store::changeEntryTime(e), e.user,
                                    e.program, e.what, store::changeEntryFigures(e), e.detail}) {
            auto* item = new QStandardItem(text);
            item->setEditable(false);
            item->setToolTip(text);
            // From the break onwards nothing is confirmed, so all later rows are marked too: with
            // 8 entries and a break at number 5, rows 5 to 8 turn red. brokenAt is looked at only
            // when the check failed.
            if (!m_result.intact && e.number >= m_result.brokenAt)
                item->setForeground(Qt::red);
            row << item;
        }
        m_model->appendRow(row);
    }
    m_table->setObjectName(QStringLiteral("lstProtokoll"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The details, often long, take the rest of the width; their whole text is the tooltip.
    for (int c = 0; c + 1 < m_model->columnCount(); ++c)
        m_table->resizeColumnToContents(c);
    // Opens the table at the last entries passed in.
    m_table->scrollToBottom();

    m_check->setObjectName(QStringLiteral("lblPruefung"));
    m_check->setWordWrap(true);
    m_check->setText(m_result.text());
    if (!m_result.intact)
        m_check->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));

    // The Close button has the reject role, so rejected is the signal that ends the dialog.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(m_check);
    layout->addWidget(buttons);
    resize(900, 420);
}

} // namespace orvan::app
