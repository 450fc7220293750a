#include "import/core/LegacyImport.h"

#include "common/Paths.h"
#include "common/Plural.h"
#include "download/core/TakeOver.h"
#include "import/core/JetFile.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/ImportRecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <set>
#include <system_error>

namespace orvan::importing {

namespace {

// Progress is told every thousand rows, for a large file about twenty times.
constexpr int kProgressStep = 1000;
constexpr int kMostProgressSteps = 20;

// The engine's type of each of the seven columns, in column order.
constexpr std::array<JetType, store::CallColumnCount> kCallTypes{
    JetType::DateTime, JetType::Text,      JetType::Text,    JetType::Integer16,
    JetType::Text,     JetType::Integer16, JetType::Currency};

QString typeName(int type)
{
    switch (JetType(type)) {
    case JetType::Boolean:
        return QStringLiteral("Ja/Nein");
    case JetType::Byte:
        return QStringLiteral("Byte");
    case JetType::Integer16:
        return QStringLiteral("Integer");
    case JetType::Integer32:
        return QStringLiteral("Long Integer");
    case JetType::Currency:
        return QStringLiteral("Währung");
    case JetType::Single:
    case JetType::Double:
        return QStringLiteral("Gleitkommazahl");
    case JetType::DateTime:
        return QStringLiteral("Datum/Uhrzeit");
    case JetType::Text:
        return QStringLiteral("Text");
    case JetType::Memo:
        return QStringLiteral("Memo");
    }
    return QStringLiteral("Typ %1").arg(type);
}

// Earlier versions recorded the rows an import stored as the lines of a journal whose id is
// this prefix and the SHA-256 of the whole file.
const QString kJetIdPrefix = QStringLiteral("jet:");

// The file's identity: its content's SHA-256, wherever it lies.
Result<QString> importId(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Die Datei \"%1\" lässt sich nicht lesen: %2")
                         .arg(path, file.errorString())};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return Error{QStringLiteral("Die Datei \"%1\" lässt sich nicht lesen.").arg(path)};
    return QString(kJetIdPrefix + QString::fromLatin1(hash.result().toHex()));
}

struct CallSource
{
    JetFile file;
    JetTable table;
    std::array<int, store::CallColumnCount> column{};
};

Result<CallSource> openCallTable(const QString& path)
{
    auto file = JetFile::open(path);
    if (!file)
        return Error{file.error()};
    auto table = file->table(store::kCallTable);
    if (!table) {
        if (!file->tableNames().contains(store::kCallTable, Qt::CaseInsensitive))
            return Error{QStringLiteral("In \"%1\" gibt es keine Tabelle \"%2\"; die Datei "
                                        "enthält keine Verbindungsdaten.")
                             .arg(path, store::kCallTable)};
        return Error{table.error()};
    }
    QStringList problems;
    std::array<int, store::CallColumnCount> column{};
    for (int c = 0; c < store::CallColumnCount; ++c) {
        const QString& name = store::callFields()[size_t(c)].Name;
        column[size_t(c)] = table->columnIndex(name);
        if (column[size_t(c)] < 0) {
            problems << QStringLiteral("die Spalte %1 fehlt").arg(name);
            continue;
        }
        const JetColumn& found = table->columns()[size_t(column[size_t(c)])];
        if (found.type != int(kCallTypes[size_t(c)]))
            problems << QStringLiteral("%1 ist vom Typ %2 statt %3")
                            .arg(name, typeName(found.type), typeName(int(kCallTypes[size_t(c)])));
    }
    if (!problems.isEmpty())
        return Error{QStringLiteral("Die Tabelle \"%1\" in \"%2\" hat nicht die Spalten der "
                                    "Verbindungsdaten: %3.")
                         .arg(store::kCallTable, path, problems.join(QStringLiteral(", ")))};
    return CallSource{std::move(file).value(), std::move(table).value(), column};
}

