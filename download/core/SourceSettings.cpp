/*
 * Keeps the source of the calls in the settings file, checks it and turns it into command line
 * arguments. The dialog's values travel as one SourceSettings: reading is lenient and falls back
 * to defaults, so checkSourceSettings is where an unusable source is refused. collectArguments
 * does no checking of its own and expects settings that have passed.
 */
#include "download/core/SourceSettings.h"

#include "common/Settings.h"
#include "download/core/NetSource.h"
#include "formats/Definition.h"

#include <QHostAddress>

namespace orvan::download {

namespace {

// These keys are the names under which values are already stored; changing one makes the saved
// value unreadable.
const QString kFormatKey = QStringLiteral("Anlage Format");
const QString kTransportKey = QStringLiteral("Anlage Verbindung");
const QString kComPortKey = QStringLiteral("Anlage Com Port");
const QString kDeviceKey = QStringLiteral("Anlage Gerät");
const QString kAddressKey = QStringLiteral("Anlage Adresse");
const QString kAllowedKey = QStringLiteral("Anlage erlaubte Adressen");

// Indexed by the number of the Transport value, so the order must match the enum, and a new
// transport needs an entry here and a higher bound in the loop of readSourceSettings.
const QString kTransportNames[] = {QString(), QStringLiteral("seriell"),
                                   QStringLiteral("verbinden"), QStringLiteral("warten")};

} // namespace

SourceSettings readSourceSettings()
{
    SourceSettings s;
    s.format = common::Settings::read(kFormatKey);
    const QString transport = common::Settings::read(kTransportKey);
    // Starts at 1 because None is already the default; an unknown text matches nothing and leaves
    // None.
    for (int i = 1; i < 4; ++i)
        if (transport == kTransportNames[i])
            s.transport = Transport(i);
    const QString port = common::Settings::read(kComPortKey, QStringLiteral("1"));
    // Only "0" and "2" are taken as such; any other text, such as "7", becomes port 1.
    s.comPort = port == u"2" ? 2 : port == u"0" ? 0 : 1;
    s.device = common::Settings::read(kDeviceKey);
    s.address = common::Settings::read(kAddressKey);
    s.allowed = common::Settings::read(kAllowedKey);
    return s;
}

// Writes every field, including those the chosen transport does not use, so a device or address
// survives a change of transport.
void writeSourceSettings(const SourceSettings& s)
{
    common::Settings::write(kFormatKey, s.format);
    common::Settings::write(kTransportKey, kTransportNames[int(s.transport)]);
    common::Settings::write(kComPortKey, QString::number(s.comPort));
    common::Settings::write(kDeviceKey, s.device);
    common::Settings::write(kAddressKey, s.address);
    common::Settings::write(kAllowedKey, s.allowed);
}

// Returns the first problem found and looks only at the fields the chosen transport uses: a bad
// address does not matter for a serial line.
Status checkSourceSettings(const SourceSettings& s)
{
    if (s.transport == Transport::None)
        return Error{QStringLiteral("Bitte wählen Sie, wie die Anlage erreicht wird.")};
    auto def = formats::findDefinition(s.format);
    if (!def)
        return Error{def.error()};
    if (def->framing == formats::Framing::Delimited && def->header)
        return Error{QStringLiteral("Das Format „%1“ beginnt mit einer Kopfzeile: es wird aus "
                                    "Dateien gelesen, nicht gesammelt.")
                         .arg(def->name)};
    switch (s.transport) {
    // Already refused above; the case is here so that the switch names every transport.
    case Transport::None:
        break;
    case Transport::Serial:
        if (s.comPort == 0 && s.device.trimmed().isEmpty())
            return Error{QStringLiteral("Bitte geben Sie das Gerät der seriellen Leitung an "
                                        "(etwa /dev/ttyUSB0).")};
        break;
    case Transport::TcpClient:
        if (auto a = parseHostPort(s.address); !a)
            return Error{a.error()};
        break;
    case Transport::TcpServer: {
        auto a = parseHostPort(s.address);
        if (!a)
            return Error{a.error()};
        // QHostAddress only parses numeric addresses and looks up no names, so a host name comes
        // out null and is refused.
        if (QHostAddress(a->host).isNull())
            return Error{QStringLiteral("Die eigene Adresse ist eine Adresse dieses Rechners, "
                                        "kein Name: „%1“.")
                             .arg(a->host)};
        // Counts the addresses because SkipEmptyParts leaves no parts for a text like ",", and the
        // loop would then find nothing to refuse. A part of blanks only is not skipped and fails
        // the address check.
        int count = 0;
        for (const QString& part : s.allowed.split(u',', Qt::SkipEmptyParts)) {
            if (QHostAddress(part.trimmed()).isNull())
                return Error{QStringLiteral("„%1“ ist keine Adresse (die erlaubten Adressen "
                                            "werden durch Kommas getrennt).")
                                 .arg(part.trimmed())};
            ++count;
        }
        if (count == 0)
            return Error{QStringLiteral("Bitte geben Sie die Adresse der Anlage an, die sich "
                                        "verbinden darf.")};
        break;
    }
    }
    return {};
}

QStringList collectArguments(const SourceSettings& s)
{
    QStringList args{QStringLiteral("--format"), s.format};
    switch (s.transport) {
    case Transport::None:
        // Without a transport there is nothing to run, so the format already in the list is
        // dropped too.
        return {};
    case Transport::Serial:
        // Port 0 stands for a device given by path; otherwise the port number is passed and the
        // device field ignored.
        if (s.comPort == 0)
            args << QStringLiteral("--device") << s.device.trimmed();
        else
            args << QStringLiteral("--port") << QString::number(s.comPort);
        break;
    case Transport::TcpClient:
        args << QStringLiteral("--connect") << s.address.trimmed();
        break;
    case Transport::TcpServer:
        // The list must be one argument without blanks: simplified turns tabs and line breaks into
        // spaces, then remove takes them out, so "a, b" becomes "a,b".
        args << QStringLiteral("--listen") << s.address.trimmed() << QStringLiteral("--allow")
             << s.allowed.simplified().remove(u' ');
        break;
    }
    return args;
}

} // namespace orvan::download
