/*
 * Runs the command line directly on stdout and stderr, passing the arguments without the program
 * name.
 */
#include "Cli.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return orvan::cli::run(app.arguments().mid(1), out, err);
}
