#include "store/Names.h"

#include "common/Plural.h"
#include "store/Schema.h"
#include "store/postgres/ServerDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>

namespace orvan::store {

namespace {

using Step = sql::Statement::Step;

// A table as the schema makes it in an SQLite file, on the first save.
std::string_view createSql(const QString& name)
{
    static const std::string extensions =
        schema::sqliteCreate(*schema::table(kExtensionNameTable)).toStdString();
    static const std::string phoneBook =
        schema::sqliteCreate(*schema::table(kPhoneBookTable)).toStdString();
    return name == kExtensionNameTable ? extensions : phoneBook;
}

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool isDialChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#';
}

Result<bool> tableExists(const sql::Connection& db, const QString& table)
{
    auto query = sql::Statement::prepare(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!query)
        return Error{query.error()};
    query->bindText(1, table);
    const Step step = query->step();
    if (step == Step::Error)
        return Error{query->error()};
    return step == Step::Row;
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

// Runs fill between making the table and committing; nothing is kept when a step fails.
template <typename Fill>
Status replaceTable(sql::Connection& db, std::string_view create, const char* clear, Fill fill)
{
    // The owner's write bit too: the system lets a privileged user write whatever the bits say.
    const char* file = db.isOpen() ? sqlite3_db_filename(db.handle(), "main") : nullptr;
    if (db.isReadOnly() ||
        (file && *file && !(QFile::permissions(QString::fromUtf8(file)) & QFile::WriteOwner)))
        return Error{QStringLiteral("Die Datenbank ist schreibgeschützt.")};
    auto transaction = sql::Transaction::begin(db);
    if (!transaction)
        return Error{transaction.error()};
    if (Status s = db.exec(create.data()); !s)
        return s;
    if (Status s = db.exec(clear); !s)
        return s;
    if (Status s = fill(); !s)
        return s;
    return transaction->commit();
}

// One CSV field: quoted when it holds the separator, a quote or a line break.
QByteArray csvField(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(';') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r'))
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

// Splits CSV text into records of fields; quoted fields may hold ';', quotes and line breaks.
Result<std::vector<std::pair<int, QStringList>>> csvRecords(const QString& text)
{
    std::vector<std::pair<int, QStringList>> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    int line = 1;
    int recordLine = 1;
    const auto endRecord = [&] {
        fields << field;
        const bool blank = fields.size() == 1 && fields.front().trimmed().isEmpty() && !wasQuoted;
        if (!blank)
            records.emplace_back(recordLine, fields);
        fields.clear();
        field.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
        } else if (c == u'"' && field.trimmed().isEmpty()) {
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == u';') {
            fields << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;
        } else if (c == u'\n') {
            endRecord();
            recordLine = ++line;
        } else {
            field += c;
        }
    }
    if (quoted)
        return Error{QStringLiteral("Zeile %1: Ein Anführungszeichen wird nicht geschlossen.")
                         .arg(recordLine)};
    if (!field.isEmpty() || !fields.isEmpty() || wasQuoted)
        endRecord();
    return records;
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

QString ExtensionNames::label(int extension) const
{
    const QString n = name(extension);
    return n.isEmpty() ? QString::number(extension) : QString::number(extension) + u' ' + n;
}

Result<QString> PhoneBook::cleanNumber(const QString& number)
{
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
    if (name.size() > kMaxNameLength)
        return Error{QStringLiteral("Der Name \"%1\" ist länger als %2 Zeichen.")
                         .arg(name)
                         .arg(kMaxNameLength)};
    if (hasControlCharacter(name))
        return Error{QStringLiteral("Der Name \"%1\" enthält Steuerzeichen.").arg(name)};
    return {};
}

Status PhoneBook::set(const QString& number, const QString& name)
{
    auto clean = cleanNumber(number);
    if (!clean)
        return Error{clean.error()};
    if (Status s = checkName(name); !s)
        return s;
    const auto at =
        std::lower_bound(m_entries.begin(), m_entries.end(), *clean,
                         [](const PhoneBookEntry& e, const QString& n) { return e.number < n; });
    if (at != m_entries.end() && at->number == *clean)
        at->name = name.trimmed();
    else
        m_entries.insert(at, PhoneBookEntry{*clean, name.trimmed()});
    return {};
}

bool PhoneBook::contains(const QString& number) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const PhoneBookEntry& e) { return e.number == number; });
}

bool PhoneBook::remove(const QString& number)
{
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const PhoneBookEntry& e) { return e.number == number; });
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

Result<ExtensionNames> readExtensionNames(const sql::Connection& db)
{
    ExtensionNames names;
    auto exists = tableExists(db, kExtensionNameTable);
    if (!exists)
        return Error{exists.error()};
    if (!*exists)
        return names;
    auto query = sql::Statement::prepare(db, "SELECT Nst, Name FROM \"Nebenstellennamen\"");
    if (!query)
        return unreadable(kExtensionNameTable, query.error());
    Step step;
    while ((step = query->step()) == Step::Row) {
        const std::int64_t nst = query->columnInt(0);
        const QString name = query->columnText(1).trimmed();
        if (nst < 1 || nst > kExtensionCount || query->columnType(0) != SQLITE_INTEGER)
            return unreadable(
                kExtensionNameTable,
                QStringLiteral("Nebenstelle \"%1\" gibt es nicht.").arg(query->columnText(0)));
        names.setName(int(nst), name);
    }
    if (step == Step::Error)
        return unreadable(kExtensionNameTable, query->error());
    return names;
}

