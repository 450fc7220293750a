#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <vector>

class QAbstractItemView;
class QTimer;
class QWidget;

namespace orvan::ui {

// Settings of the two call lists' column widths.
inline const QString kListColumnsKey = QStringLiteral("List Columns");
inline const QString kReviewColumnsKey = QStringLiteral("Review Columns");

// A window's place as remembered, fitted onto one screen's free area: the screen that shows
// most of it, or the first when none shows its top edge (the screen it was on is gone; then
// centred). No larger than that area, and moved wholly into it.
QRect placeOnScreens(const QRect& window, const QList<QRect>& screens);
// The free areas of the screens now attached, the primary screen's first.
QList<QRect> screenAreas();

// The free area of the screen a window is on (the primary screen's when it has none).
QRect availableArea(const QWidget* window);
// Fits a top-level window, its frame included, onto the free area of its screen: no larger
// than it (a minimum size larger than the area gives way) and moved wholly into it. A
// maximised or full-screen window is left to the window system.
void fitOnScreen(QWidget* window);
// From now on every top-level window of the program is fitted onto its screen when it is
// shown (and once more right after, for windows that size themselves when shown).
void keepWindowsOnScreen();

// "x,y,width,height" and back; an unreadable text gives an empty rectangle.
QString rectText(const QRect& rect);
QRect rectFromText(const QString& text);

// Keeps the column widths of a list in the settings under key, in twips, so that they grow
// with the font like the rest: restores them now and writes them shortly after the user
// resizes a column (and, if still due, when the list goes away).
class ColumnMemory : public QObject
{
    Q_OBJECT
public:
    // The view is a tree or a table view.
    ColumnMemory(QAbstractItemView* view, QString key);
    ~ColumnMemory() override;

    // The remembered widths in twips of the first columns, from the first; empty when none (or
    // unusable) are kept.
    static std::vector<int> read(const QString& key, int columns);

private:
    void write();

    QString m_key;
    std::vector<int> m_twips;
    QTimer* m_delay = nullptr;
    bool m_restoring = false;
};

} // namespace orvan::ui
