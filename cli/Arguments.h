#pragma once

#include "common/Result.h"

#include <QMap>
#include <QSet>
#include <QStringList>

namespace orvan::cli {

// What a command accepts: options that take a value and flags that do not.
struct CommandSyntax
{
    QStringList valueOptions; // without the leading "--"
    QStringList flags;
    int minPositionals = 0;
    int maxPositionals = 0;
};

struct Arguments
{
    QStringList positionals;
    QMap<QString, QString> values;
    QSet<QString> flags;

    bool has(const QString& option) const
    {
        return values.contains(option) || flags.contains(option);
    }
    QString value(const QString& option, const QString& fallback = {}) const
    {
        return values.value(option, fallback);
    }
};

// "--name value", "--name=value" and flags; "--help" is always accepted. An unknown option, a
// missing value or a wrong number of arguments is an error that names it.
Result<Arguments> parseArguments(const QStringList& args, const CommandSyntax& syntax);

} // namespace orvan::cli
