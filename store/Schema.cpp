#include "store/Schema.h"

#include "store/CallTable.h"
#include "store/Engine.h"

namespace orvan::store::schema {

namespace {

Column callColumn(const engine::FieldDef& field)
{
    switch (field.Type) {
    case engine::FieldType::Integer16:
        return {field.Name, ColumnType::SmallInt};
    case engine::FieldType::Currency:
        return {field.Name, ColumnType::Currency};
    case engine::FieldType::DateTime:
        return {field.Name, ColumnType::Date};
    case engine::FieldType::Text:
        break;
    }
    return {field.Name, ColumnType::VarChar, false, field.Size > 0 ? field.Size : 255};
}

Table makeTable(QString name, std::vector<Column> columns, QStringList primaryKey)
{
    Table table;
    table.name = std::move(name);
    table.columns = std::move(columns);
    table.primaryKey = std::move(primaryKey);
    return table;
}

std::vector<Table> makeTables()
{
    Table calls = makeTable(kCallTable, {}, {});
    calls.made = Made::WithDatabase;
    calls.callTable = true;
    for (const engine::FieldDef& field : callFields())
        calls.columns.push_back(callColumn(field));

    // Which journal lines are stored: runs of lines by the journal's content and the byte
    // offsets of their first and last line. On the server two take-overs of one journal may run
    // at the same time on two PCs: no two runs of a journal may share a line, so the second
    // one's commit fails instead of storing the calls again.
    Table journal = makeTable(QStringLiteral("Journalbereiche"),
                              {{QStringLiteral("Kennung"), ColumnType::Text, true},
                               {QStringLiteral("Von"), ColumnType::Integer, true},
                               {QStringLiteral("Bis"), ColumnType::Integer, true}},
                              {QStringLiteral("Kennung"), QStringLiteral("Von")});
    journal.keyOrdered = true;
    journal.serverConstraints = {
        QStringLiteral("CHECK (\"Von\" <= \"Bis\")"),
        QStringLiteral("EXCLUDE USING gist (\"Kennung\" WITH =, int8range(\"Von\", \"Bis\", "
                       "'[]') WITH &&)")};

    Table extensions = makeTable(QStringLiteral("Nebenstellennamen"),
                                 {{QStringLiteral("Nst"), ColumnType::Integer},
                                  {QStringLiteral("Name"), ColumnType::Text, true}},
                                 {QStringLiteral("Nst")});
    Table phoneBook = makeTable(QStringLiteral("Telefonbuch"),
                                {{QStringLiteral("Rufnummer"), ColumnType::Text},
                                 {QStringLiteral("Name"), ColumnType::Text, true}},
                                {QStringLiteral("Rufnummer")});
    phoneBook.keyOrdered = true;

    // Which records of a read file's source are stored, by digest of their key, counted.
    Table recordKeys =
        makeTable(QStringLiteral("Satzkennungen"),
                  {{QStringLiteral("Quelle"), ColumnType::Text, true},
                   {QStringLiteral("Inhalt1"), ColumnType::BigInt, true},
                   {QStringLiteral("Inhalt2"), ColumnType::BigInt, true},
                   {QStringLiteral("Anzahl"), ColumnType::BigInt, true}},
                  {QStringLiteral("Quelle"), QStringLiteral("Inhalt1"), QStringLiteral("Inhalt2")});
    recordKeys.serverConstraints = {QStringLiteral("CHECK (\"Anzahl\" > 0)")};

    // The exchange's name for each of the eight extensions, which the take-over maps through.
    Table extensionIds = makeTable(QStringLiteral("Nebenstellenkennungen"),
                                   {{QStringLiteral("Nst"), ColumnType::Integer},
                                    {QStringLiteral("Kennung"), ColumnType::Text, true}},
                                   {QStringLiteral("Nst")});
    extensionIds.serverConstraints = {QStringLiteral("UNIQUE (\"Kennung\")")};

    // What the imports of old databases stored: one row an import (its number drawn at random),
    // and one row for each distinct call an import stored, by digest of its seven texts, with
    // how many such calls it stored. Made by the first import.
    Table imports = makeTable(QStringLiteral("Importe"),
                              {{QStringLiteral("Nr"), ColumnType::Integer},
                               {QStringLiteral("Datei"), ColumnType::Text, true},
                               {QStringLiteral("Kennung"), ColumnType::Text, true},
                               {QStringLiteral("Zeilen"), ColumnType::BigInt, true},
                               {QStringLiteral("Gespeichert"), ColumnType::BigInt, true},
                               {QStringLiteral("Zeitpunkt"), ColumnType::Text, true}},
                              {QStringLiteral("Nr")});
    Table importedCalls =
        makeTable(QStringLiteral("Importzeilen"),
                  {{QStringLiteral("Import"), ColumnType::BigInt, true},
                   {QStringLiteral("Inhalt1"), ColumnType::BigInt, true},
                   {QStringLiteral("Inhalt2"), ColumnType::BigInt, true},
                   {QStringLiteral("Anzahl"), ColumnType::BigInt, true}},
                  {QStringLiteral("Import"), QStringLiteral("Inhalt1"), QStringLiteral("Inhalt2")});
    importedCalls.keyOrdered = true;
    importedCalls.serverConstraints = {QStringLiteral("CHECK (\"Anzahl\" > 0)")};

    // The tariffs for calls the exchange sends without an amount: prices in hundred-millionths
    // of a euro, units in seconds.
    Table tariffs = makeTable(QStringLiteral("Tarife"),
                              {{QStringLiteral("Vorwahl"), ColumnType::Text},
                               {QStringLiteral("Preis"), ColumnType::BigInt, true},
                               {QStringLiteral("Takt"), ColumnType::Integer, true},
                               {QStringLiteral("ErsterTakt"), ColumnType::Integer, true},
                               {QStringLiteral("Grundpreis"), ColumnType::BigInt, true}},
                              {QStringLiteral("Vorwahl")});
    tariffs.keyOrdered = true;
    tariffs.serverConstraints = {
        QStringLiteral("CHECK (\"Preis\" >= 0 AND \"Grundpreis\" >= 0)"),
        QStringLiteral("CHECK (\"Takt\" BETWEEN 1 AND 3600 AND \"ErsterTakt\" BETWEEN 1 AND "
                       "3600)")};
    // Which stored calls got their amount from the tariffs: by digest of the stored call, with
    // its date and extension for the reports, counted.
    Table computed = makeTable(QStringLiteral("Tarifberechnet"),
                               {{QStringLiteral("Inhalt1"), ColumnType::BigInt, true},
                                {QStringLiteral("Inhalt2"), ColumnType::BigInt, true},
                                {QStringLiteral("Datum"), ColumnType::Date},
                                {QStringLiteral("Nst"), ColumnType::Integer, true},
                                {QStringLiteral("Anzahl"), ColumnType::BigInt, true}},
                               {QStringLiteral("Inhalt1"), QStringLiteral("Inhalt2")});
    computed.serverConstraints = {QStringLiteral("CHECK (\"Anzahl\" > 0)")};

    // The change log: entries are only ever added, each hashed over the one before it.
    Table changeLog = makeTable(QStringLiteral("Protokoll"),
                                {{QStringLiteral("Nr"), ColumnType::Integer},
                                 {QStringLiteral("Zeitpunkt"), ColumnType::Text, true},
                                 {QStringLiteral("Benutzer"), ColumnType::Text, true},
                                 {QStringLiteral("Programm"), ColumnType::Text, true},
                                 {QStringLiteral("Vorgang"), ColumnType::Text, true},
                                 {QStringLiteral("Angaben"), ColumnType::Text, true},
                                 {QStringLiteral("Verbindungen"), ColumnType::BigInt, true},
                                 {QStringLiteral("Dauer"), ColumnType::BigInt, true},
                                 {QStringLiteral("Einheiten"), ColumnType::BigInt, true},
                                 {QStringLiteral("Betrag"), ColumnType::Currency, true},
                                 {QStringLiteral("Hashwert"), ColumnType::Text, true}},
                                {QStringLiteral("Nr")});

    // How far a collector has taken over its journal of one day, written with the calls: the
    // bytes before Bis are read; reading again starts at Ab, where the first call still running
    // at Bis began.
    Table collected = makeTable(QStringLiteral("Sammelstand"),
                                {{QStringLiteral("Quelle"), ColumnType::Text, true},
                                 {QStringLiteral("Journal"), ColumnType::Text, true},
                                 {QStringLiteral("Ab"), ColumnType::BigInt, true},
                                 {QStringLiteral("Bis"), ColumnType::BigInt, true}},
                                {QStringLiteral("Quelle"), QStringLiteral("Journal")});
    collected.serverConstraints = {QStringLiteral("CHECK (\"Ab\" <= \"Bis\")")};

    // Calls marked private, by the digest of their values (store/Privacy.h) and counted, with
    // their date so that only the calls of a marked day need a digest when the calls are read.
    Table privateMarks = makeTable(QStringLiteral("Privatmarken"),
                                   {{QStringLiteral("Datum"), ColumnType::Text, true},
                                    {QStringLiteral("Inhalt1"), ColumnType::BigInt, true},
                                    {QStringLiteral("Inhalt2"), ColumnType::BigInt, true},
                                    {QStringLiteral("Anzahl"), ColumnType::BigInt, true}},
                                   {QStringLiteral("Inhalt1"), QStringLiteral("Inhalt2")});
    privateMarks.keyOrdered = true;
    privateMarks.serverConstraints = {QStringLiteral("CHECK (\"Anzahl\" > 0)")};
    // The phone book's entries marked private.
    Table privateNumbers =
        makeTable(QStringLiteral("Privatnummern"),
                  {{QStringLiteral("Rufnummer"), ColumnType::Text}}, {QStringLiteral("Rufnummer")});
    privateNumbers.keyOrdered = true;
    // Numbers and prefixes whose calls are stored shortened.
    Table protectedNumbers =
        makeTable(QStringLiteral("Geschützte_Rufnummern"),
                  {{QStringLiteral("Rufnummer"), ColumnType::Text}}, {QStringLiteral("Rufnummer")});
    protectedNumbers.keyOrdered = true;
    // The totals per month and extension of calls deleted after the retention period.
    Table monthlyTotals = makeTable(QStringLiteral("Monatssummen"),
                                    {{QStringLiteral("Monat"), ColumnType::Date, true},
                                     {QStringLiteral("Nst"), ColumnType::Integer, true},
                                     {QStringLiteral("Verbindungen"), ColumnType::BigInt, true},
                                     {QStringLiteral("Dauer"), ColumnType::BigInt, true},
                                     {QStringLiteral("Einheiten"), ColumnType::BigInt, true},
                                     {QStringLiteral("Betrag"), ColumnType::Currency, true}},
                                    {QStringLiteral("Monat"), QStringLiteral("Nst")});
    monthlyTotals.keyOrdered = true;
    // Settings that concern the data, so that every PC follows them.
    Table settings = makeTable(QStringLiteral("Einstellungen"),
                               {{QStringLiteral("Name"), ColumnType::Text},
                                {QStringLiteral("Wert"), ColumnType::Text, true}},
                               {QStringLiteral("Name")});

    return {calls,        journal,        extensions,       phoneBook,     recordKeys, extensionIds,
            imports,      importedCalls,  tariffs,          computed,      changeLog,  collected,
            privateMarks, privateNumbers, protectedNumbers, monthlyTotals, settings};
}

QString sqliteType(ColumnType type, int size)
{
    switch (type) {
    case ColumnType::Text:
        return QStringLiteral("TEXT");
    case ColumnType::Integer:
        return QStringLiteral("INTEGER");
    case ColumnType::BigInt:
        return QStringLiteral("BIGINT");
    case ColumnType::SmallInt:
        return QStringLiteral("SMALLINT");
    case ColumnType::Date:
        return QStringLiteral("DATETIME");
    case ColumnType::Currency:
        return QStringLiteral("CURRENCY");
    case ColumnType::VarChar:
        return QStringLiteral("VARCHAR(%1)").arg(size);
    }
    return QStringLiteral("TEXT");
}

QString quoted(const QString& name)
{
    return engine::quoteName(name);
}

} // namespace

const std::vector<Table>& tables()
{
    static const std::vector<Table> all = makeTables();
    return all;
}

const Table* table(const QString& name)
{
    for (const Table& t : tables())
        if (t.name == name)
            return &t;
    return nullptr;
}

QString sqliteCreate(const Table& table)
{
    if (table.callTable) {
        // As the engine's table definition writes it: every name quoted.
        QString text = QStringLiteral("CREATE TABLE ") + quoted(table.name) + QStringLiteral(" (");
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const Column& c = table.columns[i];
            text += (i ? QStringLiteral(", ") : QString()) + quoted(c.name) + u' ' +
                    sqliteType(c.type, c.size);
        }
        return text + u')';
    }
    QString text =
        QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoted(table.name) + QStringLiteral(" (");
    const bool inlineKey = table.primaryKey.size() == 1;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const Column& c = table.columns[i];
        text += (i ? QStringLiteral(", ") : QString()) + c.name + u' ' + sqliteType(c.type, c.size);
        if (c.notNull)
            text += QStringLiteral(" NOT NULL");
        if (inlineKey && table.primaryKey.front() == c.name)
            text += QStringLiteral(" PRIMARY KEY");
    }
    if (table.primaryKey.size() > 1)
        text +=
            QStringLiteral(", PRIMARY KEY (") + table.primaryKey.join(QStringLiteral(", ")) + u')';
    text += u')';
    if (table.keyOrdered)
        text += QStringLiteral(" WITHOUT ROWID");
    return text;
}

