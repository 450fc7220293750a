/*
 * Makes a table view look and move like a plain list whose rows all share one height. The delegate
 * takes the focus state away from the cells, and paintEvent draws a single frame over the current
 * row once the base class has painted. That frame is wider than a cell, so changes of the current
 * row or of the focus go through updateRow, which repaints the row across the viewport. The row
 * height is measured once and kept in the vertical header until the font or style changes.
 */
#include "ui/CallListView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

namespace orvan::ui {

namespace {

// Cells draw no focus frame of their own: the view draws one round the current row.
class RowFocusDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The view marks the current cell as focused before it calls the delegate. Painting uses the
    // option prepared here, so the bit must be cleared after the base class has filled it in.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

} // namespace

CallListView::CallListView(QWidget* parent) : QTableView(parent)
{
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view does not take ownership of a delegate; the parent given here is what deletes it.
    setItemDelegate(new RowFocusDelegate(this));
    verticalHeader()->hide();
    // Every row is one line high: the view never asks a million rows for their size.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A header's own minimum comes from the font and style and could exceed one line of text; 1
    // lets the height from fitRowHeight stand.
    verticalHeader()->setMinimumSectionSize(1);
    QHeaderView* columns = horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionsMovable(true);
    // The last column takes what the others leave of the list's width.
    columns->setStretchLastSection(true);
    columns->setMinimumSectionSize(1);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fitRowHeight();
}

int CallListView::uniformRowHeight() const
{
    // What the item delegate asks the style for one line of display text.
    QStyleOptionViewItem option;
    // No model index is involved, so the height depends on the font and style alone and holds for
    // an empty list too.
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Ag9");
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
}

void CallListView::fitRowHeight()
{
    verticalHeader()->setDefaultSectionSize(uniformRowHeight());
}

void CallListView::changeEvent(QEvent* event)
{
    // The header stores the row height as a number, so without a new measurement the rows would
    // keep the height of the old font.
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRowHeight();
}

void CallListView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    // The frame depends on the focus, which is why focusInEvent and focusOutEvent must repaint the
    // row.
    if (!current.isValid() || !(hasFocus() || viewport()->hasFocus()))
        return;
    QStyleOptionViewItem view;
    initViewItemOption(&view);
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(view);
    // Some styles hide the focus frame until the keyboard has been used; this state asks for it
    // after a mouse click too.
    focus.state |= QStyle::State_KeyboardFocusChange;
    const QPalette::ColorGroup group =
        (view.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const bool selected = selectionModel() && selectionModel()->isSelected(current);
    focus.backgroundColor =
        view.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    const QHeaderView* columns = horizontalHeader();
    // The frame covers all columns, not just those in sight: scrolled by 40 pixels with columns
    // 600 wide in total, it starts at x = -40 and is still 600 wide.
    focus.rect = QRect(-columns->offset(), rowViewportPosition(current.row()), columns->length(),
                       rowHeight(current.row()));
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void CallListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // The frame spans the row: repaint both rows whole, not just the two cells.
    if (previous.isValid())
        updateRow(previous.row());
    if (current.isValid())
        updateRow(current.row());
}

void CallListView::focusInEvent(QFocusEvent* event)
{
    // The base class goes first because it may itself choose a current cell when the list has
    // none.
    QTableView::focusInEvent(event);
    if (currentIndex().isValid())
        updateRow(currentIndex().row());
}

void CallListView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    if (currentIndex().isValid())
        updateRow(currentIndex().row());
}

void CallListView::updateRow(int row)
{
    viewport()->update(QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)));
}

void CallListView::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must be Shift alone; any other combination with F10 goes on to the base class.
    // The menu opens a quarter of the way across the viewport, whatever the sideways scrolling, at
    // the middle of the current row, or at the centre of the list when there is no current row.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QModelIndex current = currentIndex();
        const QRect row = current.isValid() ? visualRect(current) : QRect();
        const QPoint at = row.isValid() ? QPoint(viewport()->width() / 4, row.center().y())
                                        : viewport()->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport(), &menu);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex CallListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // Headings can be moved, so without a current cell this takes the column now shown first,
    // which need not be column 0.
    const int column = current.isValid() ? current.column() : horizontalHeader()->logicalIndex(0);
    switch (cursorAction) {
    case MoveHome:
        return rows > 0 ? model()->index(0, column, rootIndex()) : QModelIndex();
    case MoveEnd:
        return rows > 0 ? model()->index(rows - 1, column, rootIndex()) : QModelIndex();
    case MoveLeft:
    case MoveRight: {
        QScrollBar* bar = horizontalScrollBar();
        bar->triggerAction(cursorAction == MoveLeft ? QAbstractSlider::SliderSingleStepSub
                                                    : QAbstractSlider::SliderSingleStepAdd);
        // Returning the same index keeps the current call: only the scroll bar has moved.
        return current;
    }
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
}

} // namespace orvan::ui
