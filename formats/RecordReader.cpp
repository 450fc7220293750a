/*
 * Turns the bytes of a file into call records by the rules of a Definition and collects what did
 * not fit. readRecords hands call monitor events to a CallEventReader and other data to a Reader,
 * whose run() settles the encoding, cuts the bytes into lines or fixed pieces and takes them
 * through decoding and splitting to finish(). There the conditions sort out calls that are not
 * charged, applyForm turns source texts into the call's texts, and the record gets its key. A line
 * that does not fit is kept with its reason and reading goes on; an unfit header, or input in
 * which nothing fits, ends it with an error. cutFixedRecord applies the same forms to one fixed
 * record, without conditions or reports.
 */
#include "formats/RecordReader.h"

#include "common/Plural.h"
#include "formats/CallEvents.h"
#include "formats/Orvan308.h"

#include "common/TextEncoding.h"

#include <QCryptographicHash>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace orvan::formats {

QString decodeWindows1252(QByteArrayView bytes)
{
    return common::decodeWindows1252(bytes);
}

namespace {

using store::CallColumn;

// One record's bytes in the file, without its line end.
struct Piece
{
    int line = 0;
    // Relative to the bytes given to linesOf; run() adds the byte order mark's length, so that the
    // offset counts from the start of the input.
    qint64 offset = 0;
    qint64 length = 0;
};

// ASCII digits only: QChar::isDigit would also take the digits of other scripts, and
// clockOfSeconds and the shapes work with '0' to '9'.
bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Whether text has the shape of pattern: '9' a digit, any other character itself.
bool shaped(QStringView text, QStringView pattern)
{
    // Equal lengths make this a match of the whole text. Ranges are not looked at: "99:99" takes
    // 07:45 and 27:80 alike.
    if (text.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (pattern[i] == u'9' ? !isDigit(text[i]) : text[i] != pattern[i])
            return false;
    return true;
}

// An empty text is not a number, so callers need no check of their own for it.
bool allDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isDigit);
}

// Takes off blanks alone, not tabs, and leaves the end as it is; trimmed() would remove both.
QStringView trimFront(QStringView text)
{
    while (!text.isEmpty() && text.front() == u' ')
        text = text.mid(1);
    return text;
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

// "h:mm:ss" with at least two digits for the hours, as the exchange writes durations.
std::optional<QString> clockOfSeconds(qint64 seconds)
{
    // At most four digits of hours, so that the longest text, "9999:59:59" with 10 characters,
    // fits the buffer.
    if (seconds < 0 || seconds / 3600 > 9999)
        return std::nullopt;
    // Written digit by digit: a million durations are formed in one read.
    char16_t text[12];
    qsizetype n = 0;
    const int hours = int(seconds / 3600);
    // Thousands and hundreds are written only when the hours reach them, tens and ones in any
    // case: 5 hours give "05", 123 give "123". So 3661 seconds become "01:01:01".
    if (hours >= 1000)
        text[n++] = char16_t(u'0' + hours / 1000);
    if (hours >= 100)
        text[n++] = char16_t(u'0' + hours / 100 % 10);
    text[n++] = char16_t(u'0' + hours / 10 % 10);
    text[n++] = char16_t(u'0' + hours % 10);
    const int rest[2] = {int(seconds / 60 % 60), int(seconds % 60)};
    for (int part : rest) {
        text[n++] = u':';
        text[n++] = char16_t(u'0' + part / 10);
        text[n++] = char16_t(u'0' + part % 10);
    }
    return QString::fromUtf16(text, n);
}

// An amount's text without its currency: letters and blanks at its end, "€" too.
QStringView withoutCurrency(QStringView text)
{
    text = text.trimmed();
    // "€" is a symbol and not a letter to Qt, hence its own test. "12,50 EUR" loses R, U and E
    // here and the blank in the last step; a text of letters alone ends up empty.
    while (!text.isEmpty() && (text.back().isLetter() || text.back() == u'€'))
        text.chop(1);
    return text.trimmed();
}

// An optional sign, at least one digit and at most one point. ",5" and "5," pass; "1.234,50" does
// not when the point is a comma, because a thousands separator is neither digit nor point.
bool amountShaped(QStringView text, QChar point)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    qsizetype digits = 0;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i]))
            ++digits;
        else if (text[i] == point && !seenPoint)
            seenPoint = true;
        else
            return false;
    }
    return digits > 0;
}

