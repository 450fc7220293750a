// Any bytes as a phone-book file: reading either fails with one of its errors, or gives a book
// of sorted, distinct, valid entries that the export writes and the import reads back
// unchanged. The same bytes as one text: its CSV cell, with the formula guard taken off again,
// is that text.
#include "store/CsvCell.h"
#include "store/Names.h"

#include <QStringDecoder>

#include <cstdint>

using namespace orvan;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool knownError(const QString& error)
{
    return error.startsWith(QStringLiteral("Zeile ")) ||
           error.startsWith(QStringLiteral("Die erste Zeile muss die Spaltenköpfe"));
}

// The text of a cell as a CSV reader sees it: without the quotes, doubled quotes single.
QString cellText(const std::string& cell)
{
    // A byte-order mark at the start is part of the text here.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(QByteArrayView(cell.data(), qsizetype(cell.size())));
    if (text.startsWith(u'"')) {
        text = text.sliced(1, text.size() - 2);
        text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto book = store::parsePhoneBookCsv(bytes);
    if (!book) {
        require(knownError(book.error()));
    } else {
        const auto& entries = book->entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            require(i == 0 || entries[i - 1].number < entries[i].number);
            require(store::PhoneBook::cleanNumber(entries[i].number).value() == entries[i].number);
            require(store::PhoneBook::checkName(entries[i].name).ok());
            require(entries[i].name == entries[i].name.trimmed());
        }
        require(entries.size() <= size_t(bytes.count('\n')) + 1);
        const QByteArray csv = store::phoneBookCsv(*book);
        auto again = store::parsePhoneBookCsv(csv);
        require(again.ok() && *again == *book);
        require(store::phoneBookCsv(*again) == csv);
    }

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(bytes);
    std::string cell;
    store::appendCsvCell(cell, text.toStdString());
    require(store::withoutFormulaGuard(cellText(cell)) == text);
    return 0;
}
