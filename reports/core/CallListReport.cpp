#include "reports/core/CallListReport.h"

#include "store/CallListModel.h"

namespace orvan::reports {

Result<std::shared_ptr<const ReportDocument>> buildCallListReport(const QString& definitionPath,
                                                                  const store::CallListModel& calls,
                                                                  LayoutSettings settings,
                                                                  const QString& databasePath)
{
    auto def = ReportDefinition::load(definitionPath);
    if (!def)
        return Error{def.error()};
    ReportRows rows;
    const int count = calls.rowCount();
    rows.rows.reserve(size_t(count));
    for (int r = 0; r < count; ++r) {
        ReportRows::Row row{};
        const auto number = [&](const auto& value, store::CallColumn c, auto& out) {
            if (value)
                out = *value;
            else
                row.nulls |= columnBit(c);
        };
        const std::optional<QDate> date = calls.date(r);
        const std::optional<std::int32_t> day =
            date ? std::optional<std::int32_t>(std::int32_t(date->toJulianDay())) : std::nullopt;
        number(day, store::Datum, row.julianDay);
        number(calls.extension(r), store::Nst, row.nst);
        number(calls.units(r), store::Einheiten, row.units);
        number(calls.amount(r), store::Betrag, row.amount);
        // The texts as the list shows them.
        row.textOffset = std::uint32_t(rows.text.size());
        const store::CallColumn texts[3] = {store::Uhrzeit, store::Dauer, store::Rufnummer};
        for (int t = 0; t < 3; ++t) {
            const QByteArray text = calls.text(r, texts[t]).toUtf8().left(255);
            row.textLength[t] = std::uint8_t(text.size());
            rows.text.append(text);
        }
        row.seconds = parseDuration(rows.rowText(row, 1)).value_or(0);
        rows.rows.push_back(row);
    }
    return std::make_shared<const ReportDocument>(
        ReportLayout(std::move(def).value(), std::move(rows), std::move(settings)), databasePath);
}

} // namespace orvan::reports
