/*
 * Formats calls as CSV lines in a string buffer and hands it to the device in blocks of about 64
 * KiB. Both public add overloads end in the private one for StoredCall, so the column order stands
 * in one place and must match heading(). A failed write is only remembered; finish() flushes the
 * rest and reports the failure, so it has to be called after the last call.
 */
#include "export/core/CsvWriter.h"

#include "store/Convert.h"
#include "store/CsvCell.h"
#include "store/Names.h"
#include "store/Privacy.h"

#include <QIODevice>

namespace orvan::exporting {

namespace {

constexpr std::size_t kBlock = 1 << 16;

void appendNumber(std::string& out, int value)
{
    char digits[12];
    int n = 0;
    // Negated as unsigned, so that the smallest int has a magnitude too. The digits come out last
    // first: 407 is stored as 7, 0, 4 and then written backwards.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        out += '-';
    while (n > 0)
        out += digits[--n];
}

// Needs a value from 0 to 99; 7 gives 07.
void appendTwo(std::string& out, int value)
{
    out += char('0' + value / 10);
    out += char('0' + value % 10);
}

void appendDate(std::string& out, const QDate& date)
{
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // Two appendTwo calls can show four digits at most: 2024 is split into 20 and 24. Years
    // outside that range go to formatLongDate.
    if (year < 1 || year > 9999) {
        out += store::convert::formatLongDate(date).toStdString();
        return;
    }
    appendTwo(out, day);
    out += '.';
    appendTwo(out, month);
    out += '.';
    appendTwo(out, year / 100);
    appendTwo(out, year % 100);
}

} // namespace

CsvWriter::CsvWriter(QIODevice& device, const Naming& naming) : m_device(device), m_naming(naming)
{
    m_buffer.reserve(kBlock + 512);
}

void CsvWriter::heading()
{
    m_buffer += "Datum;Uhrzeit;Dauer;Nst;Rufnummer;Einheiten;Betrag";
    if (m_naming.hasNames())
        m_buffer += ";Nebenstelle;Name";
    endLine();
}

void CsvWriter::add(const store::CallStore& calls, const store::CallStore::Row& row)
{
    add(calls.call(row));
}

void CsvWriter::add(const store::CallRecord& call)
{
    // Named copies, so that the texts live until the call below has written them.
    const std::string uhrzeit = call.uhrzeit.toStdString();
    const std::string dauer = call.dauer.toStdString();
    const std::string rufnummer = call.rufnummer.toStdString();
    add(store::StoredCall{call.datum, uhrzeit, dauer, call.nst, rufnummer, call.einheiten,
                          call.betrag, call.isPrivate});
}

void CsvWriter::add(const store::StoredCall& call)
{
    // A missing value leaves its cell empty, but the semicolon is written all the same, so that
    // later columns keep their places.
    if (call.datum && call.datum->isValid())
        appendDate(m_buffer, *call.datum);
    m_buffer += ';';
    store::appendCsvCell(m_buffer, call.uhrzeit);
    m_buffer += ';';
    store::appendCsvCell(m_buffer, call.dauer);
    m_buffer += ';';
    if (call.nst)
        appendNumber(m_buffer, *call.nst);
    m_buffer += ';';
    number(call.rufnummer, call.isPrivate);
    m_buffer += ';';
    if (call.einheiten)
        appendNumber(m_buffer, *call.einheiten);
    m_buffer += ';';
    if (call.betrag)
        store::convert::appendAmount(m_buffer, *call.betrag);
    if (m_naming.hasNames())
        names(call.nst, QString::fromUtf8(call.rufnummer.data(), qsizetype(call.rufnummer.size())),
              call.isPrivate);
    endLine();
}

void CsvWriter::number(std::string_view text, bool isPrivate)
{
    // With nothing to shorten the text goes out as it is, without the way through QString. A
    // private call takes the other branch even with shortenDigits 0.
    if (m_naming.shortenDigits == 0 && !isPrivate) {
        store::appendCsvCell(m_buffer, text);
        return;
    }
    const QString shortened = store::shownNumber(
        QString::fromUtf8(text.data(), qsizetype(text.size())), m_naming.shortenDigits, isPrivate);
    store::appendCsvCell(m_buffer, shortened.toStdString());
}

// The phone book's name only where it tells no more than the digits shown.
void CsvWriter::names(const std::optional<std::int16_t>& nst, const QString& number, bool isPrivate)
{
    m_buffer += ';';
    store::appendCsvCell(m_buffer,
                         (nst ? m_naming.extensions.name(*nst) : QString()).toStdString());
    m_buffer += ';';
    store::appendCsvCell(
        m_buffer,
        m_naming.phoneBook.shownName(number, m_naming.shortenDigits, isPrivate).toStdString());
}

void CsvWriter::endLine()
{
    m_buffer += "\r\n";
    // Checked only at line ends, so the buffer may pass kBlock by part of a line. It is cleared
    // after a failure too, so memory stays bounded.
    if (m_buffer.size() >= kBlock) {
        if (!m_failed &&
            m_device.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
            m_failed = true;
        m_buffer.clear();
    }
}

Status CsvWriter::finish()
{
    if (!m_failed && !m_buffer.empty() &&
        m_device.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
        m_failed = true;
    m_buffer.clear();
    if (m_failed)
        return Error{
            QStringLiteral("Die CSV-Ausgabe konnte nicht vollständig geschrieben werden: %1")
                .arg(m_device.errorString())};
    return {};
}

} // namespace orvan::exporting
