/*
 * Keeps the names of the extensions and the phone book, reads and writes both as database tables,
 * and turns the phone book into CSV text and back. The phone book is a list of clean numbers,
 * sorted and without repeats; lookups are binary searches in it, so each way of filling it has to
 * keep that order. Bulk input is sorted through packed number keys, single entries are inserted in
 * place. Writes go through replaceTable, which puts rows, private marks and the change log entry
 * into one transaction.
 */
#include "store/Names.h"

#include "common/Plural.h"
#include "common/TextEncoding.h"
#include "store/ChangeLog.h"
#include "store/CsvCell.h"
#include "store/CsvRecords.h"
#include "store/DataControl.h"
#include "store/Engine.h"
#include "store/Privacy.h"
#include "store/Schema.h"
#include "store/VisibleText.h"
#include "store/sqlite/FileDatabase.h"

#include <algorithm>
#include <functional>

namespace orvan::store {

namespace {

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        // The range test comes first because the characters from 0x20 to 0x7E are no control
        // characters, which spares plain ASCII text the category lookup.
        return (c.unicode() < 0x20 || c.unicode() >= 0x7F) && c.category() == QChar::Other_Control;
    });
}

Error controlCharacters(const QString& name)
{
    return Error{QStringLiteral("Der Name \"%1\" enthält Steuerzeichen.").arg(name)};
}

// ASCII digits only, not QChar::isDigit, since numberKey has a four-bit value for just these
// twelve characters.
bool isDialChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#';
}

// A clean number as a key that sorts as the text does: each dial character in four bits ('#'
// 1, '*' 2, '0' to '9' 3 to 12, as in UTF-16), the first character highest, 0 after the end.
// Sorting a million keys takes a fraction of the time that comparing texts does.
struct NumberKey
{
    std::uint64_t high = 0; // characters 1 to 16
    std::uint32_t low = 0;  // 17 to 20
    // Compared last, so equal numbers sort in the order they were given, although std::sort itself
    // does not keep the order of equal elements.
    std::uint32_t index = 0;
    auto operator<=>(const NumberKey&) const = default;
    bool sameNumber(const NumberKey& other) const { return high == other.high && low == other.low; }
};

// Takes a clean number: another character would get a meaningless value, and what lies beyond
// kMaxNumberLength is cut off. "0171" gives the nibbles 3, 4, 10, 4 and then zeros, so high is
// 0x34A4000000000000. The zeros make a number sort before longer ones that begin with it, "017"
// before "0171". low has room for eight characters, so kMaxNumberLength must not pass 24.
NumberKey numberKey(QStringView clean, std::uint32_t index)
{
    NumberKey key{0, 0, index};
    for (qsizetype i = 0; i < kMaxNumberLength; ++i) {
        const char16_t c = i < clean.size() ? clean[i].unicode() : 0;
        const std::uint32_t nibble = c == u'#' ? 1 : c == u'*' ? 2 : c ? 3 + (c - u'0') : 0;
        if (i < 16)
            key.high = key.high << 4 | nibble;
        else
            key.low = key.low << 4 | nibble;
    }
    return key;
}

// The entries' places in order of their numbers (all clean), of equal numbers in given order.
std::vector<NumberKey> orderByNumber(const std::vector<PhoneBookEntry>& entries)
{
    std::vector<NumberKey> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order.push_back(numberKey(entries[i].number, std::uint32_t(i)));
    std::sort(order.begin(), order.end());
    return order;
}

Error unreadable(const QString& table, const QString& reason)
{
    return Error{
        QStringLiteral("Die Tabelle \"%1\" der Datenbank ist nicht lesbar: %2").arg(table, reason)};
}

Error unsaved(const QString& what, const QString& reason)
{
    return Error{QStringLiteral("%1 können nicht gespeichert werden: %2").arg(what, reason)};
}

Change extensionNamesChange(const ExtensionNames& names)
{
    QStringList named;
    for (int n = 1; n <= kExtensionCount; ++n)
        if (!names.name(n).isEmpty())
            named << names.label(n);
    return {QStringLiteral("Namen der Nebenstellen"),
            named.isEmpty() ? QStringLiteral("keine Namen") : named.join(QStringLiteral(", ")),
            {}};
}

