#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <vector>

class QAbstractItemView;
class QTimer;

namespace orvan::ui {

// Settings of the two call lists' column widths.
inline const QString kListColumnsKey = QStringLiteral("List Columns");
inline const QString kReviewColumnsKey = QStringLiteral("Review Columns");

// A window's place as remembered: moved onto a screen when none shows its top edge (the
// screen it was on is gone), and no larger than that screen's free area.
QRect placeOnScreens(const QRect& window, const QList<QRect>& screens);
// The free areas of the screens now attached.
QList<QRect> screenAreas();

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
