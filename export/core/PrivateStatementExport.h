#pragma once

#include "common/Result.h"
#include "store/Privacy.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orvan::exporting {

// The statement of private calls for payroll, as CSV or as an Excel workbook by the file's
// ending: one row per extension (Nebenstelle, Name, Verbindungen, Dauer, Betrag), then the
// totals. Written whole or not at all; an existing file is replaced only with replace, a
// database, a journal or a file in keep never.
Status writePrivateStatement(const QString& path,
                             const std::vector<store::PrivateStatementLine>& lines, bool replace,
                             const QStringList& keep = {});

} // namespace orvan::exporting