Change phoneBookChange(const PhoneBook& book)
{
    return {QStringLiteral("Telefonbuch"),
            QStringLiteral("ersetzt durch %1")
                .arg(common::counted(book.size(), QStringLiteral("Eintrag"),
                                     QStringLiteral("Einträge"))),
            {}};
}

// Replaces every row of table by rows and logs the change, in one transaction; nothing is kept
// when a step fails.
Status replaceTable(Database& db, const QString& table, const QStringList& columns,
                    std::size_t count, const Database::RowFill& fill, const Change& change,
                    const std::function<Status()>& more = {})
{
    if (Status s = db.checkWritable(); !s)
        return s;
    if (Status s = db.begin(); !s)
        return s;
    // All steps report through one Status, so the single rollback below covers them, a failed
    // commit included.
    const auto write = [&]() -> Status {
        if (Status s = db.ensureTable(table); !s)
            return s;
        if (auto cleared = db.run(
                (QStringLiteral("DELETE FROM ") + engine::quoteName(table)).toUtf8().toStdString());
            !cleared)
            return Error{cleared.error()};
        if (Status s = db.insertRows(table, columns, count, fill); !s)
            return s;
        // Runs inside the same transaction, after the new rows and before the log entry; the phone
        // book replaces its private marks here.
        if (more)
            if (Status s = more(); !s)
                return s;
        if (Status s = appendChange(db, change); !s)
            return s;
        return db.commit();
    };
    Status s = write();
    if (!s)
        db.rollback();
    return s;
}

QStringList privateNumbersOf(const PhoneBook& book)
{
    QStringList numbers;
    for (const PhoneBookEntry& entry : book.entries())
        if (entry.privat)
            numbers << entry.number;
    return numbers;
}

} // namespace

QString ExtensionNames::name(int extension) const
{
    return extension >= 1 && extension <= kExtensionCount ? names[size_t(extension - 1)]
                                                          : QString();
}

void ExtensionNames::setName(int extension, const QString& name)
{
    if (extension >= 1 && extension <= kExtensionCount)
        names[size_t(extension - 1)] = name.trimmed();
}

bool ExtensionNames::empty() const
{
    return std::all_of(names.begin(), names.end(), [](const QString& n) { return n.isEmpty(); });
}

// Extension 3 named "Büro" is shown as "3 Büro", without a name as "3".
QString ExtensionNames::label(int extension) const
{
    const QString n = name(extension);
    return n.isEmpty() ? QString::number(extension) : QString::number(extension) + u' ' + n;
}

// Gives the number as the book stores it: blanks, slashes and hyphens drop out, so "0171/123-45"
// becomes "017112345". Any other character, a leading "+" included, is an error, since sorting and
// lookup rely on stored numbers of dial characters alone.
Result<QString> PhoneBook::cleanNumber(const QString& number)
{
    // A number that is clean already, as nearly every one in a large book, is taken as it is.
    if (!number.isEmpty() && number.size() <= kMaxNumberLength &&
        std::all_of(number.begin(), number.end(), isDialChar))
        return number;
    if (Status s = checkVisibleText(number); !s)
        return Error{QStringLiteral("Die Rufnummer enthält %1.").arg(s.error())};
    QString clean;
    for (QChar c : number) {
        if (c == u' ' || c == u'/' || c == u'-')
            continue;
        if (!isDialChar(c))
            return Error{
                QStringLiteral("Die Rufnummer \"%1\" darf nur Ziffern enthalten.").arg(number)};
        clean += c;
    }
    if (clean.isEmpty())
        return Error{QStringLiteral("Bitte eine Rufnummer oder eine Vorwahl angeben.")};
    // Measured after the separators are gone, so they do not count towards the limit.
    if (clean.size() > kMaxNumberLength)
        return Error{QStringLiteral("Die Rufnummer \"%1\" ist länger als %2 Ziffern.")
                         .arg(number)
                         .arg(kMaxNumberLength)};
    return clean;
}

