#pragma once

#include "store/CallTable.h"

#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace orvan::store {
class CallStore;
}

namespace orvan::test {

// Empties this test program's own user folders (settings, data, runtime), which CTest points
// the XDG variables at. Call first, before anything reads a setting.
void resetUserFolders();

// A fresh call database with these rows, made through the program's own layer.
QString makeCallDatabase(const QString& path, const std::vector<store::CallTexts>& rows = {});

// Runs SQL text on a file directly through SQLite (to build files other software could have
// written, or to look at what the program stored).
void execSql(const QString& path, const QString& sqlText);
// The rows of a query, each as its columns' texts joined by '|'.
QStringList querySql(const QString& path, const QString& sqlText);

// The calls of a database as the command line reads them (a failure fails the test).
void loadCalls(const QString& path, store::CallStore& calls);

// The text without the date and time a job's lines begin with ("2027-01-03 14:02:11 ").
inline QString undated(const QString& text)
{
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "),
        QRegularExpression::MultilineOption);
    return QString(text).remove(stamp);
}

} // namespace orvan::test

// QVERIFY for a Result or Status: a failure prints the result's error text.
#define QVERIFY_OK(expression)                                                                     \
    do {                                                                                           \
        const auto& verifiedResult_ = (expression);                                                \
        QVERIFY2(verifiedResult_.ok(), qPrintable(verifiedResult_.error()));                       \
    } while (false)