Result<PhoneBook> readPhoneBook(const sql::Connection& db)
{
    PhoneBook book;
    auto exists = tableExists(db, kPhoneBookTable);
    if (!exists)
        return Error{exists.error()};
    if (!*exists)
        return book;
    auto query = sql::Statement::prepare(db, "SELECT Rufnummer, Name FROM \"Telefonbuch\"");
    if (!query)
        return unreadable(kPhoneBookTable, query.error());
    Step step;
    while ((step = query->step()) == Step::Row)
        if (Status s = book.set(query->columnText(0), query->columnText(1)); !s)
            return unreadable(kPhoneBookTable, s.error());
    if (step == Step::Error)
        return unreadable(kPhoneBookTable, query->error());
    return book;
}

Status writeExtensionNames(sql::Connection& db, const ExtensionNames& names)
{
    for (int n = 1; n <= kExtensionCount; ++n)
        if (!names.name(n).isEmpty())
            if (Status s = PhoneBook::checkName(names.name(n)); !s)
                return unsaved(QStringLiteral("Die Namen der Nebenstellen"), s.error());
    const std::string_view createExtensionTable = createSql(kExtensionNameTable);
    const Status written = replaceTable(
        db, createExtensionTable, "DELETE FROM \"Nebenstellennamen\"", [&]() -> Status {
            auto insert = sql::Statement::prepare(
                db, "INSERT INTO \"Nebenstellennamen\" (Nst, Name) VALUES (?1, ?2)");
            if (!insert)
                return Error{insert.error()};
            for (int n = 1; n <= kExtensionCount; ++n) {
                if (names.name(n).isEmpty())
                    continue;
                insert->reset();
                insert->bindInt(1, n);
                insert->bindText(2, names.name(n));
                if (insert->step() != Step::Done)
                    return Error{insert->error()};
            }
            return {};
        });
    if (!written)
        return unsaved(QStringLiteral("Die Namen der Nebenstellen"), written.error());
    return {};
}

Status writePhoneBook(sql::Connection& db, const PhoneBook& book)
{
    const std::string_view createPhoneBookTable = createSql(kPhoneBookTable);
    const Status written =
        replaceTable(db, createPhoneBookTable, "DELETE FROM \"Telefonbuch\"", [&]() -> Status {
            auto insert = sql::Statement::prepare(
                db, "INSERT INTO \"Telefonbuch\" (Rufnummer, Name) VALUES (?1, ?2)");
            if (!insert)
                return Error{insert.error()};
            for (const PhoneBookEntry& entry : book.entries()) {
                insert->reset();
                insert->bindText(1, entry.number);
                insert->bindText(2, entry.name);
                if (insert->step() != Step::Done)
                    return Error{insert->error()};
            }
            return {};
        });
    if (!written)
        return unsaved(QStringLiteral("Die Einträge des Telefonbuchs"), written.error());
    return {};
}

Result<Names> readNames(const QString& databasePath)
{
    if (postgres::isServerLocation(databasePath)) {
        auto server = postgres::ServerDatabase::open(databasePath, true);
        if (!server)
            return Error{server.error()};
        return server->readNames();
    }
    auto db = sql::Connection::open(databasePath, sql::OpenMode::ReadOnly);
    if (!db)
        return Error{db.error()};
    auto extensions = readExtensionNames(*db);
    if (!extensions)
        return Error{extensions.error()};
    auto book = readPhoneBook(*db);
    if (!book)
        return Error{book.error()};
    return Names{std::move(extensions).value(), std::move(book).value()};
}

QByteArray phoneBookCsv(const PhoneBook& book)
{
    QByteArray csv = "Rufnummer;Name\r\n";
    for (const PhoneBookEntry& entry : book.entries())
        csv += csvField(entry.number) + ';' + csvField(entry.name) + "\r\n";
    return csv;
}

Result<PhoneBook> parsePhoneBookCsv(const QByteArray& text)
{
    QByteArray bytes = text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.contains(QChar::ReplacementCharacter))
        return Error{QStringLiteral("Die Datei ist kein UTF-8-Text.")};
    auto records = csvRecords(decoded);
    if (!records)
        return Error{records.error()};
    if (records->empty() || records->front().second.size() != 2 ||
        records->front().second[0].trimmed().compare(u"Rufnummer", Qt::CaseInsensitive) != 0 ||
        records->front().second[1].trimmed().compare(u"Name", Qt::CaseInsensitive) != 0)
        return Error{
            QStringLiteral("Die erste Zeile muss die Spaltenköpfe \"Rufnummer;Name\" enthalten.")};
    PhoneBook book;
    for (size_t i = 1; i < records->size(); ++i) {
        const auto& [line, fields] = (*records)[i];
        if (fields.size() != 2)
            return Error{QStringLiteral("Zeile %1: Erwartet werden zwei Felder, Rufnummer und "
                                        "Name, getrennt durch \";\".")
                             .arg(line)};
        auto clean = PhoneBook::cleanNumber(fields[0].trimmed());
        if (!clean)
            return Error{QStringLiteral("Zeile %1: %2").arg(line).arg(clean.error())};
        if (book.contains(*clean))
            return Error{QStringLiteral(
                             "Zeile %1: Die Rufnummer \"%2\" steht schon in einer früheren Zeile.")
                             .arg(line)
                             .arg(*clean)};
        if (Status s = book.set(*clean, fields[1]); !s)
            return Error{QStringLiteral("Zeile %1: %2").arg(line).arg(s.error())};
    }
    return book;
}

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

QString shortenedNote(int digits)
{
    return common::plural(digits,
                          QStringLiteral("Die Zielnummern sind gekürzt: die letzte Ziffer ist "
                                         "durch x ersetzt."),
                          QStringLiteral("Die Zielnummern sind gekürzt: die letzten %1 Ziffern "
                                         "sind durch x ersetzt.")
                              .arg(digits));
}

} // namespace orvan::store