// The call's text of value in form f, or nothing when value does not have the form.
std::optional<QString> applyForm(Form f, QStringView value)
{
    // The forms of this first switch see the value before it is trimmed. Text, TextTrimFront,
    // Number, TextTrimmed and Extension accept whatever they are given, so they cannot make a
    // record bad.
    switch (f) {
    case Form::Text:
        return value.toString();
    case Form::TextTrimFront:
    case Form::Number:
        return trimFront(value).toString();
    case Form::TextTrimmed:
    case Form::Extension:
        return value.trimmed().toString();
    case Form::DateAnySeparator:
        // Blanks count towards the eight characters, and an empty value is refused. The characters
        // at the third and sixth place are dropped: "01-02-24" becomes "01.02.24".
        if (value.size() != 8)
            return std::nullopt;
        return value.left(2) + u'.' + value.mid(3, 2) + u'.' + value.mid(6, 2);
    default:
        break;
    }
    const QStringView v = value.trimmed();
    // For the forms below a blank field is an empty text and no fault; a caller that needs a value
    // must check for it, as finish() does for the time after a date.
    if (v.isEmpty())
        return QString();
    switch (f) {
    // Only the shape is checked in the date and time forms, not whether the day exists: "31.02.24"
    // passes here.
    case Form::DateDots2:
        return shaped(v, u"99.99.99") ? std::optional(v.toString()) : std::nullopt;
    case Form::DateDots4:
        return shaped(v, u"99.99.9999") ? std::optional(v.toString()) : std::nullopt;
    case Form::DateSlashMdy:
        if (!shaped(v, u"99/99/99"))
            return std::nullopt;
        // Month and day change places: "12/31/24" becomes "31.12.24".
        return v.mid(3, 2) + u'.' + v.left(2) + u'.' + v.mid(6, 2);
    case Form::DateIso:
        if (!shaped(v, u"9999-99-99"))
            return std::nullopt;
        return v.mid(8, 2) + u'.' + v.mid(5, 2) + u'.' + v.left(4);
    case Form::TimeHm:
        return shaped(v, u"99:99") ? std::optional(v.toString()) : std::nullopt;
    case Form::TimeHms:
        // The seconds are cut off, not rounded: "14:05:59" becomes "14:05".
        return shaped(v, u"99:99:99") ? std::optional(v.left(5).toString()) : std::nullopt;
    case Form::TimeAmPm: {
        QStringView t = v;
        if (t.size() < 7)
            return std::nullopt;
        const QStringView half = t.right(2);
        const bool am = half.compare(u"AM", Qt::CaseInsensitive) == 0;
        const bool pm = half.compare(u"PM", Qt::CaseInsensitive) == 0;
        // Trimming again allows a blank before the half of the day, as in "01:05 PM".
        t = t.chopped(2).trimmed();
        if ((!am && !pm) || !shaped(t, u"99:99"))
            return std::nullopt;
        const int hour = t.left(2).toInt();
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // Hour 12 counts as 0 before the afternoon's 12 are added: "12:30AM" gives "00:30",
        // "12:30PM" gives "12:30" and "01:05PM" gives "13:05".
        return twoDigits(hour % 12 + (pm ? 12 : 0)) + t.mid(2);
    }
    case Form::DurationHms: {
        const qsizetype c = v.indexOf(u':');
        // A colon at place 0 or none at all (-1) is refused, so there is at least one digit of
        // hours; how many more there are is left open.
        if (c < 1 || !allDigits(v.left(c)) || !shaped(v.mid(c), u":99:99"))
            return std::nullopt;
        return v.toString();
    }
    case Form::DurationHmMinutes: {
        const qsizetype c = v.indexOf(u':');
        if (c < 1 || !allDigits(v.left(c)) || !shaped(v.mid(c), u":99"))
            return std::nullopt;
        // Goes through seconds to get the common notation: "1:30" is 3600 + 1800 = 5400 seconds
        // and becomes "01:30:00".
        return clockOfSeconds(v.left(c).toLongLong() * 3600 + v.mid(c + 1).toInt() * 60);
    }
    case Form::DurationSeconds:
        // Nine digits fit the conversion with room to spare; clockOfSeconds then refuses 36000000
        // seconds and more. "90" becomes "00:01:30".
        if (!allDigits(v) || v.size() > 9)
            return std::nullopt;
        return clockOfSeconds(v.toLongLong());
    case Form::DurationHmApos: {
        const qsizetype c = v.indexOf(u':');
        if (c < 1 || !allDigits(v.left(c)) || !shaped(v.mid(c), u":99'99"))
            return std::nullopt;
        QString text = v.toString();
        // The shape check has fixed the end as three characters, the apostrophe and two digits, so
        // it stands third from the end: "01:23'45" becomes "01:23:45".
        text[text.size() - 3] = u':';
        return text;
    }
    case Form::AmountComma:
    case Form::AmountPoint: {
        const QChar point = f == Form::AmountComma ? u',' : u'.';
        const QStringView a = withoutCurrency(v);
        if (a.isEmpty())
            return QString();
        if (!amountShaped(a, point))
            return std::nullopt;
        QString text = a.toString();
        // The call's amounts have a decimal comma whichever point the source uses.
        text.replace(point, u',');
        // "00560,00" is 560,00: leading zeros go, the one before the comma stays.
        const qsizetype sign = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
        qsizetype zeros = 0;
        // A zero goes only when a digit follows it, so "0,50" keeps its zero and "000" becomes
        // "0". The sign is stepped over: "-007,50" becomes "-7,50".
        while (sign + zeros + 1 < text.size() && text[sign + zeros] == u'0' &&
               isDigit(text[sign + zeros + 1]))
            ++zeros;
        text.remove(sign, zeros);
        return text;
    }
    // AmountEuroCent lands here: it needs two sources, which finish() and cutFixedRecord join
    // themselves before they would call this.
    default:
        return std::nullopt;
    }
}

