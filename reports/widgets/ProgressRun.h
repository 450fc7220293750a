#pragma once

#include "common/Result.h"
#include "reports/core/ReportPainter.h"

#include <QString>

#include <functional>

class QWidget;

namespace orvan::reports {

// Runs work on a thread of its own while the event loop goes on, so that the windows keep
// painting: a wait cursor at once and, past half a second, a progress dialog titled title with
// the pages done and a cancel button, modal to parent. A cancel makes the progress callback
// return false; the work's status is returned once it has ended.
Status runWithProgress(QWidget* parent, const QString& title,
                       const std::function<Status(const PageProgress&)>& work);

} // namespace orvan::reports
