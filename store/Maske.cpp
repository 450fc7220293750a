/*
 * Ties the data control to the call table and stores calls given as texts or already converted.
 * The constructor only sets properties; the database is opened by load(). AppendCallRecord()
 * converts its texts and passes them on to appendCall(), which hands the call to the server if
 * there is one and otherwise adds a record through the recordset.
 */
#include "store/Maske.h"

namespace orvan::store {

Maske::Maske(const QString& defaultDatabasePath)
    : Datum(Data, QStringLiteral("Datum"), QStringLiteral("00/00/00")),
      Uhrzeit(Data, QStringLiteral("Uhrzeit"), QStringLiteral("00:00")),
      Dauer(Data, QStringLiteral("Dauer"), QStringLiteral("00:00:00")),
      NSt(Data, QStringLiteral("Nst"), QStringLiteral("0")),
      Rufnummer(Data, QStringLiteral("Rufnummer"), QStringLiteral("00000000000000000000")),
      Einheiten(Data, QStringLiteral("Einheiten"), QStringLiteral("00000")),
      Betrag(Data, QStringLiteral("Betrag"), QStringLiteral("00000,00"))
{
    Data.Connect = QStringLiteral("Access");
    Data.DatabaseName = defaultDatabasePath;
    Data.RecordSource = kCallTable;
    Data.Exclusive = false;
    Data.ReadOnly = false;
    Data.Caption = QStringLiteral("Datenslider");
}

Status Maske::load()
{
    if (m_loaded)
        return {};
    // Set before Refresh(), so a failed first load counts too: its error is returned once, and
    // later calls do not try again.
    m_loaded = true;
    return Data.Refresh();
}

std::array<BoundField*, CallColumnCount> Maske::fields()
{
    return {&Datum, &Uhrzeit, &Dauer, &NSt, &Rufnummer, &Einheiten, &Betrag};
}

Status Maske::AppendCallRecord(const CallTexts& texts)
{
    // The order of fields() must match that of the texts, since they are paired by index.
    const auto bound = fields();
    for (size_t i = 0; i < bound.size(); ++i)
        bound[i]->setText(texts[i]);
    auto call = parseCall(texts);
    if (!call)
        return Error{call.error()};
    return appendCall(*call);
}

Status Maske::appendCall(const CallRecord& call)
{
    if (postgres::ServerDatabase* server = Data.server()) {
        // The server path does not go through the recordset, so read-only use is refused here.
        if (Data.ReadOnly)
            return Error{QStringLiteral("Die Datenbank ist nur zum Lesen geöffnet.")};
        return server->insertCall(call);
    }
    auto rs = Data.recordset();
    if (!rs)
        return Error{rs.error()};
    if (Status s = (*rs)->AddNew(); !s)
        return s;
    return Data.StoreRecord(call);
}

} // namespace orvan::store