// The form as the user reads it in an error message, with German letters: T for the day, J for the
// year. Forms without a name of their own are called "Text".
const char16_t* formName(Form f)
{
    switch (f) {
    case Form::DateDots2:
        return u"TT.MM.JJ";
    case Form::DateDots4:
        return u"TT.MM.JJJJ";
    case Form::DateSlashMdy:
        return u"MM/TT/JJ";
    case Form::DateIso:
        return u"JJJJ-MM-TT";
    case Form::DateAnySeparator:
        return u"TT?MM?JJ";
    case Form::TimeHm:
        return u"HH:MM";
    case Form::TimeHms:
        return u"HH:MM:SS";
    case Form::TimeAmPm:
        return u"hh:mmAM";
    case Form::DurationHms:
        return u"HH:MM:SS";
    case Form::DurationHmMinutes:
        return u"H:MM Minuten";
    case Form::DurationSeconds:
        return u"Sekunden";
    case Form::DurationHmApos:
        return u"HH:MM'SS";
    case Form::Number:
        return u"Zahl";
    case Form::AmountComma:
        return u"Komma";
    case Form::AmountPoint:
        return u"Punkt";
    default:
        return u"Text";
    }
}

// Where each line of the bytes starts and ends; a line ends with LF, CR LF or CR. A line end
// always ends a record, also within quotes: a quote left open damages its own line only.
std::vector<Piece> linesOf(QByteArrayView bytes)
{
    std::vector<Piece> pieces;
    const qint64 size = bytes.size();
    int line = 1;
    qint64 start = 0;
    for (qint64 i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        pieces.push_back({line++, start, i - start});
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a line end still counts; bytes that do end with one leave no empty piece
    // behind.
    if (start < size)
        pieces.push_back({line, start, size - start});
    return pieces;
}

// The fields of one delimited line, or the reason it is none. Each field is a view into line,
// or into scratch for a quoted field with a doubled quote in it; scratch keeps its capacity of
// the line's length, so that no view into it moves.
bool splitFields(QStringView line, QChar separator, std::optional<QChar> quote,
                 std::vector<QStringView>& fields, QString& scratch, QString& reason)
{
    fields.clear();
    scratch.clear();
    // Enough for all fields together, since unescaping shortens the text. If an append had to move
    // the buffer, views of earlier fields in the same line would point to freed memory.
    scratch.reserve(line.size());
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        QStringView field;
        if (quote && i < n && line[i] == *quote) {
            const qsizetype from = ++i;
            qsizetype unescaped = -1; // where the field starts in scratch, once it has a ""
            while (true) {
                const qsizetype close = line.indexOf(*quote, i);
                if (close < 0) {
                    reason = QStringLiteral("ein Anführungszeichen wird nicht geschlossen.");
                    return false;
                }
                if (close + 1 < n && line[close + 1] == *quote) {
                    if (unescaped < 0)
                        unescaped = scratch.size();
                    // Copies up to and including the first of the two quotes and goes on after the
                    // second: in "a""b" this adds a" and the closing quote later adds b, which
                    // gives a"b.
                    scratch.append(line.sliced(i, close + 1 - i));
                    i = close + 2;
                    continue;
                }
                if (unescaped < 0) {
                    field = line.sliced(from, close - from);
                } else {
                    scratch.append(line.sliced(i, close - i));
                    // This field was the last to be appended, so it reaches from its start to the
                    // end of scratch.
                    field = QStringView(scratch).sliced(unescaped);
                }
                i = close + 1;
                break;
            }
            if (i < n && line[i] != separator) {
                reason = QStringLiteral("nach dem Anführungszeichen an Stelle %1 folgt kein "
                                        "Trennzeichen.")
                             .arg(i + 1);
                return false;
            }
        } else {
            // A quote counts only as the first character of a field; further on in an unquoted
            // field it is plain text.
            const qsizetype end = line.indexOf(separator, i);
            const qsizetype stop = end < 0 ? n : end;
            field = line.sliced(i, stop - i);
            i = stop;
        }
        fields.push_back(field);
        // A separator at the end of the line does not return here: it is stepped over and the next
        // round adds an empty last field, so "a;" has two fields.
        if (i >= n)
            return true;
        ++i; // the separator
    }
}