Status PhoneBook::checkName(const QString& name)
{
    if (name.trimmed().isEmpty())
        return Error{QStringLiteral("Bitte einen Namen angeben.")};
    if (Status s = checkVisibleText(name); !s)
        return Error{QStringLiteral("Der Name enthält %1.").arg(s.error())};
    if (name.size() > kMaxNameLength)
        return Error{QStringLiteral("Der Name \"%1\" ist länger als %2 Zeichen.")
                         .arg(name)
                         .arg(kMaxNameLength)};
    if (hasControlCharacter(name))
        return controlCharacters(name);
    return {};
}

// Exact match on a clean number. The entries are compared by UTF-16 code, the order numberKey
// reproduces; if the two orders differed, books built by setAll would be searched wrongly.
std::vector<PhoneBookEntry>::const_iterator PhoneBook::find(QStringView number) const
{
    const auto at = std::lower_bound(
        m_entries.begin(), m_entries.end(), number,
        [](const PhoneBookEntry& e, QStringView n) { return QStringView(e.number) < n; });
    return at != m_entries.end() && QStringView(at->number) == number ? at : m_entries.end();
}

Status PhoneBook::set(const QString& number, const QString& name, bool privat)
{
    auto clean = cleanNumber(number);
    if (!clean)
        return Error{clean.error()};
    if (Status s = checkName(name); !s)
        return s;
    // at is where the number stands or belongs, so inserting there keeps the list sorted. Each
    // insertion moves the entries behind it; setAll sorts once and suits many entries better.
    const auto at =
        std::lower_bound(m_entries.begin(), m_entries.end(), *clean,
                         [](const PhoneBookEntry& e, const QString& n) { return e.number < n; });
    if (at != m_entries.end() && at->number == *clean) {
        at->name = name.trimmed();
        at->privat = privat;
    } else {
        m_entries.insert(at, PhoneBookEntry{*clean, name.trimmed(), privat});
    }
    return {};
}

// The number has to be clean already, as it is not cleaned here; a number without an entry changes
// nothing and gives false.
bool PhoneBook::setPrivate(const QString& number, bool privat)
{
    const auto at = find(number);
    if (at == m_entries.end())
        return false;
    m_entries[size_t(at - m_entries.begin())].privat = privat;
    return true;
}

// Adds entries to the book, overriding those with the same number. Every entry is cleaned and
// checked before the book is touched, so an error leaves it as it was.
Status PhoneBook::setAll(std::vector<PhoneBookEntry> entries)
{
    for (PhoneBookEntry& entry : entries) {
        auto clean = cleanNumber(entry.number);
        if (!clean)
            return Error{clean.error()};
        if (Status s = checkName(entry.name); !s)
            return s;
        entry.number = std::move(clean).value();
        entry.name = entry.name.trimmed();
    }
    // Of a run of the same number the last one counts.
    const std::vector<NumberKey> order = orderByNumber(entries);
    PhoneBook given;
    given.m_entries.reserve(entries.size());
    // Equal numbers stand together in given order, so an entry is taken when the next key has
    // another number. With "030" given as A and then as B, B stays.
    for (size_t i = 0; i < order.size(); ++i)
        if (i + 1 == order.size() || !order[i + 1].sameNumber(order[i]))
            given.m_entries.push_back(std::move(entries[order[i].index]));
    // merge keeps the entries whose number was not given, so this does not clear the book.
    if (m_entries.empty())
        m_entries = std::move(given.m_entries);
    else
        merge(given);
    return {};
}

// Walks both sorted lists side by side and takes the smaller number each time, so the result needs
// no further sort. On equal numbers the other book wins. Own entries 030 A and 089 B merged with
// 030 C and 040 D give 030 C, 040 D and 089 B, with one renamed and one added.
PhoneBook::Merged PhoneBook::merge(const PhoneBook& other)
{
    Merged merged;
    std::vector<PhoneBookEntry> entries;
    entries.reserve(m_entries.size() + other.m_entries.size());
    auto mine = m_entries.begin();
    auto theirs = other.m_entries.begin();
    while (mine != m_entries.end() || theirs != other.m_entries.end()) {
        if (theirs == other.m_entries.end() ||
            (mine != m_entries.end() && mine->number < theirs->number)) {
            entries.push_back(std::move(*mine++));
        } else if (mine == m_entries.end() || theirs->number < mine->number) {
            entries.push_back(*theirs++);
            ++merged.added;
        } else {
            // renamed also counts an entry whose private mark alone changed; an identical entry is
            // not counted.
            if (mine->name != theirs->name || mine->privat != theirs->privat)
                ++merged.renamed;
            entries.push_back(*theirs++);
            ++mine;
        }
    }
    // The loop has moved entries out of m_entries, so the function must not return before this
    // line.
    m_entries = std::move(entries);
    return merged;
}

