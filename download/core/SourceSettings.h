#pragma once

#include "common/Result.h"

#include <QString>
#include <QStringList>

// The source this PC's collector takes its calls from, as "Com-Port > Anlage…" sets it: its
// format and how it is reached. Kept in the settings file (it concerns this PC only and holds
// nothing secret), where `orvan-vuv-cli collect` without arguments reads it.
namespace orvan::download {

enum class Transport { None, Serial, TcpClient, TcpServer };

struct SourceSettings
{
    QString format;
    Transport transport = Transport::None;
    int comPort = 1; // Serial: 1 or 2; 0: the device below
    QString device;  // Serial with comPort 0
    QString address; // TcpClient: host:port of the exchange; TcpServer: our address:port
    QString allowed; // TcpServer: the addresses that may connect, separated by commas

    bool operator==(const SourceSettings&) const = default;
};

SourceSettings readSourceSettings();
void writeSourceSettings(const SourceSettings& settings);

// Whether the settings name a source collect can run: a known format that is read as a stream,
// an address of the right form, an allow-list of addresses for the server. The error says what
// to mend, in the words of the dialog.
Status checkSourceSettings(const SourceSettings& settings);

// The arguments of `collect` for the settings (without the database).
QStringList collectArguments(const SourceSettings& settings);

} // namespace orvan::download