// Reads one input once: run() gives its outcome away by moving it. The definition is held by
// reference and the bytes as a view, so both must outlive the reader.
class Reader
{
public:
    Reader(const Definition& def, QByteArrayView bytes) : m_def(def), m_bytes(bytes) {}

    Result<ReadOutcome> run()
    {
        // Must come first: it sets where the text starts and the encoding decode() goes by.
        decideEncoding();
        if (m_def.framing == Framing::Fixed && !m_def.lineEnds) {
            const qint64 length = m_def.lineLength;
            qint64 at = m_start;
            int line = 1;
            // The step is the record length, so this relies on a length above zero. The line
            // number counts records here.
            for (; at + length <= m_bytes.size(); at += length, ++line)
                readPiece({line, at, length});
            // Bytes too few for a record are reported and not read: 250 bytes in records of 100
            // give two records and a fragment of 50.
            m_out.fragment = m_bytes.size() - at;
        } else {
            const std::vector<Piece> lines = linesOf(m_bytes.sliced(m_start));
            m_out.records.reserve(lines.size());
            for (const Piece& p : lines) {
                Piece piece = p;
                piece.offset += m_start;
                // Only readHeader makes this fail, since without the columns no later line can be
                // read. Other faults are collected in the outcome.
                if (Status s = readLine(piece); !s)
                    return Error{s.error()};
            }
        }
        // One record, or one call that is not charged, is enough to show that the layout is right;
        // the faulty lines are then left to the caller. Empty input is no error either and gives
        // an empty outcome.
        if (m_out.records.empty() && m_out.notCharged == 0 && !m_out.bad.empty())
            return Error{QStringLiteral("Die Datei hat nicht das Format „%1“: keine Zeile passt "
                                        "(Zeile %2: %3)")
                             .arg(m_def.name)
                             .arg(m_out.bad.front().line)
                             .arg(m_out.bad.front().reason)};
        // Lines were there, but all were skipped, so none could be the header. Input without any
        // line passes.
        if (m_def.header && !m_haveHeader && m_out.skippedLines + qint64(m_out.bad.size()) > 0)
            return Error{QStringLiteral("Die Datei hat nicht das Format „%1“: die Kopfzeile fehlt.")
                             .arg(m_def.name)};
        return std::move(m_out);
    }

private:
    void decideEncoding()
    {
        Encoding e = m_def.encoding;
        const bool bom = m_bytes.startsWith("\xEF\xBB\xBF");
        if (e == Encoding::Detect) {
            // One check of the whole input spares decode() the check of each line.
            m_validUtf8 = m_bytes.isValidUtf8();
            // A byte order mark decides for UTF-8 even when some bytes are invalid; the lines with
            // those bytes are then reported one by one.
            e = bom || m_validUtf8 ? Encoding::Utf8 : Encoding::Windows1252;
        }
        // Skipped for UTF-8 only: with a declared Windows-1252 the three bytes stay part of the
        // text.
        if (e == Encoding::Utf8 && bom)
            m_start = 3;
        m_out.encoding = e;
    }