bool PhoneBook::contains(const QString& number) const
{
    return find(number) != m_entries.end();
}

bool PhoneBook::remove(const QString& number)
{
    const auto at = find(number);
    if (at == m_entries.end())
        return false;
    m_entries.erase(at);
    return true;
}

QString PhoneBook::nameFor(QStringView number) const
{
    const int index = indexFor(number);
    return index < 0 ? QString() : m_entries[size_t(index)].name;
}

// Looks the name up by the visible part alone, so that a name does not give away hidden digits.
// With three digits hidden, "08912345" is looked up as "08912": an entry "089" gives its name, an
// entry "0891234" does not. For a private number hiddenDigits sets the count.
QString PhoneBook::shownName(QStringView number, int shortenDigits, bool isPrivate) const
{
    const int hidden = isPrivate ? hiddenDigits(shortenDigits) : shortenDigits;
    return nameFor(number.left(visibleLength(number, hidden)));
}

// The longest match wins: with entries "089" and "0891", the number "08912345" finds "0891" first.
// That takes at most kMaxNumberLength binary searches. The result is a position in the entries and
// holds only until the book changes; -1 means no entry.
int PhoneBook::indexFor(QStringView number) const
{
    // Shorter and shorter beginnings of the number, each looked up in the sorted entries.
    for (qsizetype length = std::min<qsizetype>(number.size(), kMaxNumberLength); length > 0;
         --length) {
        const QStringView prefix = number.left(length);
        const auto at = std::lower_bound(
            m_entries.begin(), m_entries.end(), prefix,
            [](const PhoneBookEntry& e, QStringView n) { return QStringView(e.number) < n; });
        if (at != m_entries.end() && QStringView(at->number) == prefix)
            return int(at - m_entries.begin());
    }
    return -1;
}

Result<ExtensionNames> readExtensionNames(Database& db)
{
    ExtensionNames names;
    auto exists = db.hasTable(kExtensionNameTable);
    if (!exists)
        return Error{exists.error()};
    if (!*exists)
        return names;
    auto rows = db.query("SELECT \"Nst\", \"Name\" FROM \"Nebenstellennamen\"");
    if (!rows)
        return unreadable(kExtensionNameTable, rows.error());
    for (const ResultRow& row : *rows) {
        // A value that cannot be read as a number counts as 0 and is refused like an extension out
        // of range.
        const std::int64_t nst = row.number(0).value_or(0);
        if (nst < 1 || nst > kExtensionCount)
            return unreadable(kExtensionNameTable,
                              QStringLiteral("Nebenstelle \"%1\" gibt es nicht.").arg(row.text(0)));
        names.setName(int(nst), row.text(1).trimmed());
    }
    return names;
}

Result<PhoneBook> readPhoneBook(Database& db)
{
    PhoneBook book;
    auto exists = db.hasTable(kPhoneBookTable);
    if (!exists)
        return Error{exists.error()};
    if (!*exists)
        return book;
    std::vector<PhoneBookEntry> entries;
    if (Status s = db.queryEach("SELECT \"Rufnummer\", \"Name\" FROM \"Telefonbuch\"", {},
                                [&](const ResultRow& row) {
                                    // The private mark is not part of this table; the marks are
                                    // set below, once the entries are sorted and can be found.
                                    entries.push_back({row.text(0), row.text(1)});
                                });
        !s)
        return unreadable(kPhoneBookTable, s.error());
    // The rows need no order of their own, as setAll sorts them. One number or name that breaks
    // the rules makes the whole book unreadable.
    if (Status s = book.setAll(std::move(entries)); !s)
        return unreadable(kPhoneBookTable, s.error());
    auto hasPrivate = db.hasTable(kPrivateNumberTable);
    if (!hasPrivate)
        return unreadable(kPrivateNumberTable, hasPrivate.error());
    // Without the table no entry is marked here. A marked number that has no entry is passed over,
    // since the result of setPrivate is not used.
    if (*hasPrivate) {
        auto privateNumbers = db.query("SELECT \"Rufnummer\" FROM \"Privatnummern\"");
        if (!privateNumbers)
            return unreadable(kPrivateNumberTable, privateNumbers.error());
        for (const ResultRow& row : *privateNumbers)
            book.setPrivate(row.text(0), true);
    }
    return book;
}

