#include "reports/widgets/ProgressRun.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <limits>
#include <thread>

namespace orvan::reports {

Status runWithProgress(QWidget* parent, const QString& title,
                       const std::function<Status(const PageProgress&)>& work)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::atomic<int> done{0}, total{0};
    std::atomic<bool> cancelled{false}, finished{false};
    Status result;
    QEventLoop loop;
    std::thread worker([&] {
        result = work([&](int d, int t) {
            done = d;
            total = t;
            return !cancelled.load();
        });
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QProgressDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("progress"));
    dialog.setWindowTitle(title);
    // Wide enough for its title in the frame's bar, which a window manager otherwise elides.
    dialog.setMinimumWidth(dialog.fontMetrics().horizontalAdvance(title) * 3 / 2 +
                           dialog.fontMetrics().height() * 6);
    dialog.setLabelText(QStringLiteral("Bitte warten …"));
    dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
    dialog.setRange(0, 0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setWindowModality(Qt::ApplicationModal);
    // QProgressDialog shows itself on its own timer; ours decides when.
    dialog.setMinimumDuration(std::numeric_limits<int>::max());
    dialog.hide();
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        cancelled = true;
        dialog.setLabelText(QStringLiteral("Wird abgebrochen …"));
    });
    QTimer update;
    update.setInterval(50);
    QObject::connect(&update, &QTimer::timeout, &dialog, [&] {
        const int t = total, d = done;
        if (t <= 0 || cancelled)
            return;
        dialog.setRange(0, t);
        dialog.setValue(d);
        dialog.setLabelText(QStringLiteral("Seite %1 von %2").arg(d).arg(t));
    });
    QTimer show;
    show.setSingleShot(true);
    show.setTimerType(Qt::PreciseTimer);
    QObject::connect(&show, &QTimer::timeout, &loop, &QEventLoop::quit);
    show.start(500);
    update.start();
    // Input waits until the dialog is up; painting and timers go on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    show.stop();
    if (!finished) {
        dialog.show();
        loop.exec(); // until the work's own quit, which is still to come
    }
    worker.join();
    update.stop();
    QApplication::restoreOverrideCursor();
    return result;
}

} // namespace orvan::reports
