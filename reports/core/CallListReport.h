#pragma once

#include "common/Result.h"
#include "reports/core/ReportDocument.h"

#include <QString>

#include <memory>

namespace orvan::store {
class CallListModel;
}

namespace orvan::reports {

// The call list as shown, every call in the order shown, as a report of the definition
// "Verbindungsliste.rpt": the printed list of the main window.
Result<std::shared_ptr<const ReportDocument>> buildCallListReport(const QString& definitionPath,
                                                                  const store::CallListModel& calls,
                                                                  LayoutSettings settings,
                                                                  const QString& databasePath);

} // namespace orvan::reports
