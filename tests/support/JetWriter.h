#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

// Writes database files of the old engine's Jet 3 and Jet 4 formats for tests and benchmarks: a
// catalog and plain tables without indexes, as the format notes of libmdb describe them. Nothing
// else on this system writes such files. Rows are written as they are packed, so a table of
// millions of generated rows needs no more memory than a small one.
namespace orvan::test {

struct JetColumnSpec
{
    QString name;
    int type = 0; // engine type code: 2 byte, 3 16-bit, 4 32-bit, 5 currency, 8 date-time, 10 text
    int size = 0; // text: the maximum number of characters
};

// No value, a whole number (currency in ten-thousandths), a date-time in days since 30.12.1899,
// or a text.
using JetCell = std::variant<std::monostate, std::int64_t, double, QString>;

struct JetTableSpec
{
    QString name;
    std::vector<JetColumnSpec> columns;
    std::vector<std::vector<JetCell>> rows;
    // Rows made while the file is written, after rows: generate(i, cells) fills the cells of the
    // i-th of generatedRows, for tables too large to hold.
    std::int64_t generatedRows = 0;
    std::function<void(std::int64_t, std::vector<JetCell>&)> generate = {};
};

struct JetWriteOptions
{
    int version = 3;                 // 3: 2 KiB pages, Windows-1252 texts; 4: 4 KiB pages, UTF-16
    bool compressTexts = true;       // Jet 4: texts in the compressed form, else plain UTF-16
    std::uint32_t encryptionKey = 0; // not 0: the pages are encrypted with it
    QByteArray password;             // the database password in the header
};

struct JetLayout
{
    std::vector<int> tablePages; // each table's definition page, in the order given
    int pageCount = 0;
};

// Writes a new Jet file of options.version with the tables; false when it cannot be written or a
// row is too long for a page. A table whose pages a usage map in its row cannot cover gets a map
// of bitmap pages, placed after the last table.
bool writeJet(const QString& path, const std::vector<JetTableSpec>& tables,
              const JetWriteOptions& options = {}, JetLayout* layout = nullptr);
// The same, always Jet 3.
bool writeJet3(const QString& path, const std::vector<JetTableSpec>& tables,
               const JetWriteOptions& options = {}, JetLayout* layout = nullptr);

// Gesprächsdaten with its seven columns as the engine declares them, and the given rows.
JetTableSpec callTableSpec(std::vector<std::vector<JetCell>> rows);

constexpr int kJetPageSize = 2048; // of Jet 3

} // namespace orvan::test