    // Nothing means invalid UTF-8; Windows-1252 is taken without a check.
    std::optional<QString> decode(QByteArrayView bytes) const
    {
        if (m_out.encoding == Encoding::Windows1252)
            return decodeWindows1252(bytes);
        if (!m_validUtf8 && !bytes.isValidUtf8())
            return std::nullopt;
        return QString::fromUtf8(bytes);
    }

    void bad(const Piece& p, const QString& reason)
    {
        m_out.bad.push_back({p.line, p.offset, p.length, reason});
    }

    Status readLine(const Piece& p)
    {
        const QByteArrayView raw = m_bytes.sliced(p.offset, p.length);
        if (raw.trimmed().isEmpty()) {
            ++m_out.skippedLines;
            return {};
        }
        auto text = decode(raw);
        if (!text) {
            bad(p, QStringLiteral("Zeile %1 ist kein gültiger UTF-8-Text.").arg(p.line));
            return {};
        }
        // Comes before the header check, so that lines of a preamble with such a prefix may stand
        // above the header.
        for (const QString& prefix : m_def.skipPrefixes)
            if (text->startsWith(prefix)) {
                ++m_out.skippedLines;
                return {};
            }
        if (m_def.framing == Framing::Fixed) {
            readFixed(p, *text);
            return {};
        }
        // The repeated header is known by its exact bytes. One written differently is read as a
        // record.
        if (m_def.header && (!m_haveHeader || raw == m_headerBytes)) {
            if (m_haveHeader) { // a second export appended to the first
                ++m_out.skippedLines;
                return {};
            }
            return readHeader(p, raw, *text);
        }
        if (!m_haveColumns)
            useDeclaredColumns();
        readDelimited(p, raw, *text);
        return {};
    }

    // Without line ends each piece is a record, so blank pieces and skip prefixes get no special
    // treatment as they do in readLine.
    void readPiece(const Piece& p)
    {
        auto text = decode(m_bytes.sliced(p.offset, p.length));
        if (!text) {
            bad(p, QStringLiteral("Zeile %1 ist kein gültiger UTF-8-Text.").arg(p.line));
            return;
        }
        readFixed(p, *text);
    }

    void readFixed(const Piece& p, QString text)
    {
        const qsizetype length = m_def.lineLength;
        // The length is counted in characters after decoding. Surplus blanks are cut off, anything
        // else beyond the length makes the line bad, because the positions could no longer be
        // relied on.
        if (text.size() > length) {
            if (!QStringView(text).mid(length).trimmed().isEmpty()) {
                bad(p,
                    QStringLiteral("Zeile %1 ist länger als %2 Zeichen.").arg(p.line).arg(length));
                return;
            }
            text.truncate(length);
        }
        // A shorter record is read as if padded with blanks.
        if (text.size() < length)
            text += QString(length - text.size(), u' ');
        // Positions count from 1, the text from 0. The views point into this method's own copy of
        // the text, so finish() must turn what it keeps into strings.
        const auto value = [&](const SourcePart& s) {
            return QStringView(text).mid(s.from - 1, s.length);
        };
        // The bytes go along as they stand in the file, neither padded nor cut, since the key is
        // formed from them.
        finish(p, m_bytes.sliced(p.offset, p.length), value);
    }

