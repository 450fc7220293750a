#pragma once

#include "store/CallTable.h"
#include "store/DataControl.h"

namespace orvan::store {

// The record buffer: the data control bound to Gesprächsdaten and its seven bound fields.
// Every read of the table and every append goes through it. It is an object, not a window.
class Maske
{
public:
    explicit Maske(const QString& defaultDatabasePath);
    Maske(const Maske&) = delete;
    Maske& operator=(const Maske&) = delete;

    DataControl Data;
    BoundField Datum;
    BoundField Uhrzeit;
    BoundField Dauer;
    BoundField NSt;
    BoundField Rufnummer;
    BoundField Einheiten;
    BoundField Betrag;

    // The first load opens the built-in default database; later loads do nothing.
    Status load();
    bool isLoaded() const { return m_loaded; }

    // Appends one call given as seven texts in column order, converted by parseCall.
    // Nothing is stored on failure.
    Status AppendCallRecord(const CallTexts& texts);
    // Appends one call already converted.
    Status appendCall(const CallRecord& call);

    // The bound fields in column order.
    std::array<BoundField*, CallColumnCount> fields();

private:
    bool m_loaded = false;
};

} // namespace orvan::store
