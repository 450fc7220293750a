#include "cli/Cli.h"
#include "cli/SafeOutput.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <memory>

namespace {

QtMessageHandler g_previousHandler = nullptr;

// Under cron there is no XDG_RUNTIME_DIR; Qt then uses a folder of its own in /tmp (made
// owner-only) and says so on every run, which would mail the job's owner each night. That one
// line is dropped; every other message is handled as before.
void quietRuntimeFolder(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

int main(int argc, char* argv[])
{
    g_previousHandler = qInstallMessageHandler(quietRuntimeFolder);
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
