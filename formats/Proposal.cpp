#include "formats/Proposal.h"

#include "formats/RecordReader.h"
#include "store/Call.h"

#include <QStringList>

#include <algorithm>

namespace orvan::formats {

namespace {

// The first lines are enough to know a layout; more would only slow the proposal down.
constexpr qsizetype kHeadBytes = 16 * 1024;
constexpr int kHeadLines = 40;

// The first lines of bytes, cut after a whole line (or a whole record of fixed length without
// line ends), so that no record is judged by a part of it.
QByteArrayView headFor(const Definition& def, QByteArrayView bytes)
{
    if (def.framing == Framing::Fixed && !def.lineEnds) {
        const qsizetype records = std::min(bytes.size(), kHeadBytes) / def.lineLength;
        return bytes.first(std::min<qsizetype>(records, kHeadLines) * def.lineLength);
    }
    qsizetype end = 0;
    for (int lines = 0; lines < kHeadLines && end < bytes.size() && end < kHeadBytes; ++lines) {
        const qsizetype lf = bytes.sliced(end).indexOf('\n');
        const qsizetype cr = bytes.sliced(end).indexOf('\r');
        qsizetype next = lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
        if (next < 0) {
            end = bytes.size(); // the last line of a short file
            break;
        }
        end += next + 1;
        if (end < bytes.size() && bytes[end - 1] == '\r' && bytes[end] == '\n')
            ++end;
    }
    return bytes.first(end);
}

// Whether a charged record's date and time are ones the store converts.
bool convertible(const Record& record)
{
    store::CallTexts texts = record.texts;
    if (!texts[store::Nst].trimmed().isEmpty())
        texts[store::Nst] = QStringLiteral("1"); // the exchange's name is mapped at take-over
    auto call = store::parseCall(texts);
    return call && call->datum && store::parseClock(call->uhrzeit);
}

struct Fit
{
    bool fits = false;
    bool header = false;
    int calls = 0; // charged calls that convert
    int bad = 0;   // lines that fit no layout, and charged calls that do not convert
};

Fit judge(const Definition& def, QByteArrayView head)
{
    Fit fit;
    if (head.isEmpty())
        return fit;
    auto read = readRecords(def, head);
    if (!read)
        return fit;
    fit.bad = int(read->bad.size());
    for (const Record& r : read->records)
        ++(convertible(r) ? fit.calls : fit.bad);
    // A definition with a header refuses a first line that does not name its columns.
    fit.header = def.framing == Framing::Delimited && def.header &&
                 (!read->records.empty() || read->notCharged > 0);
    const bool events =
        def.framing == Framing::CallEvents && (!read->records.empty() || read->unanswered > 0 ||
                                               read->running > 0 || read->notCharged > 0);
    // A line that fits no layout is tolerated among more that fit.
    fit.fits = (fit.header || events || fit.calls > 0) &&
               fit.bad < fit.calls + int(read->notCharged) + int(read->unanswered);
    return fit;
}

} // namespace

QString expectedLayout(const Definition& def)
{
    switch (def.framing) {
    case Framing::CallEvents:
        return QStringLiteral("Ereigniszeilen des Anrufmonitors (Datum;CALL|RING|CONNECT|"
                              "DISCONNECT;…)");
    case Framing::Fixed:
        return def.lineEnds
                   ? QStringLiteral("Zeilen von %1 Zeichen").arg(def.lineLength)
                   : QStringLiteral("Sätze von je %1 Zeichen ohne Zeilenende").arg(def.lineLength);
    case Framing::Delimited:
        break;
    }
    // A separator is named: a comma between German quotes is hard to see.
    QString separator = QStringLiteral("„%1“").arg(def.separator);
    if (def.separator == u',')
        separator = QStringLiteral("Komma");
    else if (def.separator == u';')
        separator = QStringLiteral("Semikolon");
    else if (def.separator == u'\t')
        separator = QStringLiteral("Tabulator");
    if (def.header) {
        QStringList columns;
        for (const FieldRule& f : def.fields)
            for (const SourcePart& s : f.sources)
                if (!columns.contains(s.column))
                    columns << s.column;
        for (const Condition& c : def.conditions)
            if (!columns.contains(c.source.column))
                columns << c.source.column;
        return QStringLiteral("eine Kopfzeile mit den Spalten %1 (getrennt durch %2)")
            .arg(columns.join(QStringLiteral(", ")), separator);
    }
    int required = 0;
    for (size_t i = 0; i < def.columns.size(); ++i)
        if (!def.columns[i].optional)
            required = int(i) + 1;
    const int all = int(def.columns.size());
    return required == all
               ? QStringLiteral("%1 durch %2 getrennte Felder je Zeile").arg(all).arg(separator)
               : QStringLiteral("%1 bis %2 durch %3 getrennte Felder je Zeile")
                     .arg(required)
                     .arg(all)
                     .arg(separator);
}

FormatProposal proposeFormat(QByteArrayView bytes, const std::vector<Definition>& definitions)
{
    FormatProposal proposal;
    Fit best;
    for (const Definition& def : definitions) {
        const Fit fit = judge(def, headFor(def, bytes));
        if (!fit.fits)
            continue;
        if (proposal.name.isEmpty() || (fit.header && !best.header) ||
            (fit.header == best.header && fit.calls - fit.bad > best.calls - best.bad)) {
            proposal.name = def.name;
            best = fit;
        }
    }
    if (!proposal.name.isEmpty())
        return proposal;
    QStringList expected;
    for (const Definition& def : definitions)
        expected << QStringLiteral("„%1“: %2").arg(def.name, expectedLayout(def));
    proposal.expected = expected.join(u'\n');
    return proposal;
}

std::vector<Definition> loadDefinitions(const QString& builtIn, const QString& user)
{
    std::vector<Definition> all;
    for (const FoundDefinition& found : listDefinitions(builtIn, user)) {
        if (!found.fault.isEmpty())
            continue;
        auto def = Definition::load(found.file);
        if (!def)
            continue;
        // The user's definition comes after the built-in one of its name and takes its place.
        auto same = std::find_if(all.begin(), all.end(),
                                 [&](const Definition& d) { return d.name == def->name; });
        if (same != all.end())
            *same = std::move(def).value();
        else
            all.push_back(std::move(def).value());
    }
    return all;
}

} // namespace orvan::formats
