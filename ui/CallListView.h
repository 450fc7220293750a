#pragma once

#include <QTableView>

namespace orvan::ui {

// A list of calls: one row per call, whole rows selected, no grid and no row numbers. A table
// view costs a few bytes a row where a tree view keeps an item per row; it still looks and
// moves as a list: the focus frame goes round the whole row, Home and End go to the first and
// last call, Left and Right scroll sideways, and Tab leaves the list. The last column takes the
// rest of the width; a double click on a heading's edge fits the column to its heading and the
// values in sight.
class CallListView : public QTableView
{
    Q_OBJECT
public:
    explicit CallListView(QWidget* parent = nullptr);

    // The height of every row: one line of text in the view's font, as a list's row is.
    int uniformRowHeight() const;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    // Shift+F10 opens the context menu at the current row, as the menu key does.
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void fitRowHeight();
    void updateRow(int row);
};

} // namespace orvan::ui
