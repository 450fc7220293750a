#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orvan::test {

// What one run of the command-line program gave: its exit code and both outputs.
struct CliRun
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the command-line program (its path is the test's ORVAN_CLI_PATH) to its end.
inline CliRun runCli(const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORVAN_CLI_PATH), args);
    if (!p.waitForFinished(60000))
        qFatal("orvan-vuv-cli did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace orvan::test
