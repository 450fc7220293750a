#include "cli/Cli.h"
#include "cli/SafeOutput.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <memory>

int main(int argc, char* argv[])
{
    // Reports are painted, which needs the GUI library, but never a screen: the command line
    // runs from cron as well.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "report") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
    orvan::cli::SafeOutput standardOutput(stdout);
    orvan::cli::SafeOutput standardError(stderr);
    QTextStream out(&standardOutput);
    QTextStream err(&standardError);
    return orvan::cli::run(QCoreApplication::arguments().mid(1), out, err);
}
