/*
 * Converts cells and bound values between text and numbers, picks the engine for a location, and
 * keeps the journal's recorded runs. The engine is chosen by the location's prefix alone, and
 * callers get the same interface for either. The journal functions use only that interface:
 * writing makes the table where it is lacking, while reading takes a lacking table as no runs.
 */
#include "store/Database.h"

#include "store/CallTable.h"
#include "store/postgres/ServerDatabase.h"
#include "store/sqlite/FileDatabase.h"

#include <QStringEncoder>

#include <charconv>

namespace orvan::store {

// NULL and an empty text both come out empty here; isNull() tells them apart. A column outside the
// row throws, through at().
QString ResultRow::text(int column) const
{
    const std::optional<QByteArray>& cell = cells.at(size_t(column));
    return cell ? QString::fromUtf8(*cell) : QString();
}

std::optional<std::int64_t> ResultRow::number(int column) const
{
    const std::optional<QByteArray>& cell = cells.at(size_t(column));
    if (!cell)
        return std::nullopt;
    std::int64_t n = 0;
    const char* end = cell->constData() + cell->size();
    const auto [at, error] = std::from_chars(cell->constData(), end, n);
    // The number must fill the whole cell: "12" gives 12, while "12a", " 12", an empty cell or a
    // number too large for 64 bits gives nothing.
    if (error != std::errc() || at != end)
        return std::nullopt;
    return n;
}

void Value::setText(QStringView text)
{
    m_kind = Kind::Text;
    // One UTF-16 unit needs at most three bytes in UTF-8, so the buffer cannot overflow. "ä€" gets
    // room for 6 bytes, uses 2 + 3 = 5 and is cut to 5.
    m_text.resize(text.size() * 3);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    m_text.truncate(encoder.appendToBuffer(m_text.data(), text) - m_text.data());
}

Status Database::insertRows(const QString& table, const QStringList& columns,
                            const std::vector<Values>& rows)
{
    return insertRows(table, columns, rows.size(),
                      [&](std::size_t row, Values& values) { values = rows[row]; });
}

bool Database::isServerLocation(const QString& location)
{
    // The prefixes are compared with regard to case, and any other location is taken as a file
    // path.
    return location.startsWith(QStringLiteral("postgresql://")) ||
           location.startsWith(QStringLiteral("postgres://")) ||
           location.startsWith(QStringLiteral("service="));
}

Result<std::unique_ptr<Database>> Database::open(const QString& location, bool readOnly)
{
    if (isServerLocation(location)) {
        auto server = postgres::ServerDatabase::open(location, readOnly);
        if (!server)
            return Error{server.error()};
        return std::unique_ptr<Database>(
            std::make_unique<postgres::ServerDatabase>(std::move(server).value()));
    }
    auto file = sqlite::FileDatabase::open(location, readOnly);
    if (!file)
        return Error{file.error()};
    return std::unique_ptr<Database>(std::move(file).value());
}

Status Database::create(const QString& location)
{
    return createCallDatabase(location);
}

Result<std::vector<JournalRun>> journalRuns(Database& db, const QString& id)
{
    std::vector<JournalRun> runs;
    auto has = db.hasTable(kJournalRunTable);
    if (!has)
        return Error{has.error()};
    if (!*has)
        return runs;
    auto rows =
        db.query("SELECT \"Von\", \"Bis\" FROM \"Journalbereiche\" WHERE \"Kennung\" = $1", {id});
    if (!rows)
        return Error{rows.error()};
    runs.reserve(rows->size());
    for (const ResultRow& row : *rows) {
        const auto from = row.number(0);
        const auto to = row.number(1);
        // One unreadable row fails the whole list; leaving it out would make a stored run look as
        // if it had never been recorded.
        if (!from || !to)
            return Error{QStringLiteral("Die Aufzeichnung der Journalzeilen ist nicht lesbar.")};
        runs.push_back({*from, *to});
    }
    return runs;
}

Status recordJournalRun(Database& db, const QString& id, std::int64_t from, std::int64_t to)
{
    // Must come before the insert, which would fail on a file that does not have this table yet.
    if (Status s = db.ensureTable(kJournalRunTable); !s)
        return s;
    auto added = db.run(
        "INSERT INTO \"Journalbereiche\" (\"Kennung\", \"Von\", \"Bis\") VALUES ($1, $2, $3)",
        {id, from, to});
    if (!added)
        return Error{added.error()};
    return {};
}

} // namespace orvan::store
