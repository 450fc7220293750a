/*
 * Turns the text of a report definition into a ReportDefinition, or stops at the first fault with
 * a German message. load opens the file and hands its bytes to parse, which walks the settings
 * line by line, checks each value on its own and stores it. Rules that link several settings wait
 * until the last line has been read, since the keys may come in any order. callColumn ties the
 * field names in the text to the columns of the call table.
 */
#include "reports/core/Definition.h"

#include "common/DefinitionLines.h"

#include <QFile>

#include <cmath>

namespace orvan::reports {

namespace {

// The printable width of a page: A4 less 20 mm on each side.
constexpr double kMaxTableWidthMm = 170.0;
// An inch has 1440 twips and 25.4 mm, so 20 mm is 1133.86 twips, stored as 1134 once a column's
// width is rounded.
constexpr double kTwipsPerMm = 1440.0 / 25.4;

// Splits at the first bar only: "a | b | c" gives "a" and "b | c". Without a bar the whole value
// is the left part and the right part is empty.
std::pair<QString, QString> splitTwo(const QString& value)
{
    const qsizetype bar = value.indexOf(u'|');
    if (bar < 0)
        return {value.trimmed(), QString()};
    return {value.left(bar).trimmed(), value.mid(bar + 1).trimmed()};
}

} // namespace

// The position in callFields() is itself the CallColumn, so the enumerators must keep the order of
// that list. The name must match exactly, case included; an unknown one gives nullopt, which parse
// turns into a message.
std::optional<store::CallColumn> callColumn(const QString& name)
{
    const auto& fields = store::callFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Name == name)
            return store::CallColumn(i);
    return std::nullopt;
}

