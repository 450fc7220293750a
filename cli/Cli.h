#pragma once

#include <QStringList>
#include <QTextStream>

namespace orvan::cli {

enum ExitCode {
    Success = 0,
    NotAllHandled = 1, // some calls or rows were not handled; said why
    BadArguments = 2,
    DatabaseFailure = 3,
    SerialFailure = 4,
    WindowBusy = 5, // the windowed program is downloading or reviewing its own download
};

// Runs one command line (without the program name) and returns the exit code. Results go to
// out, every error as one line to err.
int run(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace orvan::cli
