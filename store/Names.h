#pragma once

#include "common/Result.h"
#include "store/Database.h"
#include "store/Sqlite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

// Names for the extensions and the phone book. Both live in tables of their own beside the
// call table, made on the first save, so that they travel with the calls. A database without
// them (an older one, or a read-only one) simply has no names.
namespace orvan::store {

class DataControl;

inline const QString kExtensionNameTable = QStringLiteral("Nebenstellennamen");
inline const QString kPhoneBookTable = QStringLiteral("Telefonbuch");
constexpr int kExtensionCount = 8;
constexpr int kMaxNameLength = 40;
constexpr int kMaxNumberLength = 20; // as Rufnummer

// The name of each of the eight extensions; an empty text is no name.
struct ExtensionNames
{
    std::array<QString, kExtensionCount> names;

    // Empty for an extension without a name or outside 1 to 8.
    QString name(int extension) const;
    void setName(int extension, const QString& name);
    bool empty() const;
    // "3 Buchhaltung", or "3" without a name.
    QString label(int extension) const;
    bool operator==(const ExtensionNames&) const = default;
};

struct PhoneBookEntry
{
    QString number; // a whole number or a prefix
    QString name;
    // Calls to this number are private (store/Privacy.h).
    bool privat = false;
    bool operator==(const PhoneBookEntry&) const = default;
};

// Entries of a number or a prefix and a name; a dialled number takes the name of the longest
// entry it starts with.
class PhoneBook
{
public:
    // Adds an entry, or renames the entry with the same number. Refuses a number that is not
    // one to 20 digits (also * and #) or a name that is empty, too long or holds control
    // characters; a number or name with invisible formatting characters (checkVisibleText) is
    // refused too. Blanks, '/' and '-' in a number are dropped.
    Status set(const QString& number, const QString& name, bool privat = false);
    // Marks the entry of number private or not; false when there is none.
    bool setPrivate(const QString& number, bool privat);
    // The same as set() for each entry in turn (of entries with the same number the later one
    // names it), sorted once, so that a million entries take a moment. Refuses what set()
    // refuses, at the first such entry; the book is then as before.
    Status setAll(std::vector<PhoneBookEntry> entries);
    bool remove(const QString& number);
    bool contains(const QString& number) const;
    void clear() { m_entries.clear(); }

    // Takes other's entries in: a number not here yet is added, one here takes other's name.
    struct Merged
    {
        int added = 0;
        int renamed = 0;
    };
    Merged merge(const PhoneBook& other);

    // The name of the longest entry that number starts with, or an empty text.
    QString nameFor(QStringView number) const;
    // The name shown beside a number whose last shortenDigits digits are hidden: only an entry
    // no longer than the part left in sight names it, so that a name never tells the hidden
    // digits, while a prefix entry ("00" "Ausland") still names the call. Every list, report
    // and export asks this, never nameFor, for a name beside a call. A private call hides at
    // least as many digits as its number does (store/Privacy.h).
    QString shownName(QStringView number, int shortenDigits, bool isPrivate = false) const;
    // The index in entries() of that entry, or -1.
    int indexFor(QStringView number) const;

    // In order of their numbers.
    const std::vector<PhoneBookEntry>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    int size() const { return int(m_entries.size()); }
    bool operator==(const PhoneBook&) const = default;

    // "0891 23-45/67" → "089123 4567" without the blanks and separators, or an error.
    static Result<QString> cleanNumber(const QString& number);
    static Status checkName(const QString& name);

private:
    std::vector<PhoneBookEntry>::const_iterator find(QStringView number) const;
    friend class PhoneBookLines;

    std::vector<PhoneBookEntry> m_entries;
};

// The lines of a file or the rows of a table, taken in their order and made into a book in one
// sort. A line is refused for its number or its name as set() refuses them, and for a number
// that an earlier line has; of a line with both a repeated number and a bad name, the number is
// named. After a refused line no more are taken; the error is that of the first refused line.
class PhoneBookLines
{
public:
    // repeated: the error for a number given twice, "%1" the number.
    explicit PhoneBookLines(QString repeated, std::size_t expected = 0);

    // Takes one line, or refuses it. The name is trimmed as set() does.
    Status add(int line, const QString& number, const QString& name, bool privat = false);
    // Refuses a line for a reason of the caller's. A line that add() took and this refuses
    // still counts for a repeated number.
    void refuse(int line, const QString& reason);
    bool refused() const { return m_refused.has_value(); }

    // The book, or "Zeile N: " and the reason of the first refused line.
    Result<PhoneBook> take();

private:
    struct Refusal
    {
        int line;
        QString reason;
    };
    QString m_repeated;
    std::vector<PhoneBookEntry> m_entries;
    std::vector<int> m_lines;
    std::optional<Refusal> m_refused;
};

// What a database holds, a file or a server database; without the tables, nothing.
Result<ExtensionNames> readExtensionNames(Database& db);
Result<PhoneBook> readPhoneBook(Database& db);
// Replace what the database holds, in one transaction with the change log's entry; the table is
// made in a file that lacks it.
Status writeExtensionNames(Database& db, const ExtensionNames& names);
Status writePhoneBook(Database& db, const PhoneBook& book);
// The same on a file's connection.
Result<ExtensionNames> readExtensionNames(sql::Connection& db);
Result<PhoneBook> readPhoneBook(sql::Connection& db);
// The same from the database a data control has open, a file or a server database.
Result<ExtensionNames> readExtensionNames(DataControl& data);
Result<PhoneBook> readPhoneBook(DataControl& data);
// Replaces the phone book of the database a data control has open, a file or a server database.
Status writePhoneBook(DataControl& data, const PhoneBook& book);

// Replace what the database holds, in one transaction; the table is made when missing.
Status writeExtensionNames(sql::Connection& db, const ExtensionNames& names);
Status writePhoneBook(sql::Connection& db, const PhoneBook& book);

// Both, from a database (a file or a server) opened for reading only (reports, the command line).
struct Names
{
    ExtensionNames extensions;
    PhoneBook phoneBook;
};
Result<Names> readNames(const QString& databasePath);

// The phone book as CSV: UTF-8, ';' between fields, a header row "Rufnummer;Name" (with a
// third column "Privat", "ja" or "nein", when an entry is private), fields
// quoted where they must be, a name that a spreadsheet would take as a formula guarded by an
// apostrophe (store/CsvCell.h).
QByteArray phoneBookCsv(const PhoneBook& book);
// Reads such a file, with or without the column "Privat" (a leading byte-order mark, CR LF and
// quoted fields are fine) and takes
// the guard off the names again, so that export and import change nothing. All or nothing: a
// bad line is an error that names it. A number given twice is refused.
Result<PhoneBook> parsePhoneBookCsv(const QByteArray& text);

// The dialled number with its last digits replaced by "x"; digits 0 leaves it as it is.
QString shortenNumber(const QString& number, int digits);
constexpr int kMaxShortenDigits = kMaxNumberLength;
// The length of the beginning of number that stays in sight when its last digits are hidden.
qsizetype visibleLength(QStringView number, int digits);
// What a printout notes when its numbers are shortened by digits (more than 0).
QString shortenedNote(int digits);
// What it notes beside that when it shows names from the phone book (PhoneBook::shownName).
QString shortenedNamesNote();

} // namespace orvan::store