    Status readHeader(const Piece& p, QByteArrayView raw, const QString& text)
    {
        std::vector<QStringView> cells;
        QString scratch;
        QString reason;
        if (!splitFields(text, m_def.separator, m_def.quote, cells, scratch, reason))
            return Error{QStringLiteral("Die Datei hat nicht das Format „%1“: die Kopfzeile "
                                        "(Zeile %2) ist keine: %3")
                             .arg(m_def.name)
                             .arg(p.line)
                             .arg(reason)};
        m_index.clear();
        m_resolved.clear();
        for (size_t i = 0; i < cells.size(); ++i) {
            QString name = cells[i].trimmed().toString();
            for (const auto& [heading, column] : m_def.headings)
                if (heading == name) {
                    name = column;
                    break;
                }
            // When a name occurs twice the first column keeps it, as emplace does not overwrite.
            m_index.emplace(name, int(i));
        }
        // Each column a rule or condition reads must be in the header. The unique column is not
        // asked for: without it finish() falls back to the record's bytes.
        QStringList wanted;
        for (const FieldRule& f : m_def.fields)
            for (const SourcePart& s : f.sources)
                wanted << s.column;
        for (const Condition& c : m_def.conditions)
            wanted << c.source.column;
        for (const Condition& c : m_def.privateConditions)
            wanted << c.source.column;
        for (const QString& name : wanted)
            if (!m_index.count(name))
                return Error{QStringLiteral("Die Datei hat nicht das Format „%1“: die Kopfzeile "
                                            "(Zeile %2) nennt die Spalte „%3“ nicht.")
                                 .arg(m_def.name)
                                 .arg(p.line)
                                 .arg(name)};
        // Fields missing at the end of a record read as empty, so no minimum is set here.
        m_minFields = 0;
        m_maxFields = int(cells.size());
        m_haveHeader = m_haveColumns = true;
        m_headerBytes = raw.toByteArray();
        ++m_out.skippedLines;
        return {};
    }

    void useDeclaredColumns()
    {
        for (size_t i = 0; i < m_def.columns.size(); ++i) {
            m_index.emplace(m_def.columns[i].name, int(i));
            if (!m_def.columns[i].optional)
                m_minFields = int(i) + 1;
        }
        m_maxFields = int(m_def.columns.size());
        m_haveColumns = true;
    }

    void readDelimited(const Piece& p, QByteArrayView raw, const QString& text)
    {
        QString reason;
        if (!splitFields(text, m_def.separator, m_def.quote, m_fields, m_scratch, reason)) {
            bad(p, QStringLiteral("Zeile %1: %2").arg(p.line).arg(reason));
            return;
        }
        const int n = int(m_fields.size());
        // A header names the columns; a record may have fewer (an empty last field dropped
        // by the exporter) but no more.
        if (n > m_maxFields || n < m_minFields) {
            const QString has =
                QStringLiteral("Zeile %1 hat %2")
                    .arg(p.line)
                    .arg(common::counted(n, QStringLiteral("Feld"), QStringLiteral("Felder")));
            bad(p, m_minFields == m_maxFields
                       ? QStringLiteral("%1, erwartet %2.").arg(has).arg(m_maxFields)
                       : QStringLiteral("%1, erwartet %2 bis %3.")
                             .arg(has)
                             .arg(m_minFields)
                             .arg(m_maxFields));
            return;
        }
        const auto value = [&](const SourcePart& s) -> QStringView {
            const int at = columnOf(s);
            // A column the record lacks reads as empty, which is how optional columns and short
            // records get through.
            return at < 0 || at >= n ? QStringView() : m_fields[size_t(at)];
        };
        finish(p, raw, value);
    }