Status writeExtensionNames(Database& db, const ExtensionNames& names)
{
    for (int n = 1; n <= kExtensionCount; ++n)
        if (!names.name(n).isEmpty())
            if (Status s = PhoneBook::checkName(names.name(n)); !s)
                return unsaved(QStringLiteral("Die Namen der Nebenstellen"), s.error());
    // Only named extensions get a row, so a row's place is not its extension: with names at 2 and
    // 5, rows 0 and 1 hold 2 and 5.
    std::vector<Values> rows;
    for (int n = 1; n <= kExtensionCount; ++n)
        if (!names.name(n).isEmpty())
            rows.push_back({n, names.name(n)});
    if (Status s = replaceTable(
            db, kExtensionNameTable, {QStringLiteral("Nst"), QStringLiteral("Name")}, rows.size(),
            [&](std::size_t i, Values& values) { values = rows[i]; }, extensionNamesChange(names));
        !s)
        return unsaved(QStringLiteral("Die Namen der Nebenstellen"), s.error());
    return {};
}

Status writePhoneBook(Database& db, const PhoneBook& book)
{
    const std::vector<PhoneBookEntry>& entries = book.entries();
    // The private marks of the entries are replaced with them.
    const auto privateNumbers = [&]() -> Status {
        // Runs as the extra step of replaceTable, so a failure here also brings back the old
        // entries.
        if (Status s = db.ensureTable(kPrivateNumberTable); !s)
            return s;
        if (auto cleared = db.run("DELETE FROM \"Privatnummern\""); !cleared)
            return Error{cleared.error()};
        std::vector<Values> marked;
        for (const QString& number : privateNumbersOf(book))
            marked.push_back({number});
        return db.insertRows(kPrivateNumberTable, {QStringLiteral("Rufnummer")}, marked);
    };
    if (Status s = replaceTable(
            db, kPhoneBookTable, {QStringLiteral("Rufnummer"), QStringLiteral("Name")},
            entries.size(),
            [&](std::size_t i, Values& values) {
                values[0].setText(entries[i].number);
                values[1].setText(entries[i].name);
            },
            phoneBookChange(book), privateNumbers);
        !s)
        return unsaved(QStringLiteral("Die Einträge des Telefonbuchs"), s.error());
    return {};
}

Result<ExtensionNames> readExtensionNames(sql::Connection& db)
{
    return readExtensionNames(*sqlite::FileDatabase::over(db));
}

Result<PhoneBook> readPhoneBook(sql::Connection& db)
{
    return readPhoneBook(*sqlite::FileDatabase::over(db));
}

Status writeExtensionNames(sql::Connection& db, const ExtensionNames& names)
{
    return writeExtensionNames(*sqlite::FileDatabase::over(db), names);
}

Status writePhoneBook(sql::Connection& db, const PhoneBook& book)
{
    return writePhoneBook(*sqlite::FileDatabase::over(db), book);
}

// The first error ends the reading, so the caller gets both parts or none.
Result<Names> readNames(const QString& databasePath)
{
    auto db = Database::open(databasePath, true);
    if (!db)
        return Error{db.error()};
    auto extensions = readExtensionNames(**db);
    if (!extensions)
        return Error{extensions.error()};
    auto book = readPhoneBook(**db);
    if (!book)
        return Error{book.error()};
    return Names{std::move(extensions).value(), std::move(book).value()};
}

namespace {

Error notOpen()
{
    return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
}

} // namespace

// The overloads for a DataControl work on the database it has open and give an error when there is
// none.
Result<ExtensionNames> readExtensionNames(DataControl& data)
{
    Database* db = data.database();
    if (!db)
        return notOpen();
    return readExtensionNames(*db);
}

Result<PhoneBook> readPhoneBook(DataControl& data)
{
    Database* db = data.database();
    if (!db)
        return notOpen();
    return readPhoneBook(*db);
}

