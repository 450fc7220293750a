#pragma once

#include "common/Result.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>

// Reading the CSV files the program writes for spreadsheets (the phone book, the tariffs): ';'
// between fields, quoted fields, CR LF or LF.
namespace orvan::store {

// One record of a CSV file: its first line and its first N fields; more fields are counted.
template <std::size_t N> struct CsvRecord
{
    int line = 1;
    int fields = 0;
    std::array<QString, N> cells;
};

// Splits CSV text into records and hands each to take(record); quoted fields may hold ';',
// quotes and line breaks; blank lines are no records. The error is that of a quote that is not
// closed.
template <std::size_t N, typename Take> Status forEachCsvRecord(const QString& text, Take take)
{
    CsvRecord<N> record;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    int line = 1;
    const auto endField = [&] {
        if (std::size_t(record.fields) < N)
            record.cells[std::size_t(record.fields)] = std::move(field);
        ++record.fields;
        field = QString();
    };
    const auto endRecord = [&] {
        const bool blank = record.fields == 0 && field.trimmed().isEmpty() && !wasQuoted;
        endField();
        if (!blank)
            take(record);
        record = CsvRecord<N>{};
        wasQuoted = false;
    };
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    // Appends the run of characters from i on up to one of the stops, and goes to its end.
    const auto run = [&](qsizetype& i, auto stop) {
        qsizetype end = i + 1;
        while (end < size && !stop(data[end]))
            ++end;
        field += QStringView(data + i, end - i);
        i = end - 1;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = data[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < size && data[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                const qsizetype from = i;
                run(i, [](QChar d) { return d == u'"'; });
                line += int(QStringView(data + from, i + 1 - from).count(u'\n'));
            }
        } else if (c == u'"' && field.trimmed().isEmpty()) {
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == u';') {
            endField();
        } else if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n') {
            continue;
        } else if (c == u'\n') {
            endRecord();
            record.line = ++line;
        } else {
            run(i, [](QChar d) { return d == u';' || d == u'\n' || d == u'\r' || d == u'"'; });
        }
    }
    if (quoted)
        return Error{QStringLiteral("Zeile %1: Ein Anführungszeichen wird nicht geschlossen.")
                         .arg(record.line)};
    if (!field.isEmpty() || record.fields > 0 || wasQuoted)
        endRecord();
    return {};
}

} // namespace orvan::store
