#pragma once

#include "common/Result.h"

#include <QByteArrayView>

namespace orvan::download {

// Receives every byte that arrives from the exchange, in order, before the bytes can be read
// as a PBX line: the serial line hands each chunk here as soon as it is read from the device.
class ReceiveJournal
{
public:
    virtual ~ReceiveJournal() = default;
    // Must have the bytes safely on disk when it returns successfully.
    virtual Status append(QByteArrayView bytes) = 0;
};

} // namespace orvan::download
