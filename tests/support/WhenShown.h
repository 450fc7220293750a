#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace orvan::test {

// Runs action on the first visible window of type T once it is shown, for example a modal
// dialog that a command waits in (the command is started right after this call). The active
// modal window is preferred, so that a dialog shown over another of the same type is found.
template <typename T> void whenShown(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        T* found = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!found || !found->isVisible()) {
            found = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<T*>(w); candidate && candidate->isVisible()) {
                    found = candidate;
                    break;
                }
        }
        if (!found)
            return;
        timer->stop();
        timer->deleteLater();
        action(found);
    });
    timer->start(10);
}

} // namespace orvan::test