// Builds the definition in a local object, so a failure hands out no half-filled result. A
// single-valued key that is repeated overwrites the earlier value, while Kopf, Fuß and Spalte add
// an entry each time.
Result<ReportDefinition> ReportDefinition::parse(const QByteArray& bytes, const QString& fileName)
{
    // failed reads this by reference, so it must be up to date before failed is called: it is set
    // for each line in the loop and again after the loop.
    int lineNumber = 0;
    const auto failed = [&](const QString& reason) {
        return Error{QStringLiteral("Die Berichtsdefinition „%1“ ist fehlerhaft, Zeile %2: %3")
                         .arg(fileName)
                         .arg(lineNumber)
                         .arg(reason)};
    };
    ReportDefinition def;
    common::DefinitionLines lines(bytes);
    double widthMm = 0;
    while (lines.next()) {
        lineNumber = lines.lineNumber();
        const QString& key = lines.key();
        const QString& value = lines.value();
        // The error from here already names file and line. Callers therefore pass c.error() on as
        // it is; sending it through failed again would put both in twice.
        const auto field = [&](const QString& name) -> Result<store::CallColumn> {
            auto c = callColumn(name);
            if (!c)
                return failed(QStringLiteral("Das Feld „%1“ gibt es in „%2“ nicht.")
                                  .arg(name, store::kCallTable));
            return *c;
        };

        if (key == u"Tabelle") {
            if (value != store::kCallTable)
                return failed(QStringLiteral("Gelesen werden kann nur die Tabelle „%1“.")
                                  .arg(store::kCallTable));
            def.table = value;
        } else if (key == u"Titel") {
            def.title = value;
        } else if (key == u"Kopf" || key == u"Fuß") {
            const auto [left, right] = splitTwo(value);
            (key == u"Kopf" ? def.header : def.footer).push_back({left, right});
        } else if (key == u"Gruppe") {
            auto c = field(value);
            if (!c)
                return Error{c.error()};
            // A CallColumn also works as an index into callFields(), which gives the type to
            // check.
            const auto type = store::callFields()[size_t(*c)].Type;
            if (type != store::engine::FieldType::Integer16 &&
                type != store::engine::FieldType::DateTime)
                return failed(
                    QStringLiteral("Gruppiert werden kann nur nach einer Zahl oder einem Datum."));
            def.group = *c;
        } else if (key == u"Gruppenwerte") {
            // A minus sign counts as a separator, so "-5-10" falls into three parts and negative
            // numbers are refused. With any count other than two, both flags stay false and the
            // test below fails.
            const QStringList parts = value.split(u'-');
            bool okFrom = false, okTo = false;
            const int from = parts.size() == 2 ? parts[0].trimmed().toInt(&okFrom) : 0;
            const int to = parts.size() == 2 ? parts[1].trimmed().toInt(&okTo) : 0;
            // The difference is one less than the number of groups: 100-1099 differs by 999 and
            // gives 1000 groups, 100-1100 is refused. Equal bounds give a single group.
            if (!okFrom || !okTo || from > to || to - from > 999)
                return failed(QStringLiteral(
                    "Erwartet wird „von-bis“ mit ganzen Zahlen, höchstens 1000 Werte."));
            def.groupValues = std::pair(from, to);
        } else if (key == u"Gruppenkopf") {
            def.groupHeader = value;
        } else if (key == u"Fortsetzung") {
            def.continuedHeader = value;
        } else if (key == u"Neue Seite je Gruppe") {
            // Both words are tested, as otherwise a slip such as "Ja" would silently count as
            // "nein".
            if (value != u"ja" && value != u"nein")
                return failed(QStringLiteral("Erwartet wird „ja“ oder „nein“."));
            def.pagePerGroup = value == u"ja";
        } else if (key == u"Datumsform") {
            if (value != u"lang" && value != u"kurz")
                return failed(QStringLiteral("Erwartet wird „lang“ oder „kurz“."));
            def.shortDates = value == u"kurz";
        } else if (key == u"Gruppenfuß") {
            def.groupFooter = value;
        } else if (key == u"Gesamt") {
            def.grandTotal = value;
        } else if (key == u"Einzelzeilen") {
            if (value != u"ja" && value != u"nein")
                return failed(QStringLiteral("Erwartet wird „ja“ oder „nein“."));
            def.details = value == u"ja";
        } else if (key == u"Sortierung") {
            // A second Sortierung replaces the first instead of extending it. The names keep their
            // written order.
            def.sort.clear();
            for (const QString& name : value.split(u',')) {
                auto c = field(name.trimmed());
                if (!c)
                    return Error{c.error()};
                def.sort.push_back(*c);
            }
        } else if (key == u"Leer") {
            def.emptyText = value;
        } else if (key == u"Spalte") {
            const QStringList parts = value.split(u'|');
            // The bar cannot be escaped, so a heading that contains one makes a sixth part and is
            // refused.
            if (parts.size() != 5)
                return failed(QStringLiteral("Eine Spalte hat fünf Angaben: Überschrift | Feld | "
                                             "Breite | Ausrichtung | Summe."));
            ColumnDef col;
            col.heading = parts[0].trimmed();
            // "Name" is tested before the table's own fields are looked up. A "-" leaves field
            // unset.
            if (parts[1].trimmed() == u"Name") {
                col.field = store::Rufnummer;
                col.phoneBookName = true;
            } else if (parts[1].trimmed() != u"-") {
                auto c = field(parts[1].trimmed());
                if (!c)
                    return Error{c.error()};
                col.field = *c;
            }
            bool ok = false;
            const double mm = parts[2].trimmed().replace(u',', u'.').toDouble(&ok);
            if (!ok || mm <= 0 || mm > 200)
                return failed(QStringLiteral("Die Breite „%1“ ist keine Zahl von Millimetern.")
                                  .arg(parts[2].trimmed()));
            col.widthTwips = int(std::lround(mm * kTwipsPerMm));
            const QString align = parts[3].trimmed();
            if (align != u"links" && align != u"rechts")
                return failed(QStringLiteral("Die Ausrichtung ist „links“ oder „rechts“."));
            col.alignRight = align == u"rechts";
            const QString total = parts[4].trimmed();
            if (total == u"keine") {
                col.total = ColumnDef::Total::None;
            } else if (total == u"Anzahl") {
                col.total = ColumnDef::Total::Count;
            } else if (total == u"Verbindungen") {
                col.total = ColumnDef::Total::Calls;
            } else if (total == u"Summe") {
                // The test for a field comes first because an unset optional must not be
                // dereferenced. "Name" columns fail here too, as their field is Rufnummer.
                if (!col.field || (*col.field != store::Dauer && *col.field != store::Einheiten &&
                                   *col.field != store::Betrag))
                    return failed(
                        QStringLiteral("Summiert werden können nur Dauer, Einheiten und Betrag."));
                col.total = ColumnDef::Total::Sum;
            } else {
                return failed(QStringLiteral(
                    "Die Summe ist „keine“, „Anzahl“, „Verbindungen“ oder „Summe“."));
            }
            widthMm += mm;
            // Adds the millimetres as written, not the rounded twips. The small tolerance keeps
            // columns that add up to exactly 170 from being refused over a binary rounding error
            // in the sum.
            if (widthMm > kMaxTableWidthMm + 1e-9)
                return failed(QStringLiteral("Die Spalten sind zusammen breiter als 170 mm."));
            def.columns.push_back(col);
        } else {
            return failed(QStringLiteral("Den Schlüssel „%1“ gibt es nicht.").arg(key));
        }
    }

    // A false from next() does not tell why the loop ended. This test comes before those for
    // missing settings, so that an unreadable line is not reported as a missing title.
    if (!lines.error().isEmpty()) {
        lineNumber = lines.lineNumber();
        return failed(lines.error());
    }
    // Faults of the whole file are reported at its last line.
    lineNumber = lines.lineCount();
    if (def.table.isEmpty())
        return failed(QStringLiteral("Die Angabe „Tabelle“ fehlt."));
    if (def.title.isEmpty())
        return failed(QStringLiteral("Die Angabe „Titel“ fehlt."));
    if (def.columns.empty())
        return failed(QStringLiteral("Es ist keine Spalte angegeben."));
    // Gruppenwerte may stand above Gruppe in the text, so the pair can be judged only now. A date
    // group got through the loop but is refused here, since a range of whole numbers does not
    // describe dates.
    if (def.groupValues && (!def.group || store::callFields()[size_t(*def.group)].Type !=
                                              store::engine::FieldType::Integer16))
        return failed(QStringLiteral("„Gruppenwerte“ verlangt eine Gruppe nach einer Zahl."));
    // A text counts as given once its key appears, even if the text is empty. "Neue Seite je
    // Gruppe: nein" needs no group, because it leaves the flag false.
    if ((def.groupHeader || def.groupFooter || def.continuedHeader || def.pagePerGroup) &&
        !def.group)
        return failed(QStringLiteral("„Gruppenkopf“, „Gruppenfuß“, „Fortsetzung“ und „Neue Seite "
                                     "je Gruppe“ verlangen eine „Gruppe“."));
    if (!def.details && !def.groupFooter && !def.grandTotal)
        return failed(QStringLiteral(
            "Ohne Einzelzeilen braucht der Bericht einen Gruppenfuß oder eine Gesamtsumme."));
    return def;
}

Result<ReportDefinition> ReportDefinition::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Die Berichtsdefinition „%1“ kann nicht geöffnet werden (%2).")
                         .arg(path, file.errorString())};
    // Tested before readAll, so that an oversized file is not pulled into memory; exactly 1 MiB is
    // still accepted.
    if (file.size() > 1024 * 1024)
        return Error{QStringLiteral("Die Berichtsdefinition „%1“ ist zu groß.").arg(path)};
    return parse(file.readAll(), path);
}

} // namespace orvan::reports
