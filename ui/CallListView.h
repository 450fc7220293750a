#pragma once

#include <QTableView>

namespace orvan::ui {

// A list of calls: one row per call, whole rows selected, no grid and no row numbers. A table
// view costs a few bytes a row where a tree view keeps an item per row; the keys still move as
// in a list (Home and End go to the first and last call, Left and Right scroll sideways), and
// Tab leaves the list.
class CallListView : public QTableView
{
    Q_OBJECT
public:
    explicit CallListView(QWidget* parent = nullptr);

    // The height of every row: one line of text in the view's font, as a list's row is.
    int uniformRowHeight() const;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;

private:
    void fitRowHeight();
};

} // namespace orvan::ui
