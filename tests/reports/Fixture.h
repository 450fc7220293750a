#pragma once

#include "store/CallTable.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QString>

#include <vector>

namespace orvan::test {

// Calls around the period 01.10.1997 to 01.11.1997: two outside it, five inside on the
// extensions 1, 3, 5 and 8 (both bounds hit).
inline std::vector<store::CallTexts> periodCalls()
{
    return {
        {"30.09.1997", "23:59", "00:01:00", "1", "0301111", "1", "0,12"},
        {"01.10.1997", "08:00", "00:02:30", "1", "0302222", "2", "0,24"},
        {"15.10.1997", "12:00", "01:00:00", "3", "0303333", "50", "6,00"},
        {"01.10.1997", "07:30", "00:00:45", "3", "0304444", "1", "0,12"},
        {"10.10.1997", "10:10", "00:00:20", "5", "0305555", "1", "0,0005"},
        {"01.11.1997", "23:59", "00:10:00", "8", "0306666", "10", "1,2345"},
        {"02.11.1997", "00:00", "00:05:00", "2", "0307777", "5", "0,60"},
    };
}

inline QString definitionFile(const QString& name)
{
    return qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") + QStringLiteral("/resources/reports/") +
           name;
}

// The text of a PDF as pdftotext reads it, laid out as on the page.
inline QString pdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>")
            .arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace orvan::test
