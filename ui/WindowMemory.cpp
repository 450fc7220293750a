#include "ui/WindowMemory.h"

#include "common/Settings.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace orvan::ui {

namespace {
constexpr int kWriteDelayMs = 300;
// So much of the top edge must show on some screen for the window to be caught and moved.
constexpr int kGripWidth = 100;
constexpr int kGripHeight = 20;
} // namespace

namespace {

// A rectangle of the given size moved wholly into area (its top left kept where the size allows).
QRect clampInto(const QRect& area, const QPoint& topLeft, QSize size)
{
    size = size.boundedTo(area.size());
    const int x = std::clamp(topLeft.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(topLeft.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

// The frame a window system puts around a window: a title bar and thin borders.
const QMargins kLikelyFrame(4, 32, 4, 4);

class ScreenKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) {
                fitOnScreen(widget);
                QPointer<QWidget> later(widget);
                QTimer::singleShot(0, this, [later] {
                    if (later && later->isVisible())
                        fitOnScreen(later);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QRect placeOnScreens(const QRect& window, const QList<QRect>& screens)
{
    if (screens.isEmpty() || window.isEmpty())
        return window;
    const QRect grip(window.left(), window.top(), std::min(window.width(), kGripWidth),
                     std::min(window.height(), kGripHeight));
    const QRect* best = nullptr;
    qint64 bestShown = -1;
    for (const QRect& screen : screens) {
        const QRect seen = screen.intersected(grip);
        if (seen.width() < std::min(grip.width(), kGripWidth / 2) || seen.height() < grip.height())
            continue;
        const QRect shown = screen.intersected(window);
        const qint64 shownArea = qint64(shown.width()) * shown.height();
        if (shownArea > bestShown) {
            best = &screen;
            bestShown = shownArea;
        }
    }
    if (best)
        return clampInto(*best, window.topLeft(), window.size());
    const QRect& area = screens.front();
    const QSize size = window.size().boundedTo(area.size());
    return QRect(area.left() + (area.width() - size.width()) / 2,
                 area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}

QList<QRect> screenAreas()
{
    QList<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    return areas;
}

QRect availableArea(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fitOnScreen(QWidget* window)
{
    const QRect area = availableArea(window);
    if (!window || area.isEmpty() ||
        window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
        return;
    const QRect client = window->geometry();
    const QRect outer = window->frameGeometry();
    QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                   outer.right() - client.right(), outer.bottom() - client.bottom());
    // Until the window system has framed the window its frame is not known: reckon with one.
    if (frame.isNull() && !(window->windowFlags() & Qt::FramelessWindowHint))
        frame = kLikelyFrame;
    const QSize room = area.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
    const QSize size = client.size().boundedTo(room);
    // A window's minimum (a fixed size, a layout's least size) gives way to the screen.
    const QSize least = window->minimumSize();
    if (least.width() > room.width() || least.height() > room.height())
        window->setMinimumSize(least.boundedTo(room));
    if (window->maximumWidth() > room.width() || window->maximumHeight() > room.height())
        window->setMaximumSize(window->maximumSize().boundedTo(room));
    const QRect placed =
        clampInto(area, client.topLeft() - QPoint(frame.left(), frame.top()), size.grownBy(frame))
            .marginsRemoved(frame);
    if (placed.size() != client.size())
        window->resize(placed.size());
    // A window the program has not placed is left for the window system to place; one it
    // has is moved only when it reaches beyond the area.
    if (placed.topLeft() != client.topLeft() && window->testAttribute(Qt::WA_Moved))
        window->move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

void keepWindowsOnScreen()
{
    static ScreenKeeper* keeper = nullptr;
    if (keeper || !qApp)
        return;
    keeper = new ScreenKeeper(qApp);
    qApp->installEventFilter(keeper);
}

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QRect rectFromText(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    if (v[2] <= 0 || v[3] <= 0)
        return {};
    return QRect(v[0], v[1], v[2], v[3]);
}

std::vector<int> ColumnMemory::read(const QString& key, int columns)
{
    // Fewer widths than columns come from a version with fewer columns: they keep the leading
    // columns' widths.
    const QStringList parts = common::Settings::read(key).split(u',', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > columns)
        return {};
    std::vector<int> twips;
    for (const QString& part : parts) {
        bool ok = false;
        const int w = part.trimmed().toInt(&ok);
        if (!ok || w <= 0 || w > 144000)
            return {};
        twips.push_back(w);
    }
    return twips;
}

ColumnMemory::ColumnMemory(QAbstractItemView* view, QString key)
    : QObject(view), m_key(std::move(key))
{
    QHeaderView* header = columnHeader(view);
    Q_ASSERT(header);
    const int columns = header->count();
    m_restoring = true;
    const std::vector<int> kept = read(m_key, columns);
    // The last column, when it takes the rest of the list, keeps no width of its own.
    const int stretched =
        header->stretchLastSection() ? header->logicalIndex(header->count() - 1) : -1;
    for (int c = 0; c < int(kept.size()); ++c)
        if (c != stretched)
            header->resizeSection(c, toPixels(kept[size_t(c)]));
    m_restoring = false;
    for (int c = 0; c < columns; ++c)
        m_twips.push_back(toTwips(header->sectionSize(c)));

    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(kWriteDelayMs);
    connect(m_delay, &QTimer::timeout, this, &ColumnMemory::write);
    connect(header, &QHeaderView::sectionResized, this, [this, header] {
        if (m_restoring)
            return;
        // Taken now: when the delay runs out the list may be half gone. A hidden column (one
        // being hidden is 0 wide already) keeps the width it had when it was last shown.
        m_twips.resize(size_t(header->count()));
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c) && header->sectionSize(c) > 0)
                m_twips[size_t(c)] = toTwips(header->sectionSize(c));
        m_delay->start();
    });
}

ColumnMemory::~ColumnMemory()
{
    if (m_delay->isActive())
        write();
}

void ColumnMemory::write()
{
    m_delay->stop();
    QStringList parts;
    for (int w : m_twips)
        parts << QString::number(w);
    common::Settings::write(m_key, parts.join(u','));
}

} // namespace orvan::ui
