#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

namespace orvan::download {

// The serial control as the download run uses it. Com is the real one; tests give a buffer.
class SerialLine
{
public:
    virtual ~SerialLine() = default;

    virtual Status setPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;
    virtual Status setDTREnable(bool on) = 0;
    virtual Status setRTSEnable(bool on) = 0;
    // Characters waiting to be read.
    virtual int InBufferCount() = 0;
    // The waiting characters, at most InputLen of them, taken out of the buffer.
    virtual QByteArray Input() = 0;
    // Why the open port stopped working (adapter unplugged); empty while it works.
    virtual QString portLostError() const = 0;
};

} // namespace orvan::download
