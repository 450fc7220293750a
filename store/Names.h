#pragma once

#include "common/Result.h"
#include "store/Sqlite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <vector>

// Names for the extensions and the phone book. Both live in tables of their own beside the
// call table, made on the first save, so that they travel with the calls. A database without
// them (an older one, or a read-only one) simply has no names.
namespace orvan::store {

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
    bool operator==(const PhoneBookEntry&) const = default;
};

// Entries of a number or a prefix and a name; a dialled number takes the name of the longest
// entry it starts with.
class PhoneBook
{
public:
    // Adds an entry, or renames the entry with the same number. Refuses a number that is not
    // one to 20 digits (also * and #) or a name that is empty, too long or holds control
    // characters; blanks, '/' and '-' in a number are dropped.
    Status set(const QString& number, const QString& name);
    bool remove(const QString& number);
    bool contains(const QString& number) const;
    void clear() { m_entries.clear(); }

    // The name of the longest entry that number starts with, or an empty text.
    QString nameFor(QStringView number) const;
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
    std::vector<PhoneBookEntry> m_entries;
};

// What a database holds; without the tables, nothing.
Result<ExtensionNames> readExtensionNames(const sql::Connection& db);
Result<PhoneBook> readPhoneBook(const sql::Connection& db);

// Replace what the database holds, in one transaction; the table is made when missing.
Status writeExtensionNames(sql::Connection& db, const ExtensionNames& names);
Status writePhoneBook(sql::Connection& db, const PhoneBook& book);

// Both, from a database file opened for reading only (reports, the command line).
struct Names
{
    ExtensionNames extensions;
    PhoneBook phoneBook;
};
Result<Names> readNames(const QString& databasePath);

// The phone book as CSV: UTF-8, ';' between fields, a header row "Rufnummer;Name", fields
// quoted where they must be.
QByteArray phoneBookCsv(const PhoneBook& book);
// Reads such a file (a leading byte-order mark, CR LF and quoted fields are fine). All or
// nothing: a bad line is an error that names it.
Result<PhoneBook> parsePhoneBookCsv(const QByteArray& text);

// The dialled number with its last digits replaced by "x"; digits 0 leaves it as it is.
QString shortenNumber(const QString& number, int digits);
constexpr int kMaxShortenDigits = kMaxNumberLength;
// What a printout notes when its numbers are shortened by digits (more than 0).
QString shortenedNote(int digits);

} // namespace orvan::store
