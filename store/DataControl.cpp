#include "store/DataControl.h"

#include "store/Convert.h"

#include <QDate>

#include <sqlite3.h>

namespace orvan::store {

using engine::FieldType;

QString FieldValue::toText() const
{
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return QString::number(number);
    case Kind::Currency:
        return convert::formatAmount(number);
    case Kind::Date:
        return convert::formatShortDate(QDate::fromJulianDay(number));
    case Kind::Text:
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return {};
}

int Recordset::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

Status Recordset::step()
{
    switch (m_select.step()) {
    case sql::Statement::Step::Row:
        m_eof = false;
        ++m_row;
        return {};
    case sql::Statement::Step::Done:
        m_eof = true;
        return {};
    case sql::Statement::Step::Error:
        break;
    }
    m_eof = true;
    return Error{
        QStringLiteral("Fehler beim Lesen von Zeile %1: %2").arg(m_row + 1).arg(m_select.error())};
}

Status Recordset::MoveFirst()
{
    m_select.reset();
    if (m_range) {
        m_select.bindInt(1, m_range->first);
        m_select.bindInt(2, m_range->last);
    }
    m_row = m_range ? m_range->rowNumberBase : 0;
    m_positioned = true;
    m_adding = false;
    return step();
}

Status Recordset::MoveNext()
{
    if (!m_positioned || m_eof)
        return Error{QStringLiteral("Kein aktueller Datensatz.")};
    return step();
}

void Recordset::finish()
{
    // Releases the read lock that an unfinished scan would keep on the file.
    m_select.reset();
    m_eof = true;
    m_positioned = false;
}

Status Recordset::AddNew()
{
    m_adding = true;
    return {};
}

Result<FieldValue> Recordset::value(int index) const
{
    if (!m_positioned || m_eof || index < 0 || index >= fieldCount())
        return Error{QStringLiteral("Kein aktueller Datensatz.")};
    const engine::FieldDef& f = m_fields[size_t(index)];
    const int type = m_select.columnType(index);
    FieldValue v;
    if (type == SQLITE_NULL)
        return v;
    const auto wrongType = [&](const char* expected) {
        return Error{
            QStringLiteral("Zeile %1, Spalte %2: der Wert \"%3\" ist %4.")
                .arg(m_row)
                .arg(f.Name, m_select.columnText(index).left(40), QString::fromLatin1(expected))};
    };
    switch (f.Type) {
    case FieldType::Integer16:
        if (type != SQLITE_INTEGER)
            return wrongType("keine ganze Zahl");
        v.number = m_select.columnInt(index);
        if (v.number < -32768 || v.number > 32767)
            return wrongType("keine 16-Bit-Zahl");
        v.kind = FieldValue::Kind::Integer;
        return v;
    case FieldType::Currency:
        if (type != SQLITE_INTEGER)
            return wrongType("kein Betrag in Zehntausendsteln");
        v.number = m_select.columnInt(index);
        v.kind = FieldValue::Kind::Currency;
        return v;
    case FieldType::DateTime: {
        QDate date;
        if (type != SQLITE_TEXT || !convert::parseIsoDate(m_select.columnUtf8(index), date))
            return wrongType("kein Datum");
        v.number = date.toJulianDay();
        v.kind = FieldValue::Kind::Date;
        return v;
    }
    case FieldType::Text:
        if (type == SQLITE_BLOB)
            return wrongType("kein Text");
        v.text = m_select.columnUtf8(index);
        v.kind = FieldValue::Kind::Text;
        return v;
    }
    return v;
}

BoundField::BoundField(DataControl& source, QString dataField, QString designText)
    : m_source(source), m_dataField(std::move(dataField)), m_editText(std::move(designText))
{
    source.bind(this);
}

Result<FieldValue> BoundField::value() const
{
    auto rs = m_source.recordset();
    if (!rs)
        return Error{rs.error()};
    Recordset* set = *rs;
    if (m_boundTo != set) {
        m_column = set->fieldIndex(m_dataField);
        m_boundTo = set;
    }
    if (m_column < 0)
        return Error{QStringLiteral("Die Tabelle hat keine Spalte \"%1\".").arg(m_dataField)};
    return set->value(m_column);
}

QString BoundField::Text() const
{
    auto v = value();
    return v ? v->toText() : m_editText;
}

Status DataControl::Refresh()
{
    close();
    auto connection = sql::Connection::open(DatabaseName, ReadOnly ? sql::OpenMode::ReadOnly
                                                                   : sql::OpenMode::ReadWrite);
    if (!connection)
        return Error{connection.error()};
    auto fields = engine::tableFields(*connection, RecordSource);
    if (!fields)
        return Error{QStringLiteral("Die Datei \"%1\" ist keine lesbare Datenbank (%2).")
                         .arg(DatabaseName, fields.error())};
    if (fields->empty())
        return Error{QStringLiteral("Die Datei \"%1\" enthält keine Tabelle \"%2\".")
                         .arg(DatabaseName, RecordSource)};
    QString columns;
    for (const auto& f : *fields)
        columns +=
            (columns.isEmpty() ? QString() : QStringLiteral(", ")) + engine::quoteName(f.Name);
    auto select = sql::Statement::prepare(
        *connection, (QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") +
                      engine::quoteName(RecordSource) +
                      (Range ? QStringLiteral(" WHERE rowid BETWEEN ?1 AND ?2") : QString()))
                         .toUtf8()
                         .toStdString());
    if (!select)
        return Error{select.error()};

    m_connection = std::move(connection).value();
    auto rs = std::make_unique<Recordset>();
    rs->m_select = std::move(select).value();
    rs->m_fields = std::move(fields).value();
    rs->m_table = RecordSource;
    rs->m_range = Range;
    m_recordset = std::move(rs);
    return {};
}

Result<std::optional<std::pair<qint64, qint64>>> DataControl::gaplessRowids()
{
    if (!m_recordset)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    const QString table = engine::quoteName(m_recordset->m_table);
    // Each of these reads one end of the table's b-tree; count(*) walks its pages once.
    const auto one = [&](const QString& sqlText) -> Result<std::optional<qint64>> {
        auto query = sql::Statement::prepare(m_connection, sqlText.toUtf8().toStdString());
        if (!query)
            return Error{query.error()};
        switch (query->step()) {
        case sql::Statement::Step::Row:
            return std::optional<qint64>(query->columnInt(0));
        case sql::Statement::Step::Done:
            return std::optional<qint64>();
        case sql::Statement::Step::Error:
            break;
        }
        return Error{query->error()};
    };
    auto first = one(QStringLiteral("SELECT rowid FROM ") + table +
                     QStringLiteral(" ORDER BY rowid LIMIT 1"));
    auto last = one(QStringLiteral("SELECT rowid FROM ") + table +
                    QStringLiteral(" ORDER BY rowid DESC LIMIT 1"));
    auto count = one(QStringLiteral("SELECT count(*) FROM ") + table);
    if (!first || !last || !count)
        return Error{!first ? first.error() : !last ? last.error() : count.error()};
    if (!*first || !*last || !*count || **last - **first + 1 != **count)
        return std::optional<std::pair<qint64, qint64>>();
    return std::optional<std::pair<qint64, qint64>>(std::pair(**first, **last));
}

void DataControl::close()
{
    m_transaction.reset();
    m_insert = sql::Statement();
    m_recordset.reset();
    m_connection.close();
}

Result<Recordset*> DataControl::recordset()
{
    if (!m_recordset)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    return m_recordset.get();
}

namespace {

// Converts text to the field's type and binds it to insert, or only checks it when insert is null.
Status bindConverted(sql::Statement* insert, int parameter, const engine::FieldDef& field,
                     const QString& text)
{
    const auto failed = [&](const QString& reason) {
        return Error{QStringLiteral("Feld %1: %2").arg(field.Name, reason)};
    };
    // An empty text stores no value: no column is required.
    if (field.Type != FieldType::Text ? text.trimmed().isEmpty() : text.isEmpty()) {
        if (insert)
            insert->bindNull(parameter);
        return {};
    }
    switch (field.Type) {
    case FieldType::Integer16: {
        auto v = convert::parseInt16(text);
        if (!v)
            return failed(v.error());
        if (insert)
            insert->bindInt(parameter, *v);
        return {};
    }
    case FieldType::Currency: {
        auto v = convert::parseAmount(text);
        if (!v)
            return failed(v.error());
        if (insert)
            insert->bindInt(parameter, *v);
        return {};
    }
    case FieldType::DateTime: {
        auto v = convert::parseGermanDate(text, convert::YearRule::Required);
        if (!v)
            return failed(v.error());
        if (insert)
            insert->bindText(parameter, convert::isoDate(*v));
        return {};
    }
    case FieldType::Text:
        if (field.Size > 0 && text.size() > field.Size)
            return failed(
                QStringLiteral("\"%1\" ist länger als %2 Zeichen.").arg(text).arg(field.Size));
        if (insert)
            insert->bindText(parameter, text);
        return {};
    }
    return {};
}

} // namespace

Status DataControl::StoreRecord()
{
    auto rs = recordset();
    if (!rs)
        return Error{rs.error()};
    Recordset& set = **rs;
    if (!set.m_adding)
        return Error{QStringLiteral("Es wurde kein neuer Datensatz begonnen.")};
    if (ReadOnly)
        return Error{QStringLiteral("Die Datenbank ist nur zum Lesen geöffnet.")};

    std::vector<std::pair<int, const BoundField*>> columns;
    for (const BoundField* field : m_bound) {
        const int index = set.fieldIndex(field->DataField());
        if (index < 0)
            return Error{
                QStringLiteral("Die Tabelle hat keine Spalte \"%1\".").arg(field->DataField())};
        columns.emplace_back(index, field);
    }
    if (!m_insert.isValid()) {
        QString names;
        QString params;
        for (size_t i = 0; i < columns.size(); ++i) {
            names += (i ? QStringLiteral(", ") : QString()) +
                     engine::quoteName(set.field(columns[i].first).Name);
            params += (i ? QStringLiteral(", ?") : QStringLiteral("?")) + QString::number(i + 1);
        }
        auto insert = sql::Statement::prepare(
            m_connection,
            (QStringLiteral("INSERT INTO ") + engine::quoteName(set.m_table) +
             QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + params + u')')
                .toUtf8()
                .toStdString());
        if (!insert)
            return Error{insert.error()};
        m_insert = std::move(insert).value();
    }
    m_insert.reset();
    for (size_t i = 0; i < columns.size(); ++i)
        if (Status s = bindConverted(&m_insert, int(i) + 1, set.field(columns[i].first),
                                     columns[i].second->editText());
            !s)
            return s;
    if (m_insert.step() != sql::Statement::Step::Done) {
        const QString reason = m_insert.error();
        m_insert.reset();
        return Error{
            QStringLiteral("Der Datensatz kann nicht gespeichert werden (%1).").arg(reason)};
    }
    m_insert.reset();
    set.m_adding = false;
    return {};
}

Status DataControl::CheckRecord()
{
    auto rs = recordset();
    if (!rs)
        return Error{rs.error()};
    for (const BoundField* field : m_bound) {
        const int index = (*rs)->fieldIndex(field->DataField());
        if (index < 0)
            return Error{
                QStringLiteral("Die Tabelle hat keine Spalte \"%1\".").arg(field->DataField())};
        if (Status s = bindConverted(nullptr, 0, (*rs)->field(index), field->editText()); !s)
            return s;
    }
    return {};
}

Status DataControl::BeginTrans()
{
    if (!m_connection.isOpen())
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    if (m_transaction)
        return Error{QStringLiteral("Es läuft schon eine Transaktion.")};
    auto t = sql::Transaction::begin(m_connection);
    if (!t)
        return Error{
            QStringLiteral("Die Datenbank kann nicht beschrieben werden (%1).").arg(t.error())};
    m_transaction.emplace(std::move(t).value());
    return {};
}

Status DataControl::CommitTrans()
{
    if (!m_transaction)
        return Error{QStringLiteral("Es läuft keine Transaktion.")};
    Status s = m_transaction->commit();
    m_transaction.reset(); // rolls back if the commit failed
    if (!s)
        return Error{
            QStringLiteral("Die Daten können nicht gespeichert werden (%1).").arg(s.error())};
    return {};
}

void DataControl::Rollback()
{
    m_transaction.reset();
}

} // namespace orvan::store
