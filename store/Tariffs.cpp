/*
 * Prices calls from a table of tariffs keyed by number prefix, and moves that table between
 * memory, CSV text and the database. TariffTable keeps its tariffs sorted and distinct by prefix;
 * rows from a CSV file and from the database both go in through set, which upholds this, and match
 * searches by that order. The tariff found goes to chargeFor, which counts whole units and rounds
 * once at the end. Marks of computed calls are gathered in memory, counted by digest when saved,
 * and read back as sums per day and extension.
 */
#include "store/Tariffs.h"

#include "common/Plural.h"
#include "store/ChangeLog.h"
#include "store/CsvCell.h"
#include "store/CsvRecords.h"
#include "store/DataControl.h"
#include "store/Database.h"
#include "store/Names.h"
#include "store/Privacy.h"

#include <QSet>

#include <algorithm>
#include <string>

namespace orvan::store {

namespace {

Error unreadable(const QString& reason)
{
    return Error{QStringLiteral("Die Tabelle \"%1\" der Datenbank ist nicht lesbar: %2")
                     .arg(kTariffTable, reason)};
}

Error unsaved(const QString& reason)
{
    return Error{QStringLiteral("Die Tarife können nicht gespeichert werden: %1").arg(reason)};
}

// A whole number of seconds from 1 to an hour.
std::optional<int> parseSeconds(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // toInt clears ok for an empty text, for letters and for a number too big for an int, so these
    // are refused along with 0 and 3601.
    if (!ok || value < 1 || value > kMaxUnitSeconds)
        return std::nullopt;
    return value;
}

// A tariff from the five stored values; refused as the table refuses it.
Result<Tariff> storedTariff(QString prefix, std::int64_t price, std::int64_t unit,
                            std::int64_t first, std::int64_t connection)
{
    Tariff t{std::move(prefix), price, int(unit), int(first), connection};
    // The casts to int may have cut a stored 64-bit value: 4294967356 becomes 60 and would pass
    // the check below. Comparing with the originals refuses such a row.
    if (unit != t.unitSeconds || first != t.firstUnitSeconds)
        return Error{QStringLiteral("Ein Takt von %1 Sekunden gibt es nicht.").arg(unit)};
    if (Status s = TariffTable::check(t); !s)
        return Error{s.error()};
    return t;
}

} // namespace

Charge chargeFor(const Tariff& tariff, std::int64_t seconds)
{
    // The first unit counts as many units as it is long (60/1: a call of 10 s is 60 units of
    // a second); every further unit started counts whole.
    const std::int64_t unit = tariff.unitSeconds;
    std::int64_t units = 0;
    if (seconds > 0) {
        // Rounded up to whole units: 60/1 gives 60, and a first unit of 90 s with further units of
        // 60 s gives 149 / 60 = 2. A duration of 0 or less skips this and costs only the price per
        // connection.
        units = (tariff.firstUnitSeconds + unit - 1) / unit;
        // Only the time beyond the first unit counts further. With 60/60, a call of 60 s stays at
        // 1 unit, and one of 61 s adds (1 + 59) / 60 = 1.
        if (seconds > tariff.firstUnitSeconds)
            units += (seconds - tariff.firstUnitSeconds + unit - 1) / unit;
    }
    // Within range: a duration has at most 10 000 hours (36 million units of a second), a
    // price at most 1000 €.
    const Price total = units * tariff.price + tariff.connection;
    // Adding half a step before dividing rounds half up, as long as the total is not negative,
    // which check ensures for prices. One second at 0,00015 € is 15 000; with steps of 10 000 that
    // gives 20 000 / 10 000 = 2 ten-thousandths. Rounding every second by itself would make 60 s
    // cost 0,0120 € instead of 0,0090 €.
    constexpr Price perAmount = kPriceScale / convert::kAmountScale;
    return Charge{units, (total + perAmount / 2) / perAmount};
}

// Judges a tariff as it stands and changes nothing. set cleans the prefix first, while
// storedTariff and writeTariffs pass theirs on directly.
Status TariffTable::check(const Tariff& t)
{
    if (!t.prefix.isEmpty()) {
        auto clean = PhoneBook::cleanNumber(t.prefix);
        if (!clean)
            return Error{QStringLiteral("Vorwahl „%1“: %2").arg(t.prefix, clean.error())};
        // match compares character by character, so a prefix kept as "0 30" would not be found for
        // a number beginning with 030.
        if (*clean != t.prefix)
            return Error{
                QStringLiteral("Die Vorwahl „%1“ enthält mehr als Ziffern.").arg(t.prefix)};
    }
    if (t.unitSeconds < 1 || t.unitSeconds > kMaxUnitSeconds || t.firstUnitSeconds < 1 ||
        t.firstUnitSeconds > kMaxUnitSeconds)
        return Error{QStringLiteral("Ein Takt hat 1 bis %1 Sekunden.").arg(kMaxUnitSeconds)};
    if (t.price < 0 || t.price > kMaxPrice || t.connection < 0 || t.connection > kMaxPrice)
        return Error{QStringLiteral("Ein Preis liegt zwischen 0 und 1000 €.")};
    return {};
}

Status TariffTable::set(Tariff tariff)
{
    if (!tariff.prefix.isEmpty()) {
        // Has to come before check, which refuses a prefix that is not in its cleaned form
        // already. A refusal in either step leaves the table as it was.
        auto clean = PhoneBook::cleanNumber(tariff.prefix);
        if (!clean)
            return Error{QStringLiteral("Vorwahl „%1“: %2").arg(tariff.prefix, clean.error())};
        tariff.prefix = std::move(clean).value();
    }
    if (Status s = check(tariff); !s)
        return s;
    // The first tariff not less than the prefix is either the one to replace or the place that
    // keeps the order: with "0" and "030" in the table, "01" goes in after "030", and "02" does
    // too.
    const auto at =
        std::lower_bound(m_tariffs.begin(), m_tariffs.end(), tariff.prefix,
                         [](const Tariff& t, const QString& prefix) { return t.prefix < prefix; });
    if (at != m_tariffs.end() && at->prefix == tariff.prefix)
        *at = std::move(tariff);
    else
        m_tariffs.insert(at, std::move(tariff));
    return {};
}

// Compares the prefix as given, without the cleaning done in set, so "0 30" does not remove "030".
// Erasing leaves the others in order, as match needs.
bool TariffTable::remove(const QString& prefix)
{
    const auto at = std::find_if(m_tariffs.begin(), m_tariffs.end(),
                                 [&](const Tariff& t) { return t.prefix == prefix; });
    if (at == m_tariffs.end())
        return false;
    m_tariffs.erase(at);
    return true;
}

// Makes one binary search per beginning of the number, longest first: with "0" and "0049" in the
// table, 004930 gets "0049" at length 4. Length 0 finds the tariff with the empty prefix, if there
// is one. The pointer leads into the table's vector, so it must not be used after the table has
// changed.
const Tariff* TariffTable::match(QStringView number) const
{
    // Only blanks at the ends are dropped. One inside the number stays, so "0 30 1" meets the
    // prefix "0" but not "030".
    const QStringView n = number.trimmed();
    // Shorter and shorter beginnings of the number, down to the empty prefix.
    for (qsizetype length = n.size(); length >= 0; --length) {
        const QStringView prefix = n.left(length);
        const auto at = std::lower_bound(
            m_tariffs.begin(), m_tariffs.end(), prefix,
            [](const Tariff& t, QStringView p) { return QStringView(t.prefix) < p; });
        if (at != m_tariffs.end() && QStringView(at->prefix) == prefix)
            return &*at;
    }
    return nullptr;
}

Result<Price> parsePrice(const QString& text)
{
    const QString t = text.trimmed();
    const qsizetype comma = t.indexOf(u',');
    const QString whole = comma < 0 ? t : t.left(comma);
    const QString decimals = comma < 0 ? QString() : t.mid(comma + 1);
    // True for an empty text as well, which is why the condition below asks for emptiness
    // separately: ",5" passes, while "5," and "," do not. A second comma ends up in the decimals
    // and fails here.
    const auto digits = [](const QString& s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (t.isEmpty() || (whole.isEmpty() && decimals.isEmpty()) || !digits(whole) ||
        !digits(decimals) || (comma >= 0 && decimals.isEmpty()))
        return Error{QStringLiteral("„%1“ ist kein Preis in Euro mit Dezimalkomma (etwa „0,12“).")
                         .arg(text)};
    // The scale in the loop below reaches 1 at the eighth decimal and 0 after it, so a ninth would
    // be dropped without notice.
    if (decimals.size() > kPriceDecimals)
        return Error{QStringLiteral("Der Preis „%1“ hat mehr als %2 Nachkommastellen.")
                         .arg(text)
                         .arg(kPriceDecimals)};
    // Tested before the multiplication, so that the product is at most 9999 times the scale and
    // cannot overflow.
    if (whole.size() > 4)
        return Error{QStringLiteral("Ein Preis liegt zwischen 0 und 1000 €.")};
    Price price = whole.isEmpty() ? 0 : whole.toLongLong() * kPriceScale;
    Price scale = kPriceScale;
    // A decimal is worth a tenth of the one before it: in "0,00015" the fourth adds 1 × 10 000 and
    // the fifth 5 × 1000, together 15 000. Whole numbers throughout keep the price exact.
    for (QChar c : decimals) {
        scale /= 10;
        price += (c.unicode() - u'0') * scale;
    }
    // Four digits before the comma still allow 9999, and "1000,01" exceeds the limit by its
    // decimals alone. Exactly 1000 € passes.
    if (price > kMaxPrice)
        return Error{QStringLiteral("Ein Preis liegt zwischen 0 und 1000 €.")};
    return price;
}

QString formatPrice(Price price)
{
    // Without the padding 15 000 would lose its leading zeros. It becomes "00015000", then
    // "00015", and so "0,00015"; stopping at two places leaves "1,00" for a whole euro. The price
    // must not be negative, or both parts would carry a sign.
    QString decimals = QString::number(price % kPriceScale).rightJustified(kPriceDecimals, u'0');
    while (decimals.size() > 2 && decimals.endsWith(u'0'))
        decimals.chop(1);
    return QString::number(price / kPriceScale) + u',' + decimals;
}

QByteArray tariffCsv(const TariffTable& table)
{
    std::string csv = "Vorwahl;Preis;Takt;Erster Takt;Grundpreis\r\n";
    for (const Tariff& t : table.tariffs()) {
        // The formula guard this may add is taken off again in parseTariffCsv. The other cells
        // hold only digits and a decimal comma, which need no quotes between semicolons.
        appendCsvCell(csv, t.prefix.toStdString());
        csv += ';' + formatPrice(t.price).toStdString() + ';' + std::to_string(t.unitSeconds) +
               ';' + std::to_string(t.firstUnitSeconds) + ';' +
               formatPrice(t.connection).toStdString() + "\r\n";
    }
    return QByteArray::fromStdString(csv);
}

Result<TariffTable> parseTariffCsv(const QByteArray& text)
{
    QByteArrayView bytes(text);
    // Taken off before decoding, because the Latin-1 reading below would turn it into three
    // characters in front of the first column name.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QString decoded = QString::fromUtf8(bytes);
    // The replacement character stands for bytes that are not valid UTF-8. A text that really
    // contains it is read as Latin-1 too.
    if (decoded.contains(QChar::ReplacementCharacter))
        decoded = QString::fromLatin1(bytes);

    static const QStringList kHeader{QStringLiteral("Vorwahl"), QStringLiteral("Preis"),
                                     QStringLiteral("Takt"), QStringLiteral("Erster Takt"),
                                     QStringLiteral("Grundpreis")};
    constexpr std::size_t kFields = 5;
    int columns = 0; // of the header: 3 or 5; 0 until it is read right
    bool header = true;
    std::optional<QString> refused;
    TariffTable table;
    QSet<QString> given;
    const Status read = forEachCsvRecord<kFields>(decoded, [&](const CsvRecord<kFields>& r) {
        // Only the first record is taken as the header. If it does not fit, columns stays 0, the
        // records after it are passed over, and the error is given once reading ends.
        if (std::exchange(header, false)) {
            if (r.fields != 3 && r.fields != 5)
                return;
            for (int i = 0; i < r.fields; ++i)
                if (r.cells[size_t(i)].trimmed().compare(kHeader[i], Qt::CaseInsensitive) != 0)
                    return;
            columns = r.fields;
            return;
        }
        if (!columns || refused)
            return;
        // The callback returns nothing and so cannot stop the reader. Setting refused makes it
        // ignore the remaining records, which keeps the first bad line as the one reported.
        const auto refuse = [&](const QString& reason) {
            refused = QStringLiteral("Zeile %1: %2").arg(r.line).arg(reason);
        };
        if (r.fields != columns)
            return refuse(QStringLiteral("Erwartet werden %1 Felder (%2), getrennt durch „;“.")
                              .arg(columns)
                              .arg(kHeader.mid(0, columns).join(QStringLiteral(", "))));
        Tariff t;
        t.prefix = withoutFormulaGuard(r.cells[0].trimmed());
        if (!t.prefix.isEmpty()) {
            auto clean = PhoneBook::cleanNumber(t.prefix);
            if (!clean)
                return refuse(QStringLiteral("Vorwahl „%1“: %2").arg(t.prefix, clean.error()));
            t.prefix = std::move(clean).value();
        }
        // Asked after cleaning, so that "0 30" and "030" count as the same prefix. Without this,
        // set would let the later line silently replace the earlier one.
        if (given.contains(t.prefix))
            return refuse(t.prefix.isEmpty()
                              ? QStringLiteral("Die leere Vorwahl steht schon in einer früheren "
                                               "Zeile.")
                              : QStringLiteral("Die Vorwahl „%1“ steht schon in einer früheren "
                                               "Zeile.")
                                    .arg(t.prefix));
        given.insert(t.prefix);
        auto price = parsePrice(r.cells[1]);
        if (!price)
            return refuse(price.error());
        t.price = *price;
        const auto unit = parseSeconds(r.cells[2]);
        if (!unit)
            return refuse(QStringLiteral("Der Takt „%1“ ist keine Zahl von Sekunden von 1 bis %2.")
                              .arg(r.cells[2].trimmed())
                              .arg(kMaxUnitSeconds));
        // The first unit takes the same length at once, which holds for a file of three columns
        // and for an empty fourth cell. An empty fifth cell likewise leaves the price per
        // connection at 0.
        t.unitSeconds = t.firstUnitSeconds = *unit;
        if (columns == 5) {
            if (!r.cells[3].trimmed().isEmpty()) {
                const auto first = parseSeconds(r.cells[3]);
                if (!first)
                    return refuse(QStringLiteral("Der erste Takt „%1“ ist keine Zahl von "
                                                 "Sekunden von 1 bis %2.")
                                      .arg(r.cells[3].trimmed())
                                      .arg(kMaxUnitSeconds));
                t.firstUnitSeconds = *first;
            }
            if (!r.cells[4].trimmed().isEmpty()) {
                auto connection = parsePrice(r.cells[4]);
                if (!connection)
                    return refuse(QStringLiteral("Grundpreis: ") + connection.error());
                t.connection = *connection;
            }
        }
        if (Status s = table.set(t); !s)
            return refuse(s.error());
    });
    if (!read)
        return Error{read.error()};
    if (!columns)
        return Error{QStringLiteral("Die erste Zeile muss die Spaltenköpfe „Vorwahl;Preis;Takt“ "
                                    "enthalten, wahlweise gefolgt von „;Erster Takt;Grundpreis“.")};
    if (refused)
        return Error{*refused};
    return table;
}

namespace {

Result<TariffTable> tariffsFrom(Database& db)
{
    TariffTable table;
    auto exists = db.hasTable(kTariffTable);
    if (!exists)
        return Error{exists.error()};
    // A database without the table gives an empty TariffTable, not an error.
    if (!*exists)
        return table;
    auto rows = db.query("SELECT \"Vorwahl\", \"Preis\", \"Takt\", \"ErsterTakt\", "
                         "\"Grundpreis\" FROM \"Tarife\"");
    if (!rows)
        return unreadable(rows.error());
    for (const ResultRow& row : *rows) {
        std::int64_t values[4];
        for (int i = 0; i < 4; ++i) {
            // Column 0 is the prefix, so the four numbers start at 1. One missing value fails the
            // whole reading, as a table with gaps would charge calls wrongly.
            const auto v = row.number(i + 1);
            if (!v)
                return unreadable(QStringLiteral("Ein Wert fehlt."));
            values[i] = *v;
        }
        auto tariff = storedTariff(row.text(0), values[0], values[1], values[2], values[3]);
        if (!tariff)
            return unreadable(tariff.error());
        // The query asks for no order, since set puts each row in its place.
        if (Status s = table.set(std::move(tariff).value()); !s)
            return unreadable(s.error());
    }
    return table;
}

Result<std::unique_ptr<Database>> openForReading(const QString& databasePath)
{
    return Database::open(databasePath, true);
}

} // namespace

Result<TariffTable> readTariffs(DataControl& data)
{
    Database* db = data.database();
    if (!db)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    return tariffsFrom(*db);
}

Result<TariffTable> readTariffs(const QString& databasePath)
{
    // This database is open only until the function returns; the table returned holds its own
    // values.
    auto db = openForReading(databasePath);
    if (!db)
        return Error{db.error()};
    return tariffsFrom(**db);
}

Status writeTariffs(DataControl& data, const TariffTable& table)
{
    // Checked before the transaction begins, so a bad tariff is refused while the stored ones are
    // still untouched.
    for (const Tariff& t : table.tariffs())
        if (Status s = TariffTable::check(t); !s)
            return unsaved(s.error());
    Database* db = data.database();
    if (!db)
        return unsaved(QStringLiteral("Es ist keine Datenbank geöffnet."));
    if (data.ReadOnly || db->readOnly())
        return unsaved(QStringLiteral("Die Datenbank ist schreibgeschützt."));
    const Change change{
        QStringLiteral("Tarife"),
        QStringLiteral("ersetzt durch %1")
            .arg(common::counted(table.size(), QStringLiteral("Tarif"), QStringLiteral("Tarife"))),
        {}};
    // Replaced and logged in one transaction.
    if (Status s = data.BeginTrans(); !s)
        return unsaved(s.error());
    // From here s carries the first failure: the later steps run only while it is good, and the
    // end commits or rolls back by it. The old tariffs are thus not lost when inserting the new
    // ones fails.
    Status s = db->ensureTable(kTariffTable);
    if (s)
        if (auto cleared = db->run("DELETE FROM \"Tarife\""); !cleared)
            s = Error{cleared.error()};
    if (s) {
        std::vector<Values> rows;
        rows.reserve(table.tariffs().size());
        for (const Tariff& t : table.tariffs())
            rows.push_back({t.prefix, t.price, t.unitSeconds, t.firstUnitSeconds, t.connection});
        // These names must stand in the same order as the values pushed above. The column is
        // "ErsterTakt" here, but "Erster Takt" with a blank in the CSV header.
        s = db->insertRows(kTariffTable,
                           {QStringLiteral("Vorwahl"), QStringLiteral("Preis"),
                            QStringLiteral("Takt"), QStringLiteral("ErsterTakt"),
                            QStringLiteral("Grundpreis")},
                           rows);
    }
    if (s)
        s = appendChange(data, change);
    if (s)
        s = data.CommitTrans();
    else
        data.Rollback();
    if (!s)
        return unsaved(s.error());
    return {};
}

// A call added twice leaves two marks, which save counts as 2. A missing date becomes an invalid
// QDate, and a missing extension becomes 0.
void ComputedCharges::add(const CallRecord& call)
{
    // By the call's stable identity, as the private marks know their calls.
    m_marks.push_back(
        {callIdentity(call).digest, call.datum.value_or(QDate()), call.nst.value_or(0)});
}

// Makes no table when there is nothing to mark. The marks stay in the object afterwards, so a
// second call would add the same counts again. A failure midway leaves earlier rows written, to be
// undone by the caller's transaction.
Status ComputedCharges::save(DataControl& data)
{
    if (m_marks.empty())
        return {};
    const auto failed = [](const QString& reason) {
        return Error{QStringLiteral("Die Kennzeichen der berechneten Beträge können nicht "
                                    "gespeichert werden: %1")
                         .arg(reason)};
    };
    Database* db = data.database();
    if (!db)
        return failed(QStringLiteral("Es ist keine Datenbank geöffnet."));
    if (Status s = db->ensureTable(kComputedChargeTable); !s)
        return failed(s.error());
    // In the order of the table's key: each row goes in beside the one before.
    std::sort(m_marks.begin(), m_marks.end(),
              [](const Mark& a, const Mark& b) { return a.digest < b.digest; });
    // The inner loop moves i past a run of equal digests, so the outer one has no step of its own:
    // digests A, A, B give two rows with counts 2 and 1. Date and extension come from one mark of
    // the run.
    for (size_t i = 0; i < m_marks.size();) {
        const Mark& mark = m_marks[i];
        const CallDigest& digest = mark.digest;
        std::int64_t count = 0;
        for (; i < m_marks.size() && m_marks[i].digest == digest; ++i)
            ++count;
        // A digest already stored from an earlier take-over has its count raised, say from 2 by 1
        // to 3, and keeps its date and extension. An invalid date is stored as NULL.
        auto added = db->run(
            "INSERT INTO \"Tarifberechnet\" (\"Inhalt1\", \"Inhalt2\", \"Datum\", \"Nst\", "
            "\"Anzahl\") VALUES ($1, $2, $3, $4, $5) ON CONFLICT (\"Inhalt1\", \"Inhalt2\") "
            "DO UPDATE SET \"Anzahl\" = \"Tarifberechnet\".\"Anzahl\" + EXCLUDED.\"Anzahl\"",
            {digest.first, digest.second,
             mark.datum.isValid() ? Value(convert::isoDate(mark.datum)) : Value(), mark.nst,
             count});
        if (!added)
            return failed(added.error());
    }
    return {};
}

Result<std::vector<ComputedDay>> readComputedDays(const QString& databasePath)
{
    auto opened = openForReading(databasePath);
    if (!opened)
        return Error{opened.error()};
    Database& db = **opened;
    std::vector<ComputedDay> days;
    auto exists = db.hasTable(kComputedChargeTable);
    if (!exists)
        return Error{exists.error()};
    if (!*exists)
        return days;
    // The days come in no fixed order, so a caller that needs one must sort them.
    auto rows = db.query("SELECT \"Datum\", \"Nst\", SUM(\"Anzahl\") FROM \"Tarifberechnet\" "
                         "GROUP BY \"Datum\", \"Nst\"");
    if (!rows)
        return Error{rows.error()};
    for (const ResultRow& row : *rows)
        days.push_back({QDate::fromString(row.text(0), Qt::ISODate), int(row.number(1).value_or(0)),
                        row.number(2).value_or(0)});
    return days;
}

Status deleteComputedChargesBefore(DataControl& data, const QDate& cutoff)
{
    Database* db = data.database();
    if (!db)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    auto has = db->hasTable(kComputedChargeTable);
    if (!has)
        return Error{has.error()};
    if (!*has)
        return {};
    // Marks dated on the cutoff itself stay. So do those without a date, because comparing NULL is
    // not true in SQL.
    auto deleted =
        db->run("DELETE FROM \"Tarifberechnet\" WHERE \"Datum\" < $1", {convert::isoDate(cutoff)});
    if (!deleted)
        return Error{deleted.error()};
    return {};
}

QString computedChargesNote(std::int64_t count)
{
    return common::plural(count,
                          QStringLiteral("Ein Betrag ist aus der Tariftabelle berechnet; die "
                                         "Anlage hat keinen gesendet."),
                          QStringLiteral("%1 Beträge sind aus der Tariftabelle berechnet; die "
                                         "Anlage hat keine gesendet.")
                              .arg(count));
}

} // namespace orvan::store
