#pragma once

#include "download/widgets/AktuelleVerb.h"

#include <QApplication>
#include <QTimer>

#include <functional>

namespace orvan::test {

// Runs action on the review dialog once it is shown modally.
inline void whenShown(std::function<void(review::AktuelleVerb*)> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<review::AktuelleVerb*>(w);
                dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(dialog);
                return;
            }
    });
    timer->start(10);
}

} // namespace orvan::test
