#include "app/Help.h"
#include "app/InstanceChannel.h"
#include "app/Main.h"
#include "common/InstanceGuard.h"
#include "ui/Printer.h"
#include "ui/Prompter.h"
#include "ui/WindowMemory.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPrinter>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // Asked for its version, the program answers without a window (and without a screen).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvan-vuv %d.%d.%d\n", ORVAN_VERSION_MAJOR, ORVAN_VERSION_MINOR,
                    ORVAN_VERSION_PATCH);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(ORVAN_VERSION_MAJOR)
                                            .arg(ORVAN_VERSION_MINOR)
                                            .arg(ORVAN_VERSION_PATCH));
    // The program speaks German, whatever the machine's language: Qt's own dialogs too.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // No window reaches beyond the screen, whatever its design size at today's font.
    orvan::ui::keepWindowsOnScreen();

    orvan::common::InstanceGuard guard;
    orvan::ui::QtPrompter prompter;
    orvan::app::HelpWindowEngine help;
    const std::unique_ptr<QPrinter> printer = orvan::ui::makeProgramPrinter();
    orvan::app::Main window(prompter, help, *printer);
    if (!window.Form_Load(guard.anotherInstanceRuns())) {
        // One instance only: the running one comes to the front instead.
        orvan::app::InstanceChannel::askToShow();
        return 0;
    }
    orvan::app::InstanceChannel channel;
    QObject::connect(&channel, &orvan::app::InstanceChannel::showRequested, &window,
                     &orvan::app::Main::bringToFront);
    (void)channel.listen();
    window.show();
    // Calls of a download that ended in no decision come back before anything else.
    QTimer::singleShot(0, &window, [&window] { window.recoverDownloads(); });
    return app.exec();
}