    // Common end of fixed and delimited records; value gives the view for a source, whatever the
    // framing. The record is added as the last step, so a fault on the way leaves no half-filled
    // one.
    template <typename Value> void finish(const Piece& p, QByteArrayView raw, const Value& value)
    {
        const auto holds = [&](const Condition& c) {
            const QStringView v = value(c.source).trimmed();
            switch (c.op) {
            case Condition::Op::OneOf:
            case Condition::Op::NoneOf:
                // Comparing with the operator turns the answer round for NoneOf: no value found is
                // false, the operator is not OneOf, false == false holds. Upper and lower case
                // count as different.
                return std::any_of(c.values.begin(), c.values.end(), [&](const QString& x) {
                           return v == x;
                       }) == (c.op == Condition::Op::OneOf);
            case Condition::Op::Matches:
            case Condition::Op::NotMatches:
                return c.pattern.match(v).hasMatch() == (c.op == Condition::Op::Matches);
            }
            return false;
        };
        // Checked before the fields, so that a record that is no charged call is counted and not
        // reported for fields it leaves in another form.
        for (const Condition& c : m_def.conditions) {
            if (!holds(c)) {
                ++m_out.notCharged;
                return;
            }
        }
        Record r;
        r.line = p.line;
        r.offset = p.offset;
        r.length = p.length;
        // all_of is true for an empty list; without the first test each call would be private
        // under a definition that has no such lines.
        r.privat =
            !m_def.privateConditions.empty() &&
            std::all_of(m_def.privateConditions.begin(), m_def.privateConditions.end(), holds);
        for (const FieldRule& f : m_def.fields) {
            const auto fault = [&](QStringView v, Form form) {
                bad(p, QStringLiteral("Zeile %1, Feld %2: „%3“ hat nicht die Form %4.")
                           .arg(p.line)
                           .arg(store::callFields()[size_t(f.targets.back())].Name)
                           .arg(v.toString(), QString::fromUtf16(formName(form))));
            };
            if (f.form == Form::AmountEuroCent) {
                // "  12" and "50" become "12,50"; blanks in front go, and the digits are not
                // checked here.
                const QString joined = value(f.sources[0]) + u',' + value(f.sources[1]);
                r.texts[size_t(f.targets[0])] = trimFront(joined).toString();
                continue;
            }
            const QStringView v = value(f.sources[0]);
            if (f.targets.size() == 2) {
                const QStringView t = v.trimmed();
                // The first blank parts date and time, as in "31.12.24 14:05"; more blanks between
                // them are trimmed from the time.
                const qsizetype blank = t.indexOf(u' ');
                const QStringView datePart = blank < 0 ? t : t.left(blank);
                const QStringView timePart = blank < 0 ? QStringView() : t.mid(blank + 1);
                auto date = applyForm(f.dateForm, datePart);
                auto time = applyForm(f.form, timePart.trimmed());
                // A wholly empty field is allowed. A date alone is not, and needs the test for the
                // empty time part, because applyForm takes an empty time for an empty text.
                if (!t.isEmpty() && (!date || !time || timePart.isEmpty())) {
                    bad(p, QStringLiteral("Zeile %1, Feld Datum: „%2“ hat nicht die Form %3 %4.")
                               .arg(p.line)
                               .arg(t.toString(), QString::fromUtf16(formName(f.dateForm)),
                                    QString::fromUtf16(formName(f.form))));
                    return;
                }
                // For an empty field a date form such as DateAnySeparator gives nothing, which
                // becomes an empty text here.
                r.texts[store::Datum] = date.value_or(QString());
                r.texts[store::Uhrzeit] = time.value_or(QString());
                continue;
            }
            auto text = applyForm(f.form, v);
            if (!text) {
                fault(v, f.form);
                return;
            }
            r.texts[size_t(f.targets[0])] = std::move(*text);
        }
        const QStringView unique = m_def.uniqueColumn.isEmpty() ? QStringView() : value(m_unique);
        // The first letter keeps the two kinds of key apart, so that a column's value cannot be
        // taken for a hash. The hash covers the raw bytes: the same call with other blanks at its
        // end gets another key.
        if (!unique.trimmed().isEmpty())
            r.key = 'u' + unique.trimmed().toUtf8();
        else
            r.key = 'b' + QCryptographicHash::hash(raw, QCryptographicHash::Sha256);
        m_out.records.push_back(std::move(r));
    }

