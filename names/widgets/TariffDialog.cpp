/*
 * Edits tariffs as plain text and turns them back into a checked table only when one is needed.
 * TariffRows::setTable spreads a table into five strings per row; TariffRows::table writes the
 * rows as CSV and runs them through the parser that the import uses as well. OK and export both
 * start from that result, so neither goes ahead with rows that do not parse. Tarife does not know
 * the database: it hands the table to a save callback, which editTariffs ties to the open data
 * control.
 */
#include "names/widgets/TariffDialog.h"

#include "store/DataControl.h"
#include "ui/DialogParts.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace orvan::names {

namespace {

const QString kError = QStringLiteral("Fehler");

const QString kFileName = QStringLiteral("Tarife.csv");

} // namespace

// The order of the five texts has to match the CSV header in table() and the captions in
// headerData, since cells are addressed by position alone.
void TariffRows::setTable(const store::TariffTable& table)
{
    beginResetModel();
    m_rows.clear();
    for (const store::Tariff& t : table.tariffs())
        m_rows.push_back({t.prefix, store::formatPrice(t.price), QString::number(t.unitSeconds),
                          QString::number(t.firstUnitSeconds), store::formatPrice(t.connection)});
    endResetModel();
}

Result<store::TariffTable> TariffRows::table() const
{
    // The rows read as the lines of a file with the full header, so that the dialog and an
    // import check alike; a row added and left empty is no tariff.
    QByteArray csv = "Vorwahl;Preis;Takt;Erster Takt;Grundpreis\n";
    std::vector<int> lineRows{0, 0};
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Row& row = m_rows[r];
        if (std::all_of(row.begin(), row.end(),
                        [](const QString& t) { return t.trimmed().isEmpty(); }))
            continue;
        // Each cell is quoted and its own quotes are doubled, so that a typed semicolon or quote
        // does not split it: a;"b is written as "a;""b". The cell is copied first because replace
        // works in place.
        QStringList cells;
        for (const QString& cell : row)
            cells << u'"' + QString(cell).replace(u'"', QStringLiteral("\"\"")) + u'"';
        csv += cells.join(u';').toUtf8() + '\n';
        lineRows.push_back(int(r + 1));
    }
    auto table = store::parseTariffCsv(csv);
    if (table)
        return table;
    // "Zeile N" of the text is row lineRows[N] of the dialog.
    QString message = table.error();
    if (message.startsWith(QStringLiteral("Zeile "))) {
        const qsizetype colon = message.indexOf(u':');
        // "Zeile " is 6 characters long, so the number lies between position 6 and the colon: in
        // "Zeile 3: ..." the colon is at 7 and one character is read. Text that is no number gives
        // 0, and the message then stays as it is.
        const int line = message.mid(6, colon - 6).toInt();
        // The rest of the message is put in by the last arg call, so a percent sign with a digit
        // in it is not taken for a placeholder.
        if (line > 0 && size_t(line) < lineRows.size())
            message =
                QStringLiteral("Zeile %1%2").arg(lineRows[size_t(line)]).arg(message.mid(colon));
    }
    return Error{message};
}

int TariffRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TariffRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant TariffRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_rows[size_t(index.row())][size_t(index.column())];
}

bool TariffRows::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size() || role != Qt::EditRole)
        return false;
    // Stored as typed; a price or a number of seconds is not looked at until table() parses the
    // rows.
    m_rows[size_t(index.row())][size_t(index.column())] = value.toString();
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags TariffRows::flags(const QModelIndex& index) const
{
    return index.isValid() ? QAbstractTableModel::flags(index) | Qt::ItemIsEditable
                           : Qt::NoItemFlags;
}

QVariant TariffRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const std::array<QString, 5> kHeads{
        QStringLiteral("Vorwahl"), QStringLiteral("Preis (€)"), QStringLiteral("Takt (s)"),
        QStringLiteral("Erster Takt (s)"), QStringLiteral("Grundpreis (€)")};
    // Sections outside 0 to 4 go to the base class, which keeps the array access below within its
    // bounds.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
        return QAbstractTableModel::headerData(section, orientation, role);
    return kHeads[size_t(section)];
}

bool TariffRows::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || size_t(row) > m_rows.size() || count < 1)
        return false;
    // Qt expects the last new row inclusively: two rows inserted at 3 are announced as 3 to 4.
    beginInsertRows(parent, row, row + count - 1);
    // A new row is five empty strings, which table() skips, so one that is never filled in does
    // not block OK or export.
    m_rows.insert(m_rows.begin() + row, size_t(count), Row{});
    endInsertRows();
    return true;
}

bool TariffRows::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count < 1 || size_t(row) + size_t(count) > m_rows.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    endRemoveRows();
    return true;
}

