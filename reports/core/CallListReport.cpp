/*
 * Turns the call list of the main window into a report document. The definition is loaded first,
 * then each call is copied from the model into the report's own rows, and finally definition, rows
 * and settings are moved into the layout that the document holds. The first failure ends the work
 * with its error, and no document is made.
 */
#include "reports/core/CallListReport.h"

#include "store/CallListModel.h"

#include <array>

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
    for (int r = 0; r < count; ++r) {
        std::array<store::FieldValue, store::CallColumnCount> call{};
        // Stores a value only if there is one; a missing value leaves the field as it was
        // initialised rather than writing a zero.
        const auto number = [&](store::CallColumn c, const auto& value,
                                store::FieldValue::Kind kind) {
            if (value)
                call[size_t(c)] = {kind, std::int64_t(*value), {}};
        };
        const std::optional<QDate> date = calls.date(r);
        // Dates travel as Julian day numbers, plain integers that sort by time: 1 January 2000 is
        // 2451545.
        number(store::Datum, date ? std::optional<std::int64_t>(date->toJulianDay()) : std::nullopt,
               store::FieldValue::Kind::Date);
        number(store::Nst, calls.extension(r), store::FieldValue::Kind::Integer);
        number(store::Einheiten, calls.units(r), store::FieldValue::Kind::Integer);
        number(store::Betrag, calls.amount(r), store::FieldValue::Kind::Currency);
        // The texts as the list shows them, the dialled number whole: the report shortens it
        // as its settings say, and names it from the whole number.
        std::array<QByteArray, 3> texts;
        const store::CallColumn textColumns[3] = {store::Uhrzeit, store::Dauer, store::Rufnummer};
        for (int t = 0; t < 3; ++t) {
            texts[size_t(t)] = (textColumns[t] == store::Rufnummer ? calls.number(r)
                                                                   : calls.text(r, textColumns[t]))
                                   .toUtf8();
            // The view points into texts, which must therefore stay unchanged until append has run
            // and which is gone after this pass of the loop.
            call[size_t(textColumns[t])] = {
                store::FieldValue::Kind::Text, 0,
                std::string_view(texts[size_t(t)].constData(), size_t(texts[size_t(t)].size()))};
        }
        if (Status s = rows.calls.append(call); !s)
            return Error{s.error()};
        // The mark goes to the row just appended, the last one, so this has to follow append.
        rows.calls.setPrivate(rows.calls.size() - 1, calls.isPrivate(r));
    }
    return std::make_shared<const ReportDocument>(
        ReportLayout(std::move(def).value(), std::move(rows), std::move(settings)), databasePath);
}

} // namespace orvan::reports