    const Definition& m_def;
    QByteArrayView m_bytes;
    qint64 m_start = 0;       // after a byte order mark
    bool m_validUtf8 = false; // every byte was found valid UTF-8 at once
    ReadOutcome m_out;
    bool m_haveHeader = false;
    // Set once m_index is filled, from the header or from the declared columns.
    bool m_haveColumns = false;
    QByteArray m_headerBytes;
    std::unordered_map<QString, int> m_index;
    int m_minFields = 0;
    int m_maxFields = 0;
    // The column of each source asked for, by its address in the definition: a record asks
    // for the same few sources, which are found without hashing their names each time.
    int columnOf(const SourcePart& s)
    {
        // A missing column is remembered too, as -1. Addresses serve as keys because the
        // definition outlives the reader and m_unique is a member; a temporary SourcePart would
        // break this.
        for (const auto& [source, column] : m_resolved)
            if (source == &s)
                return column;
        auto it = m_index.find(s.column);
        const int column = it == m_index.end() ? -1 : it->second;
        m_resolved.emplace_back(&s, column);
        return column;
    }

    std::vector<std::pair<const SourcePart*, int>> m_resolved;
    // Initialised from m_def, which therefore has to be declared above it.
    SourcePart m_unique{m_def.uniqueColumn, 0, 0};
    // Views into the line in hand, valid until readLine returns; kept as a member so that the
    // vector's memory serves the next line.
    std::vector<QStringView> m_fields;
    QString m_scratch; // the quoted fields with a doubled quote of the line in hand
};

} // namespace

Result<ReadOutcome> readRecords(const Definition& def, QByteArrayView bytes)
{
    if (def.framing == Framing::CallEvents) {
        CallEventReader events(def);
        events.feed(bytes);
        ReadOutcome out = events.take();
        out.fragment = events.pending();
        out.running = events.running();
        // Faulty lines are an error only when no event was recognised at all; otherwise they go to
        // the caller within the outcome.
        if (!events.sawEvent() && !out.bad.empty())
            return Error{QStringLiteral("Die Daten haben nicht das Format „%1“: kein Ereignis "
                                        "passt (Zeile %2: %3)")
                             .arg(def.name)
                             .arg(out.bad.front().line)
                             .arg(out.bad.front().reason)};
        return out;
    }
    return Reader(def, bytes).run();
}

// Cuts one record into the call's texts without judging it: no condition is applied, and a value
// that does not have its form becomes an empty text where finish() would report the line.
store::CallTexts cutFixedRecord(const Definition& def, QByteArrayView record)
{
    store::CallTexts texts;
    // Short records stay padded with blanks and longer ones are cut at this length, so each
    // position within it can be read.
    const qsizetype length = def.lineLength;
    // The decoded record on the stack: only the fields' texts are allocated.
    QVarLengthArray<char16_t, 128> text(length, u' ');
    if (def.encoding == Encoding::Windows1252) {
        const qsizetype n = std::min(record.size(), length);
        // One byte is one character here, so positions in the record and in the text agree.
        for (qsizetype i = 0; i < n; ++i)
            text[i] = common::fromWindows1252(record[i]);
    } else {
        // Cut to the length before copying, or a longer record would be written past the end of
        // text.
        const QString decoded = QString::fromUtf8(record).left(length);
        std::copy(decoded.utf16(), decoded.utf16() + decoded.size(), text.begin());
    }
    const auto value = [&](const SourcePart& s) {
        return QStringView(text.data(), length).mid(s.from - 1, s.length);
    };
    for (const FieldRule& f : def.fields) {
        if (f.form == Form::AmountEuroCent) {
            const QString joined = value(f.sources[0]) + u',' + value(f.sources[1]);
            texts[size_t(f.targets[0])] = trimFront(joined).toString();
        } else if (f.targets.size() == 1) {
            texts[size_t(f.targets[0])] =
                applyForm(f.form, value(f.sources[0])).value_or(QString());
        }
    }
    return texts;
}

// Parsed at the first call and kept for the rest of the program, so callers may hold on to the
// reference; C++ makes the initialisation of a local static happen once, also with several
// threads.
const Definition& orvan308()
{
    static const Definition def = [] {
        auto parsed = Definition::parse(QByteArray(kOrvan308Definition),
                                        QStringLiteral("orvan308.fmt (eingebaut)"));
        // The file is read by the tests at every build; a fault here is a broken build.
        if (!parsed)
            qFatal("%s", qPrintable(parsed.error()));
        return std::move(parsed).value();
    }();
    return def;
}

} // namespace orvan::formats