Tarife::Tarife(const store::TariffTable& table, ui::Prompter& prompter,
               std::function<Status(const store::TariffTable&)> save, QString databasePath,
               QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_save(std::move(save)),
      m_databasePath(std::move(databasePath))
{
    setObjectName(QStringLiteral("Tarife"));
    setWindowTitle(QStringLiteral("Tarife"));
    setWindowIcon(ui::dialogIcon());
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Für Verbindungen, zu denen die Anlage keinen Betrag sendet: der Preis je "
                       "Einheit nach der Vorwahl (es gilt die längste passende; eine leere passt "
                       "auf jede Nummer), die Länge einer Einheit und der ersten in Sekunden "
                       "(60/60, 60/1, 1/1) und ein Preis je Verbindung."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* row = new QHBoxLayout;
    // The model and the view are both children of the dialog and are deleted with it; the raw
    // member pointers own nothing.
    m_rows = new TariffRows(this);
    m_rows->setTable(table);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("lst_Tarife"));
    m_table->setModel(m_rows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The columns follow the width of their contents, and the last one takes up the space that is
    // left.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setMinimumSize(ui::twipsSize(7200, 4000));
    row->addWidget(m_table);

    auto* side = new QVBoxLayout;
    const auto button = [&](const QString& name, const QString& caption, void (Tarife::*click)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Keeps Enter from pressing one of these side buttons, which would otherwise be
        // auto-default in a dialog.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
        side->addWidget(b);
    };
    button(QStringLiteral("cmd_Neu"), QStringLiteral("&Neu"), &Tarife::cmd_Neu_Click);
    button(QStringLiteral("cmd_Löschen"), QStringLiteral("&Löschen"), &Tarife::cmd_Löschen_Click);
    side->addSpacing(ui::toPixels(240));
    button(QStringLiteral("cmd_Importieren"), QStringLiteral("&Importieren..."),
           &Tarife::cmd_Importieren_Click);
    button(QStringLiteral("cmd_Exportieren"), QStringLiteral("&Exportieren..."),
           &Tarife::cmd_Exportieren_Click);
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row);

    layout->addWidget(ui::okCancel(this, [this] { cmd_OK_Click(); }));
}

void Tarife::error(const QString& text)
{
    m_prompter.message(this, text, kError, ui::Icon::Critical);
}

void Tarife::cmd_Neu_Click()
{
    ui::addRowAndEdit(m_table);
}

void Tarife::cmd_Löschen_Click()
{
    ui::removeSelectedRows(m_table);
}

void Tarife::cmd_Importieren_Click()
{
    // Filled in by readAskedCsv; needed here only to name the file in the error message.
    QString path;
    const auto bytes =
        ui::readAskedCsv(m_prompter, this, QStringLiteral("Tarife importieren"), kFileName, path);
    if (!bytes)
        return;
    // The whole file is parsed before the rows are touched, so a file with an error leaves what
    // was typed in place.
    auto read = store::parseTariffCsv(*bytes);
    if (!read) {
        error(QStringLiteral("Die Datei \"%1\" wurde nicht übernommen.\r\r%2")
                  .arg(path, read.error()));
        return;
    }
    // The file's tariffs take the place of the rows, as the command line's import does.
    m_rows->setTable(*read);
}

void Tarife::cmd_Exportieren_Click()
{
    // Exports the rows as they stand in the dialog, including edits not yet stored. A row that
    // does not parse stops the export before a file is asked for.
    auto table = m_rows->table();
    if (!table) {
        error(table.error());
        return;
    }
    ui::writeAskedCsv(m_prompter, this, QStringLiteral("Tarife exportieren"), kFileName,
                      store::tariffCsv(*table), m_databasePath);
}

void Tarife::cmd_OK_Click()
{
    auto table = m_rows->table();
    if (!table) {
        error(table.error());
        return;
    }
    // When saving fails the dialog stays open with its rows, so that the user can try again or
    // cancel.
    if (Status s = m_save(*table); !s) {
        error(s.error());
        return;
    }
    accept();
}

bool editTariffs(QWidget* parent, store::DataControl& data, const QString& databasePath,
                 ui::Prompter& prompter)
{
    if (!data.isOpen()) {
        ui::sayNoDatabase(prompter, parent);
        return false;
    }
    auto table = store::readTariffs(data);
    if (!table) {
        prompter.message(parent, table.error(), kError, ui::Icon::Critical);
        return false;
    }
    // The callback holds data by reference. That is sound because the dialog is a local that ends
    // with this function, and exec returns only after it is closed.
    Tarife dialog(
        *table, prompter,
        [&data](const store::TariffTable& t) { return store::writeTariffs(data, t); }, databasePath,
        parent);
    // Sized first, so that it is centred with its final size.
    dialog.adjustSize();
    ui::centreOnScreen(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace orvan::names
