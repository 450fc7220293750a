#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace orvan::download {

// A serial device present on this machine, as the port dialog offers it.
struct SerialDevice
{
    QString path;  // what the setting "Com<N> Device" takes
    QString label; // the stable name of a USB adapter, else the path
    bool mayOpen = true;
    QString group; // the device's group, for the hint when the user may not open it
};

// Whether the user may open the device for reading and writing.
using OpenCheck = std::function<bool(const QString& path)>;
bool mayOpenDevice(const QString& path);

// The serial devices under devFolder ("/dev"): first the USB adapters by their stable names in
// serial/by-id (which survive a replugging, where ttyUSB0 may become ttyUSB1), then ttyS*,
// ttyUSB* and ttyACM* in the order of their numbers; a device a stable name points at is listed
// only by that name.
std::vector<SerialDevice> serialDevices(const QString& devFolder = QStringLiteral("/dev"),
                                        const OpenCheck& mayOpen = mayOpenDevice);

// What to do when the user may not open device.
QString permissionHint(const SerialDevice& device);

} // namespace orvan::download