// The amount in ten-thousandths with a decimal comma and four decimals, as "-12,3400".
QString amountText(std::int64_t amount)
{
    const bool negative = amount < 0;
    std::uint64_t magnitude =
        negative ? std::uint64_t(0) - std::uint64_t(amount) : std::uint64_t(amount);
    char16_t buffer[32];
    char16_t* end = buffer + 32;
    char16_t* at = end;
    for (int decimal = 0; decimal < 4; ++decimal) {
        *--at = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    }
    *--at = u',';
    do {
        *--at = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (negative)
        *--at = u'-';
    return QString(reinterpret_cast<const QChar*>(at), end - at);
}

// The date as day.month.year with a four-digit year, as the record buffer reads it.
QString dateText(const QDate& date)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    const char16_t text[10] = {
        char16_t(u'0' + d / 10),   char16_t(u'0' + d % 10),       u'.',
        char16_t(u'0' + m / 10),   char16_t(u'0' + m % 10),       u'.',
        char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10), char16_t(u'0' + y / 10 % 10),
        char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

// The seven texts of a row in the forms the record buffer converts; the reason when a value
// cannot be one of the call's.
Result<store::CallTexts> callTexts(const CallSource& source, const std::vector<JetValue>& row)
{
    store::CallTexts texts;
    for (int c = 0; c < store::CallColumnCount; ++c) {
        const JetValue& v = row[size_t(source.column[size_t(c)])];
        const QString& name = store::callFields()[size_t(c)].Name;
        QString& text = texts[size_t(c)];
        switch (v.kind) {
        case JetValue::Kind::Null:
            break;
        case JetValue::Kind::Text:
            text = v.text;
            break;
        case JetValue::Kind::Integer:
            text = QString::number(v.integer);
            break;
        case JetValue::Kind::Currency:
            text = amountText(v.integer);
            break;
        case JetValue::Kind::DateTime: {
            QDate date;
            int seconds = 0;
            if (!jetDateTime(v.days, date, seconds))
                return Error{
                    QStringLiteral("Feld %1: der Wert %2 ist kein Datum.").arg(name).arg(v.days)};
            text = dateText(date);
            break;
        }
        case JetValue::Kind::Unsupported:
        case JetValue::Kind::Unreadable:
            return Error{QStringLiteral("Feld %1: der Wert ist nicht lesbar.").arg(name)};
        }
    }
    return texts;
}

Error unreadable(const QString& path, int read, qint64 declared)
{
    return Error{QStringLiteral("Die Datenbank \"%1\" ist beschädigt: von %2 Zeilen der Tabelle "
                                "\"%3\" sind nur %4 lesbar. Es wurde nichts übernommen.")
                     .arg(path)
                     .arg(declared)
                     .arg(store::kCallTable)
                     .arg(read)};
}

} // namespace