Status writePhoneBook(DataControl& data, const PhoneBook& book)
{
    Database* db = data.database();
    if (!db)
        return notOpen();
    return writePhoneBook(*db, book);
}

// The third column appears only when at least one entry is private, and then every line has "ja"
// or "nein". parsePhoneBookCsv reads both forms and takes the column count from the header.
QByteArray phoneBookCsv(const PhoneBook& book)
{
    const bool withPrivate = !privateNumbersOf(book).isEmpty();
    std::string csv = withPrivate ? "Rufnummer;Name;Privat\r\n" : "Rufnummer;Name\r\n";
    for (const PhoneBookEntry& entry : book.entries()) {
        appendCsvCell(csv, entry.number.toStdString());
        csv += ';';
        appendCsvCell(csv, entry.name.toStdString());
        if (withPrivate)
            csv += entry.privat ? ";ja" : ";nein";
        csv += "\r\n";
    }
    return QByteArray::fromStdString(csv);
}

// Each record goes from the CSV reader through the checks below into PhoneBookLines, which keeps
// the first refusal. Errors are reported in a fixed order: a text that cannot be read as CSV, a
// wrong header, then a bad line. A single bad line refuses the whole file.
Result<PhoneBook> parsePhoneBookCsv(const QByteArray& text)
{
    // UTF-8 or, as a spreadsheet on Windows saves it, Windows-1252.
    const QString decoded = common::decodeTextFile(text);

    // Each line is checked as it comes; after the first bad one the rest is only read through,
    // since a quote that is not closed is the error to name then.
    bool header = true;
    bool headerRight = false;
    int columns = 2;
    PhoneBookLines lines(
        QStringLiteral("Die Rufnummer \"%1\" steht schon in einer früheren Zeile."),
        size_t(text.count('\n')));
    const Status read = forEachCsvRecord<3>(decoded, [&](const CsvRecord<3>& record) {
        if (std::exchange(header, false)) {
            // Used as the field count for every later record. After a right header it is 2 or 3,
            // so the two messages below cover both cases.
            columns = record.fields;
            headerRight =
                (record.fields == 2 ||
                 (record.fields == 3 &&
                  record.cells[2].trimmed().compare(u"Privat", Qt::CaseInsensitive) == 0)) &&
                record.cells[0].trimmed().compare(u"Rufnummer", Qt::CaseInsensitive) == 0 &&
                record.cells[1].trimmed().compare(u"Name", Qt::CaseInsensitive) == 0;
            return;
        }
        if (!headerRight || lines.refused())
            return;
        if (record.fields != columns)
            return lines.refuse(record.line,
                                columns == 2
                                    ? QStringLiteral("Erwartet werden zwei Felder, Rufnummer und "
                                                     "Name, getrennt durch \";\".")
                                    : QStringLiteral("Erwartet werden drei Felder, Rufnummer, "
                                                     "Name und Privat, getrennt durch \";\"."));
        bool privat = false;
        if (columns == 3) {
            // An empty field means not private; "ja" and "nein" are taken in any case, and other
            // text refuses the line.
            const QString flag = record.cells[2].trimmed();
            if (flag.compare(u"ja", Qt::CaseInsensitive) == 0)
                privat = true;
            else if (!flag.isEmpty() && flag.compare(u"nein", Qt::CaseInsensitive) != 0)
                return lines.refuse(record.line,
                                    QStringLiteral("Im Feld Privat steht \"%1\"; erwartet wird "
                                                   "\"ja\" oder \"nein\".")
                                        .arg(flag));
        }
        // The name as written before the export guarded it; a control character anywhere, at
        // its ends too, refuses it.
        if (lines.add(record.line, record.cells[0].trimmed(),
                      withoutFormulaGuard(record.cells[1].trimmed()), privat) &&
            hasControlCharacter(record.cells[1]))
            lines.refuse(record.line, controlCharacters(record.cells[1]).message);
    });
    // Tested before the header, so a quote that is never closed is reported even when the header
    // is wrong too.
    if (!read)
        return Error{read.error()};
    if (!headerRight)
        return Error{
            QStringLiteral("Die erste Zeile muss die Spaltenköpfe \"Rufnummer;Name\" (oder "
                           "\"Rufnummer;Name;Privat\") enthalten.")};
    return lines.take();
}