QString postgresType(const Column& column)
{
    switch (column.type) {
    case ColumnType::Text:
        return QStringLiteral("text");
    case ColumnType::Integer:
    case ColumnType::BigInt:
    case ColumnType::Currency:
        return QStringLiteral("bigint");
    case ColumnType::SmallInt:
        return QStringLiteral("smallint");
    case ColumnType::Date:
        return QStringLiteral("date");
    case ColumnType::VarChar:
        return QStringLiteral("varchar(%1)").arg(column.size);
    }
    return QStringLiteral("text");
}

QString postgresCreate(const Table& table)
{
    QStringList parts;
    for (const Column& c : table.columns)
        parts << quoted(c.name) + u' ' + postgresType(c) +
                     (c.notNull ? QStringLiteral(" NOT NULL") : QString());
    if (table.callTable)
        parts << quoted(kRowNumberColumn) +
                     QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    if (!table.primaryKey.isEmpty()) {
        QStringList key;
        for (const QString& name : table.primaryKey)
            key << quoted(name);
        parts << QStringLiteral("PRIMARY KEY (") + key.join(QStringLiteral(", ")) + u')';
    }
    parts << table.serverConstraints;
    return QStringLiteral("CREATE TABLE ") + quoted(table.name) + QStringLiteral(" (") +
           parts.join(QStringLiteral(", ")) + u')';
}

QString extensionViewName(int extension)
{
    return QStringLiteral("NSt%1").arg(extension);
}

QString postgresExtensionViewSql(int extension)
{
    // The saved query's text with its names quoted, as the server folds unquoted ones to lower
    // case; without the row number, so that the view has the seven columns.
    QStringList columns;
    for (const engine::FieldDef& field : callFields())
        columns << quoted(field.Name);
    return QStringLiteral("SELECT %1 FROM %2 WHERE (%2.\"Nst\" = %3)")
        .arg(columns.join(QStringLiteral(", ")), quoted(kCallTable))
        .arg(extension);
}

} // namespace orvan::store::schema