FileKind fileKind(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return FileKind::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return FileKind::Other;
    const QByteArray head = file.read(32);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return FileKind::Sqlite;
    if (head.size() >= 19 && head[0] == 0 &&
        (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB"))
        return FileKind::Jet;
    return FileKind::Other;
}

QString convertedPath(const QString& jetPath)
{
    const QFileInfo info(jetPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-neu.mdb"));
}

namespace {

// The rows of the call table, all of which must be readable: a file cut short or with lost
// pages reads fewer rows than its table counts.
Result<int> readableRows(CallSource& source, const QString& path)
{
    qint64 rows = source.table.readableRowCount();
    if (rows < 0) {
        rows = 0;
        std::vector<JetValue> row;
        while (source.table.next(row))
            ++rows;
        source.table.rewind();
    }
    if (rows < source.table.declaredRowCount())
        return unreadable(path, int(rows), source.table.declaredRowCount());
    return int(rows);
}

// The old file's call table opened and checked.
struct CheckedSource
{
    CallSource source;
    int rows = 0;
};

Result<CheckedSource> openChecked(const QString& path)
{
    auto source = openCallTable(path);
    if (!source)
        return Error{source.error()};
    auto rows = readableRows(*source, path);
    if (!rows)
        return Error{rows.error()};
    return CheckedSource{std::move(source).value(), *rows};
}

// The file's identity worked out beside the import. It starts only when the file's parts have
// been read in their child processes: a thread running while one is made could hold a lock the
// child then waits for.
std::future<Result<QString>> fileIdBeside(const QString& path)
{
    try {
        return std::async(std::launch::async, importId, path);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, importId, path); // no thread to spare: afterwards
    }
}

// The engine's zero date, which every date of a table with a damaged definition reads as.
const QString kZeroDate = QStringLiteral("30.12.1899");

// What the earlier imports recorded, and what this one finds of it: the rows of this file that
// are equal to each recorded call, and the digest and row of each row handed to the take-over.
struct Bookkeeping
{
    store::ImportHistory history;
    std::vector<std::int64_t> seen; // by history.calls
    std::vector<store::CallDigest> handed;
    std::vector<int> handedRow;

    // The recorded call with this digest, or -1.
    qsizetype find(const store::CallDigest& digest) const
    {
        const auto at = std::lower_bound(
            history.calls.begin(), history.calls.end(), digest,
            [](const store::ImportedCall& c, const store::CallDigest& d) { return c.digest < d; });
        return at != history.calls.end() && at->digest == digest ? at - history.calls.begin() : -1;
    }
};

QString dayOf(const QString& isoTime)
{
    const QDateTime time = QDateTime::fromString(isoTime, Qt::ISODate);
    return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy")) : isoTime;
}

// The calls that earlier imports of this file stored and that it holds no more (fewer equal
// ones, or none). Earlier imports of this file are those it shares a call with, and those read
// from the same path.
QString lackingNote(const Bookkeeping& books, const QString& path, int& lacking)
{
    std::set<std::int64_t> versions;
    for (size_t i = 0; i < books.history.calls.size(); ++i)
        if (books.seen[i] > 0)
            versions.insert(books.history.calls[i].import);
    for (const store::EarlierImport& earlier : books.history.imports)
        if (earlier.file == path)
            versions.insert(earlier.number);
    std::map<std::int64_t, std::int64_t> lackingBy;
    std::int64_t all = 0;
    for (size_t i = 0; i < books.history.calls.size(); ++i) {
        const store::ImportedCall& call = books.history.calls[i];
        if (call.count > books.seen[i] && versions.count(call.import)) {
            lackingBy[call.import] += call.count - books.seen[i];
            all += call.count - books.seen[i];
        }
    }
    lacking = int(all);
    if (all == 0)
        return {};
    QStringList from;
    for (const store::EarlierImport& earlier : books.history.imports)
        if (lackingBy.count(earlier.number)) {
            const QString one = QStringLiteral("\"%1\" vom %2")
                                    .arg(common::fileNamePart(earlier.file), dayOf(earlier.time));
            if (!from.contains(one))
                from << one;
        }
    return common::plural(all,
                          QStringLiteral("%1 aus %2 steht in dieser Datei nicht mehr; sie bleibt "
                                         "in der Datenbank."),
                          QStringLiteral("%1 aus %2 stehen in dieser Datei nicht mehr; sie "
                                         "bleiben in der Datenbank."))
        .arg(common::verbindungen(all), common::plural(from.size(), QStringLiteral("dem Import "),
                                                       QStringLiteral("den Importen ")) +
                                            from.join(QStringLiteral(", ")));
}

// Streams the rows into one take-over: each row read, converted and stored before the next.
// A row equal to calls that earlier imports stored counts as stored as long as this file has no
// more such rows than they stored; each stored row is recorded by its content in the same
// transaction. Nothing is stored when a row cannot be read or the database refuses one.
Result<ImportOutcome> importChecked(const QString& jetPath, CheckedSource& checked,
                                    store::Maske& maske, const Progress& progress)
{
    // Rows that an earlier version stored are known by the file's lines alone: for a database
    // database that holds such records, the take-over looks them up under the file's identity.
    download::JournalKey journal;
    std::future<Result<QString>> laterId;
    (void)maske.load(); // a failure to open is the take-over's to report
    auto earlier = maske.Data.isOpen()
                       ? download::recordsLinesUnder(*maske.Data.database(), kJetIdPrefix)
                       : Result<bool>(false);
    if (!earlier)
        return Error{earlier.error()};
    if (*earlier) {
        auto id = importId(jetPath);
        if (!id)
            return Error{id.error()};
        journal = download::JournalKey{*id};
    } else {
        laterId = fileIdBeside(jetPath);
    }
    journal.logAs = QStringLiteral("Import");
    journal.charge = false;
    journal.logDetail = QFileInfo(jetPath).fileName();

    CallSource& source = checked.source;
    const int total = checked.rows;
    const int step = std::max(kProgressStep, total / kMostProgressSteps + 1);
    const QFileInfo file(jetPath);
    const QString filePath =
        file.canonicalFilePath().isEmpty() ? file.absoluteFilePath() : file.canonicalFilePath();

    ImportOutcome outcome;
    outcome.rows = total;
    std::vector<JetValue> row;
    download::JournalCall current;
    int number = 0;
    bool shortRead = false;
    bool historyRead = false;
    Bookkeeping books;
    store::CallDigester digester;
    std::int64_t dated = 0;
    std::int64_t zeroDated = 0;
    const auto next = [&](QString& failure) -> const download::JournalCall* {
        // Read inside the take-over's transaction, so that no other import comes between.
        if (!historyRead) {
            historyRead = true;
            auto history = store::readImportHistory(maske.Data);
            if (!history) {
                failure = history.error();
                return nullptr;
            }
            books.history = std::move(history).value();
            books.seen.assign(books.history.calls.size(), 0);
            books.handed.reserve(size_t(total));
            books.handedRow.reserve(size_t(total));
        }
        while (source.table.next(row)) {
            ++number;
            if (progress && number % step == 0)
                progress(number, total);
            auto texts = callTexts(source, row);
            // Rows whose values are none of a call's are refused here and never reach the
            // take-over.
            if (!texts) {
                outcome.refused.push_back({number, texts.error()});
                continue;
            }
            const QString& datum = (*texts)[store::Datum];
            if (!datum.isEmpty()) {
                ++dated;
                zeroDated += datum == kZeroDate;
            }
            const store::CallDigest digest = digester.digest(*texts);
            if (const qsizetype known = books.find(digest); known >= 0) {
                if (++books.seen[size_t(known)] <= books.history.calls[size_t(known)].count) {
                    ++outcome.alreadyStored;
                    continue;
                }
            }
            books.handed.push_back(digest);
            books.handedRow.push_back(number);
            current.line = number;
            current.texts = std::move(texts).value();
            return &current;
        }
        if (number != total) {
            shortRead = true;
            failure = unreadable(jetPath, number, total).message;
        }
        return nullptr;
    };
    // The calls stored now, and those an earlier version recorded under the journal of this
    // very file, are recorded by their content.
    const auto record = [&](const download::TakeOverOutcome& done) -> Status {
        // Both lists of indices rise; the digests are kept in place, then sorted.
        size_t kept = 0;
        size_t a = 0, b = 0;
        while (a < done.stored.size() || b < done.alreadyStored.size()) {
            const bool fromStored =
                b == done.alreadyStored.size() ||
                (a < done.stored.size() && done.stored[a] < done.alreadyStored[b]);
            const int index = fromStored ? done.stored[a++] : done.alreadyStored[b++];
            books.handed[kept++] = books.handed[size_t(index)];
        }
        books.handed.resize(kept);
        std::sort(books.handed.begin(), books.handed.end());
        if (const QString note = lackingNote(books, filePath, outcome.lacking); !note.isEmpty())
            outcome.notes << note;
        QString id = journal.id;
        if (laterId.valid()) {
            auto worked = laterId.get();
            if (!worked)
                return Error{worked.error()};
            id = *worked;
        }
        auto recorded = store::recordImport(
            maske.Data, {filePath, id, total, std::int64_t(done.stored.size())}, books.handed);
        if (!recorded)
            return Error{recorded.error()};
        return {};
    };
    auto done = download::takeOver(maske, journal, size_t(total), next, record);
    if (shortRead)
        return unreadable(jetPath, number, total);
    if (!done)
        return Error{done.error()};
    outcome.stored = int(done->stored.size());
    outcome.alreadyStored += int(done->alreadyStored.size());
    for (const download::RejectedCall& r : done->rejected)
        outcome.refused.push_back({books.handedRow[size_t(r.index)], r.reason});
    if (progress)
        progress(number, total);
    std::sort(outcome.refused.begin(), outcome.refused.end(),
              [](const RefusedRow& a, const RefusedRow& b) { return a.row < b.row; });
    if (dated > 0 && zeroDated == dated)
        outcome.notes
            << common::plural(
                   dated, QStringLiteral("Die einzige Verbindung mit Datum hat"),
                   QStringLiteral("Alle %1 mit Datum haben").arg(common::verbindungen(dated))) +
                   QStringLiteral(" das Datum %1, den Nullpunkt der alten Datenbank: "
                                  "die Datumsangaben sehen falsch aus (eine beschädigte "
                                  "Tabellendefinition kann das bewirken). Prüfen Sie "
                                  "die alte Datei.")
                       .arg(kZeroDate);
    return outcome;
}

} // namespace

Result<int> checkCallFile(const QString& jetPath)
{
    auto source = openCallTable(jetPath);
    if (!source)
        return Error{source.error()};
    return readableRows(*source, jetPath);
}

Result<ImportOutcome> importCalls(const QString& jetPath, store::Maske& maske,
                                  const Progress& progress)
{
    auto checked = openChecked(jetPath);
    if (!checked)
        return Error{checked.error()};
    return importChecked(jetPath, *checked, maske, progress);
}

Result<ImportOutcome> convertToNewDatabase(const QString& jetPath, const QString& newPath,
                                           const Progress& progress)
{
    // Everything that can fail in the old file fails before the new one exists.
    auto checked = openChecked(jetPath);
    if (!checked)
        return Error{checked.error()};
    if (QFileInfo::exists(newPath))
        return Error{QStringLiteral("Die Datei \"%1\" gibt es schon; sie wird nicht überschrieben.")
                         .arg(newPath)};
    if (Status s = store::createCallDatabase(newPath); !s)
        return Error{s.error()};
    Result<ImportOutcome> outcome = Error{};
    {
        store::Maske maske(newPath);
        if (Status s = maske.load(); !s)
            outcome = Error{s.error()};
        else
            outcome = importChecked(jetPath, *checked, maske, progress);
    }
    // The connection is closed: nothing of the new file's is left, its journal neither.
    if (!outcome)
        for (const QString& made : QStringList{newPath} + store::companionFiles(newPath))
            QFile::remove(made);
    return outcome;
}

} // namespace orvan::importing