PhoneBookLines::PhoneBookLines(QString repeated, std::size_t expected)
    : m_repeated(std::move(repeated))
{
    // m_entries and m_lines run in step: place i of both belongs to the same added line, and take
    // relies on that.
    m_entries.reserve(expected);
    m_lines.reserve(expected);
}

// After a refusal nothing more is taken in, and the first reason is given again. A repeated number
// is not noticed here; take finds it.
Status PhoneBookLines::add(int line, const QString& number, const QString& name, bool privat)
{
    if (m_refused)
        return Error{m_refused->reason};
    auto clean = PhoneBook::cleanNumber(number);
    if (!clean) {
        refuse(line, clean.error());
        return Error{m_refused->reason};
    }
    // Kept when the name is bad too, so that a repeated number is named first.
    const Status named = PhoneBook::checkName(name);
    m_entries.push_back({std::move(clean).value(), name.trimmed(), privat});
    m_lines.push_back(line);
    if (!named) {
        refuse(line, named.error());
        return named;
    }
    return {};
}

void PhoneBookLines::refuse(int line, const QString& reason)
{
    // Only the first refusal is kept. With lines added in rising order it is also the one on the
    // lowest line.
    if (!m_refused)
        m_refused = Refusal{line, reason};
}

Result<PhoneBook> PhoneBookLines::take()
{
    const std::vector<NumberKey> order = orderByNumber(m_entries);
    std::optional<std::uint32_t> repeated;
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i].sameNumber(order[i - 1]) &&
            (!repeated || m_lines[order[i].index] < m_lines[*repeated]))
            repeated = order[i].index;
    // On the same line a repeated number goes before a bad name; a refusal on an earlier line goes
    // first.
    if (repeated && (!m_refused || m_lines[*repeated] <= m_refused->line))
        return Error{QStringLiteral("Zeile %1: %2")
                         .arg(m_lines[*repeated])
                         .arg(m_repeated.arg(m_entries[*repeated].number))};
    if (m_refused)
        return Error{QStringLiteral("Zeile %1: %2").arg(m_refused->line).arg(m_refused->reason)};
    // order is sorted and free of repeats here, so the entries can be placed directly and the book
    // can be searched at once.
    PhoneBook book;
    book.m_entries.reserve(m_entries.size());
    for (const NumberKey& key : order)
        book.m_entries.push_back(std::move(m_entries[key.index]));
    m_entries.clear();
    m_lines.clear();
    return book;
}

// Counts from the end and replaces digits only, so "0891234*" with 3 becomes "0891xxx*". With more
// digits asked for than there are, each digit becomes x; with 0 or less the number stays as it is.
QString shortenNumber(const QString& number, int digits)
{
    QString shortened = number;
    for (qsizetype i = shortened.size() - 1; i >= 0 && digits > 0; --i) {
        if (shortened[i].isDigit()) {
            shortened[i] = u'x';
            --digits;
        }
    }
    return shortened;
}

// Length of the part before the first digit that shortenNumber replaces: for "0891234*" and 3 it
// is 4, the length of "0891". Both have to count alike, or shownName would look up digits that are
// shown as x.
qsizetype visibleLength(QStringView number, int digits)
{
    // As shortenNumber counts: the last digits, whatever stands between them.
    if (digits <= 0)
        return number.size();
    for (qsizetype i = number.size() - 1; i >= 0; --i)
        if (number[i].isDigit() && --digits == 0)
            return i;
    return 0;
}

QString shortenedNote(int digits)
{
    return common::plural(digits,
                          QStringLiteral("Die Zielnummern sind gekürzt: die letzte Ziffer ist "
                                         "durch x ersetzt."),
                          QStringLiteral("Die Zielnummern sind gekürzt: die letzten %1 Ziffern "
                                         "sind durch x ersetzt.")
                              .arg(digits));
}

// Puts the rule of shownName into words: an entry longer than the visible part is not found, so it
// gives no name.
QString shortenedNamesNote()
{
    return QStringLiteral("Namen aus dem Telefonbuch nur, wo ihr Eintrag nicht länger ist als "
                          "der sichtbare Teil.");
}

} // namespace orvan::store
