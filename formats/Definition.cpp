/*
 * Reads the text that defines a call format into a Definition, and finds such definitions in two
 * folders. parse() first takes the lines one by one, stopping at the first fault, and then checks
 * what only the whole can show: missing keys, unknown columns, positions past the line length or
 * overlapping. listDefinitions() loads the files of both folders and keeps faulty ones with their
 * fault. findDefinition() searches that list from its end and loads the match once more, so the
 * order of the list decides which definition wins.
 */
#include "formats/Definition.h"

#include "common/DefinitionLines.h"
#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace orvan::formats {

namespace {

const QString kSuffix = QStringLiteral(".fmt");

// Ties a form's written name to its Form. A name alone is not unique: "HH:MM:SS" is TimeHms for
// Uhrzeit but DurationHms for Dauer, so a lookup needs the target as well.
struct FormName
{
    const char16_t* name;
    Form form;
    // The targets it may fill.
    std::initializer_list<store::CallColumn> targets;
};

using enum store::CallColumn;

// A form can be chosen in a definition only if it has a row here. Within one target the names must
// differ, since formFor() takes the first row that fits; the order of rows is also the order in
// which messages list the forms.
const FormName kForms[] = {
    {u"Text", Form::Text, {Datum, Uhrzeit, Dauer, Nst, Rufnummer, Einheiten, Betrag}},
    {u"Text links gekürzt", Form::TextTrimFront, {Nst, Rufnummer, Einheiten, Betrag}},
    {u"Text gekürzt", Form::TextTrimmed, {Nst, Rufnummer, Einheiten, Betrag}},
    {u"TT.MM.JJ", Form::DateDots2, {Datum}},
    {u"TT.MM.JJJJ", Form::DateDots4, {Datum}},
    {u"MM/TT/JJ", Form::DateSlashMdy, {Datum}},
    {u"JJJJ-MM-TT", Form::DateIso, {Datum}},
    {u"TT?MM?JJ", Form::DateAnySeparator, {Datum}},
    {u"HH:MM", Form::TimeHm, {Uhrzeit}},
    {u"HH:MM:SS", Form::TimeHms, {Uhrzeit}},
    {u"hh:mmAM", Form::TimeAmPm, {Uhrzeit}},
    {u"HH:MM:SS", Form::DurationHms, {Dauer}},
    {u"H:MM Minuten", Form::DurationHmMinutes, {Dauer}},
    {u"Sekunden", Form::DurationSeconds, {Dauer}},
    {u"HH:MM'SS", Form::DurationHmApos, {Dauer}},
    {u"Kennung", Form::Extension, {Nst}},
    {u"Zahl", Form::Number, {Nst, Einheiten}},
    {u"Komma", Form::AmountComma, {Betrag}},
    {u"Punkt", Form::AmountPoint, {Betrag}},
    {u"Euro, Cent", Form::AmountEuroCent, {Betrag}},
};

// The name must match exactly, upper and lower case included. An unknown name and a known one that
// may not fill the target both give nullopt.
std::optional<Form> formFor(QStringView name, store::CallColumn target)
{
    for (const FormName& f : kForms)
        if (name == QStringView(f.name) &&
            std::find(f.targets.begin(), f.targets.end(), target) != f.targets.end())
            return f.form;
    return std::nullopt;
}

// The forms a target allows, quoted for a message: for Uhrzeit these are „Text“, „HH:MM“,
// „HH:MM:SS“ and „hh:mmAM“.
QString formsFor(store::CallColumn target)
{
    QStringList names;
    for (const FormName& f : kForms)
        if (std::find(f.targets.begin(), f.targets.end(), target) != f.targets.end())
            names << QStringLiteral("„%1“").arg(QString::fromUtf16(f.name));
    return names.join(QStringLiteral(", "));
}

// The index in callFields() is cast to the column, so that table must stand in the order of the
// enum.
std::optional<store::CallColumn> targetNamed(QStringView name)
{
    const auto& fields = store::callFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (name == fields[i].Name)
            return store::CallColumn(i);
    return std::nullopt;
}

// Letters are compared by range instead of isLower(), which keeps umlauts and other non-ASCII
// letters out of names.
bool validName(const QString& name)
{
    if (name.isEmpty() || name.size() > 40)
        return false;
    for (QChar c : name)
        if (!(c >= u'a' && c <= u'z') && !(c >= u'0' && c <= u'9') && c != u'-' && c != u'_')
            return false;
    return true;
}

// "a-b" or "a": positions from 1.
std::optional<SourcePart> positions(const QString& text)
{
    // "5-12" gives from 5 and length 8, "7" gives from 7 and length 1. "5-" and "-3" fail because
    // an empty half is no number, "1-2-3" because it has three parts.
    const QStringList parts = text.split(u'-');
    if (parts.size() > 2)
        return std::nullopt;
    // okTo starts as true since a single position has no second number whose conversion could set
    // it.
    bool okFrom = false, okTo = true;
    const int from = parts[0].trimmed().toInt(&okFrom);
    const int to = parts.size() == 2 ? parts[1].trimmed().toInt(&okTo) : from;
    // The upper bound equals the greatest line length parse() accepts, and keeps later sums of
    // start and length far from overflowing an int.
    if (!okFrom || !okTo || from < 1 || to < from || to > 100000)
        return std::nullopt;
    return SourcePart{{}, from, to - from + 1};
}

// The value of a line without its comment: a "#" after a blank, not at the value's start.
QString withoutComment(const QString& value)
{
    // Starting at 1 keeps a "#" that is the value itself, as for a separator or the beginning of
    // lines to skip. "Tab # note" becomes "Tab", "a#b" stays whole. parse() applies this to each
    // key, so an expression cannot contain a blank followed by "#" either.
    for (qsizetype i = 1; i < value.size(); ++i)
        if (value[i] == u'#' && value[i - 1].isSpace())
            return value.left(i).trimmed();
    return value;
}

} // namespace

Result<Definition> Definition::parse(const QByteArray& bytes, const QString& fileName)
{
    int lineNumber = 0;
    // Captures lineNumber by reference: a message names the line it holds at the moment of
    // failure. Checks made after the loop must therefore set it before they fail.
    const auto failed = [&](const QString& reason) {
        return Error{QStringLiteral("Die Formatdefinition „%1“ ist fehlerhaft, Zeile %2: %3")
                         .arg(fileName)
                         .arg(lineNumber)
                         .arg(reason)};
    };
    Definition def;
    def.file = fileName;
    common::DefinitionLines lines(bytes);
    std::map<QString, int> seenKeys; // keys that may be given once: their line
    // Tells a framing that was chosen from the value def.framing merely starts with; several keys
    // can only be judged once it is known.
    bool framingGiven = false;
    bool encodingGiven = false;
    int uniqueLine = 0;
    // Conditions wait here with their line, because the columns they name may be listed further
    // down. They move into the definition once their source has been checked.
    std::vector<std::pair<int, Condition>> pendingConditions;

    // A source as written: a column's name, or positions for fixed columns.
    const auto source = [&](const QString& text) -> Result<SourcePart> {
        // The framing decides whether the text is a name or positions, so it has to be known
        // first. Whether the column exists or the positions fit into the line is left to
        // checkSource() after the loop.
        if (!framingGiven)
            return failed(QStringLiteral("„Rahmen“ muss vor den Feldern stehen."));
        if (def.framing == Framing::Fixed) {
            auto p = positions(text);
            if (!p)
                return failed(
                    QStringLiteral("„%1“ sind keine Positionen (erwartet „von-bis“ oder eine "
                                   "Position, ab 1).")
                        .arg(text));
            return *p;
        }
        if (text.isEmpty())
            return failed(QStringLiteral("Der Name der Spalte fehlt."));
        return SourcePart{text, 0, 0};
    };

    while (lines.next()) {
        lineNumber = lines.lineNumber();
        const QString& key = lines.key();
        const QString value = withoutComment(lines.value());
        // On a repeated key emplace() leaves the first entry alone, so the message can name the
        // line where the key first stood. Keys that may be repeated do not call this; a second
        // „Beschreibung“ simply replaces the first.
        const auto once = [&]() -> Status {
            if (auto [it, fresh] = seenKeys.emplace(key, lineNumber); !fresh)
                return failed(
                    QStringLiteral("„%1“ steht schon in Zeile %2.").arg(key).arg(it->second));
            return {};
        };
        const auto yesNo = [&](bool& into) -> Status {
            if (value != u"ja" && value != u"nein")
                return failed(QStringLiteral("Erwartet wird „ja“ oder „nein“."));
            into = value == u"ja";
            return {};
        };
        // Also fails when „Rahmen“ comes later in the text, so keys bound to one framing must
        // follow it.
        const auto needs = [&](Framing f) -> Status {
            if (!framingGiven || def.framing != f)
                return failed(QStringLiteral("„%1“ gilt nur für „Rahmen: %2“ und steht nach ihm.")
                                  .arg(key, f == Framing::Fixed ? QStringLiteral("fest")
                                                                : QStringLiteral("getrennt")));
            return {};
        };
        Status s;
        // If one of „Feld“, „Nur wenn“ or „Privat“ stands before „Rahmen“ instead, source()
        // refuses it. A definition of call events therefore ends up without fields and conditions.
        if (framingGiven && def.framing == Framing::CallEvents &&
            (key == u"Feld" || key == u"Nur wenn" || key == u"Privat" || key == u"Wiedererkennung"))
            return failed(QStringLiteral("„%1“ gilt nicht für „Rahmen: anrufmonitor“: der Aufbau "
                                         "der Ereignisse ist fest.")
                              .arg(key));
        if (key == u"Name") {
            if (!(s = once()))
                return Error{s.error()};
            if (!validName(value))
                return failed(QStringLiteral("Ein Name besteht aus Kleinbuchstaben, Ziffern, „-“ "
                                             "und „_“, höchstens 40 Zeichen."));
            def.name = value;
        } else if (key == u"Beschreibung") {
            def.description = value;
        } else if (key == u"Rahmen") {
            if (!(s = once()))
                return Error{s.error()};
            if (value == u"fest")
                def.framing = Framing::Fixed;
            else if (value == u"getrennt")
                def.framing = Framing::Delimited;
            else if (value == u"anrufmonitor")
                def.framing = Framing::CallEvents;
            else
                return failed(
                    QStringLiteral("Erwartet wird „fest“, „getrennt“ oder „anrufmonitor“."));
            framingGiven = true;
        } else if (key == u"Zeilenlänge") {
            if (!(s = once()) || !(s = needs(Framing::Fixed)))
                return Error{s.error()};
            bool ok = false;
            // A length that is accepted is at least 1, which lets the check after the loop read 0
            // as not given.
            def.lineLength = value.toInt(&ok);
            if (!ok || def.lineLength < 1 || def.lineLength > 100000)
                return failed(QStringLiteral("Erwartet wird eine Länge von 1 bis 100000."));
        } else if (key == u"Zeilenende") {
            // The chain stops at the first failure and s keeps its error. yesNo() comes last, so
            // the value is stored only when the key is new and fits the framing.
            if (!(s = once()) || !(s = needs(Framing::Fixed)) || !(s = yesNo(def.lineEnds)))
                return Error{s.error()};
        } else if (key == u"Trennzeichen") {
            if (!(s = once()) || !(s = needs(Framing::Delimited)))
                return Error{s.error()};
            const QString sep = value == u"Tab" ? QStringLiteral("\t") : value;
            // ASCII characters are the same single byte in UTF-8 and Windows-1252, so the
            // separator does not depend on the character set. A double quote or a line end would
            // clash with quoting or with the lines themselves.
            if (sep.size() != 1 || sep[0].unicode() > 0x7e || sep[0] == u'"' || sep[0] == u'\n' ||
                sep[0] == u'\r')
                return failed(QStringLiteral(
                    "Ein Trennzeichen ist ein Zeichen des ASCII-Satzes (oder „Tab“)."));
            def.separator = sep[0];
        } else if (key == u"Anführungszeichen") {
            if (!(s = once()) || !(s = needs(Framing::Delimited)))
                return Error{s.error()};
            if (value == u"keins")
                def.quote.reset();
            else if (value.size() == 1 && (value[0] == u'"' || value[0] == u'\''))
                def.quote = value[0];
            else
                return failed(QStringLiteral("Erwartet wird \", ' oder „keins“."));
        } else if (key == u"Kopfzeile") {
            if (!(s = once()) || !(s = needs(Framing::Delimited)) || !(s = yesNo(def.header)))
                return Error{s.error()};
        } else if (key == u"Spalten") {
            if (!(s = once()) || !(s = needs(Framing::Delimited)))
                return Error{s.error()};
            bool optionalSeen = false;
            // "a, b, c?" makes a and b required and c optional; "a?, b" is refused, so optional
            // columns can only stand at the end. A comma too many leaves an empty name and is
            // refused as well.
            for (QString name : value.split(u',')) {
                name = name.trimmed();
                const bool optional = name.endsWith(u'?');
                if (optional)
                    name.chop(1);
                if (name.isEmpty())
                    return failed(QStringLiteral("Ein Spaltenname ist leer."));
                if (optionalSeen && !optional)
                    return failed(QStringLiteral(
                        "Nach einer Spalte mit „?“ sind alle weiteren Spalten optional."));
                optionalSeen = optionalSeen || optional;
                // A name must lead to one column only, since fields and conditions refer to
                // columns by name. The "?" is already cut off, so "a, a?" counts as a repetition.
                for (const ColumnName& c : def.columns)
                    if (c.name == name)
                        return failed(QStringLiteral("Die Spalte „%1“ steht zweimal.").arg(name));
                def.columns.push_back({name, optional});
            }
        } else if (key == u"Überschrift") {
            if (!(s = needs(Framing::Delimited)))
                return Error{s.error()};
            // Split at the last "=", so that the heading may contain one: "a=b = x" gives heading
            // "a=b" and name "x". The test for eq > 0 covers both a missing "=" and an empty
            // heading.
            const qsizetype eq = value.lastIndexOf(u'=');
            const QString heading = eq > 0 ? value.left(eq).trimmed() : QString();
            const QString name = eq > 0 ? value.mid(eq + 1).trimmed() : QString();
            if (heading.isEmpty() || name.isEmpty())
                return failed(QStringLiteral("Erwartet wird „Überschrift = Spaltenname“."));
            def.headings.emplace_back(heading, name);
        } else if (key == u"Überspringen") {
            // Every line starts with an empty text, so an empty prefix would fit all of them.
            if (value.isEmpty())
                return failed(QStringLiteral("Der Anfang der zu überspringenden Zeilen fehlt."));
            def.skipPrefixes << value;
        } else if (key == u"Zeichensatz") {
            if (!(s = once()))
                return Error{s.error()};
            // Only here is upper or lower case ignored: "UTF-8" and "utf-8" mean the same, while
            // other values are compared as written.
            const QString v = value.toLower();
            if (v == u"utf-8")
                def.encoding = Encoding::Utf8;
            else if (v == u"windows-1252")
                def.encoding = Encoding::Windows1252;
            else if (v == u"erkennen")
                def.encoding = Encoding::Detect;
            else
                return failed(
                    QStringLiteral("Erwartet wird „utf-8“, „windows-1252“ oder „erkennen“."));
            encodingGiven = true;
        } else if (key == u"Nur wenn" || key == u"Privat") {
            Condition c;
            c.marksPrivate = key == u"Privat";
            c.text = value;
            static const std::pair<const char16_t*, Condition::Op> kOps[] = {
                {u"!~", Condition::Op::NotMatches},
                {u"≠", Condition::Op::NoneOf},
                {u"!=", Condition::Op::NoneOf},
                {u"~", Condition::Op::Matches},
                {u"=", Condition::Op::OneOf}};
            qsizetype at = -1;
            qsizetype opSize = 0;
            // The operator that stands first in the text wins. In "Nst != 5" the "!=" is found at
            // 4 and the "=" inside it at 5, so NoneOf is kept; in "Nst = a~b" the "~" belongs to
            // the value. An operator at 0 has no column before it and does not count.
            for (const auto& [op, kind] : kOps) {
                const qsizetype i = value.indexOf(QStringView(op));
                if (i > 0 && (at < 0 || i < at)) {
                    at = i;
                    opSize = QStringView(op).size();
                    c.op = kind;
                }
            }
            if (at < 0)
                return failed(QStringLiteral(
                    "Erwartet wird „Spalte = Werte“, „≠ Werte“, „~ Ausdruck“ oder „!~ Ausdruck“."));
            auto src = source(value.left(at).trimmed());
            if (!src)
                return Error{src.error()};
            c.source = *src;
            const QString rest = value.mid(at + opSize).trimmed();
            if (c.op == Condition::Op::Matches || c.op == Condition::Op::NotMatches) {
                // Anchoring makes the expression fit the whole value: "12" does not match "123".
                // Emptiness is tested on rest, because an empty expression is still valid once
                // anchored.
                c.pattern = QRegularExpression(QRegularExpression::anchoredPattern(rest));
                if (rest.isEmpty() || !c.pattern.isValid())
                    return failed(QStringLiteral("„%1“ ist kein gültiger Ausdruck: %2")
                                      .arg(rest, c.pattern.errorString()));
            } else {
                // Splitting an empty rest gives one empty value, so "Spalte =" is accepted and
                // compares with an empty text.
                for (const QString& v : rest.split(u','))
                    c.values << v.trimmed();
            }
            pendingConditions.emplace_back(lineNumber, std::move(c));
        } else if (key == u"Feld") {
            // For example "Datum, Uhrzeit | 1-14 | TT.MM.JJ HH:MM" reads both fields from one
            // source of 14 characters. Since "|" and "+" divide the entry, a column whose name
            // contains one of them cannot be a source here.
            const QStringList parts = value.split(u'|');
            if (parts.size() != 3)
                return failed(QStringLiteral(
                    "Ein Feld hat drei Angaben: Feld der Verbindung | Quelle | Form."));
            FieldRule rule;
            rule.line = lineNumber;
            for (const QString& t : parts[0].split(u',')) {
                auto target = targetNamed(t.trimmed());
                if (!target)
                    return failed(QStringLiteral("„%1“ ist kein Feld einer Verbindung (Datum, "
                                                 "Uhrzeit, Dauer, Nst, Rufnummer, Einheiten, "
                                                 "Betrag).")
                                      .arg(t.trimmed()));
                rule.targets.push_back(*target);
            }
            // The order counts: "Uhrzeit, Datum" is refused, as the combined form below is read as
            // date first, then time.
            const bool dateTime =
                rule.targets.size() == 2 && rule.targets[0] == Datum && rule.targets[1] == Uhrzeit;
            if (rule.targets.size() > 1 && !dateTime)
                return failed(QStringLiteral(
                    "Mehrere Felder aus einer Quelle gibt es nur als „Datum, Uhrzeit“."));
            // Each column of a call gets its value from at most one rule. The targets of earlier
            // rules are compared, pairs included, so „Uhrzeit“ alone collides with an earlier
            // „Datum, Uhrzeit“.
            for (const FieldRule& other : def.fields)
                for (store::CallColumn t : other.targets)
                    if (std::find(rule.targets.begin(), rule.targets.end(), t) !=
                        rule.targets.end())
                        return failed(QStringLiteral("Das Feld %1 steht schon in Zeile %2.")
                                          .arg(store::callFields()[size_t(t)].Name)
                                          .arg(other.line));
            for (const QString& part : parts[1].split(u'+')) {
                auto src = source(part.trimmed());
                if (!src)
                    return Error{src.error()};
                rule.sources.push_back(*src);
            }
            const QString form = parts[2].trimmed();
            if (dateTime) {
                // No date form has a blank in its name, so the first blank divides the two:
                // "TT.MM.JJ HH:MM:SS" gives DateDots2 and TimeHms. Text is refused for either
                // half, since it does not say where the date ends and the time begins.
                const qsizetype blank = form.indexOf(u' ');
                auto date = blank > 0 ? formFor(QStringView(form).left(blank), Datum)
                                      : std::optional<Form>();
                auto time = blank > 0 ? formFor(QStringView(form).mid(blank + 1), Uhrzeit)
                                      : std::optional<Form>();
                if (!date || !time || *date == Form::Text || *time == Form::Text)
                    return failed(QStringLiteral("„%1“ ist keine Form von Datum und Uhrzeit "
                                                 "(erwartet z. B. „TT.MM.JJ HH:MM“).")
                                      .arg(form));
                // For a pair, form holds the time's form and dateForm the date's; a rule with a
                // single target uses form alone, even when that target is Datum.
                rule.dateForm = *date;
                rule.form = *time;
            } else {
                auto f = formFor(form, rule.targets[0]);
                if (!f)
                    return failed(QStringLiteral("„%1“ ist keine Form des Feldes %2; möglich: %3.")
                                      .arg(form, store::callFields()[size_t(rule.targets[0])].Name,
                                           formsFor(rule.targets[0])));
                rule.form = *f;
            }
            // Only „Euro, Cent“ joins two sources, one for each part of the amount. Any other form
            // with "a + b" is refused, and so is „Euro, Cent“ with one source.
            const size_t wanted = rule.form == Form::AmountEuroCent ? 2 : 1;
            if (rule.sources.size() != wanted)
                return failed(wanted == 2
                                  ? QStringLiteral("„Euro, Cent“ liest zwei Quellen (a + b).")
                                  : QStringLiteral("Diese Form liest eine Quelle."));
            def.fields.push_back(std::move(rule));
        } else if (key == u"Wiedererkennung") {
            if (!(s = once()))
                return Error{s.error()};
            // An empty uniqueColumn stands for „Zeile“. The 7 is the length of "Spalte " with its
            // blank; nothing but blanks after it is refused.
            if (value == u"Zeile") {
                def.uniqueColumn.clear();
            } else if (value.startsWith(QStringLiteral("Spalte ")) &&
                       def.framing == Framing::Delimited && !value.mid(7).trimmed().isEmpty()) {
                def.uniqueColumn = value.mid(7).trimmed();
                uniqueLine = lineNumber;
            } else {
                return failed(QStringLiteral(
                    "Erwartet wird „Zeile“ oder, bei getrennten Feldern, „Spalte Name“."));
            }
        } else {
            // An unknown key is an error, so a misspelt one cannot drop out unnoticed.
            return failed(QStringLiteral("Den Schlüssel „%1“ gibt es nicht.").arg(key));
        }
    }

    // The whole definition: what must be there and what must fit together.
    if (!lines.error().isEmpty()) {
        // The loop also ends when the line reader meets a fault, so its error is asked for first;
        // otherwise the checks below would report keys as missing that merely were not reached.
        lineNumber = lines.lineNumber();
        return failed(lines.error());
    }
    // A missing key has no line of its own, so the messages that follow name the end of the text.
    lineNumber = lines.lineCount();
    if (def.name.isEmpty())
        return failed(QStringLiteral("„Name“ fehlt."));
    if (!framingGiven)
        return failed(QStringLiteral("„Rahmen“ fehlt."));
    if (!encodingGiven)
        return failed(QStringLiteral("„Zeichensatz“ fehlt."));
    if (def.framing == Framing::Fixed && def.lineLength == 0)
        return failed(QStringLiteral("„Zeilenlänge“ fehlt."));
    if (def.framing == Framing::Delimited) {
        if (def.separator.isNull())
            return failed(QStringLiteral("„Trennzeichen“ fehlt."));
        // True when both or neither are given: with a heading line and columns it compares true
        // with true, without either false with false. Exactly one of them has to name the columns.
        if (def.header == !def.columns.empty())
            return failed(QStringLiteral("Getrennte Felder brauchen entweder „Kopfzeile: ja“ "
                                         "oder „Spalten“, nicht beides."));
    }
    // Nothing below applies to call events: their fields are fixed, and the demand for Datum and
    // Nst would refuse every such definition.
    if (def.framing == Framing::CallEvents)
        return def;
    // Only these two must be filled; a definition may leave out the other columns.
    for (store::CallColumn needed : {Datum, Nst}) {
        const bool given = std::any_of(def.fields.begin(), def.fields.end(), [&](const auto& f) {
            return std::find(f.targets.begin(), f.targets.end(), needed) != f.targets.end();
        });
        if (!given)
            return failed(
                QStringLiteral("Das Feld %1 fehlt.").arg(store::callFields()[size_t(needed)].Name));
    }
    // With a heading line the names are known only when the data is read, so any name passes here.
    const auto knownColumn = [&](const QString& name) {
        return def.header || std::any_of(def.columns.begin(), def.columns.end(),
                                         [&](const ColumnName& c) { return c.name == name; });
    };
    // Sets lineNumber to the line where the source was written, as a side effect, so that the
    // message points there and not at the end of the text. The last position is from + length - 1:
    // from 5 with length 8 ends at 12.
    const auto checkSource = [&](const SourcePart& src, int line) -> Status {
        lineNumber = line;
        if (def.framing == Framing::Fixed && src.from + src.length - 1 > def.lineLength)
            return failed(QStringLiteral("Die Positionen %1-%2 reichen über die Zeilenlänge %3.")
                              .arg(src.from)
                              .arg(src.from + src.length - 1)
                              .arg(def.lineLength));
        if (def.framing == Framing::Delimited && !knownColumn(src.column))
            return failed(
                QStringLiteral("Die Spalte „%1“ steht nicht unter „Spalten“.").arg(src.column));
        return {};
    };
    for (const FieldRule& f : def.fields)
        for (const SourcePart& src : f.sources)
            if (Status s = checkSource(src, f.line); !s)
                return Error{s.error()};
    // Moved in the order they were written, each into the list its key stands for. The check comes
    // first, while the condition still holds its source.
    for (auto& [line, c] : pendingConditions) {
        if (Status s = checkSource(c.source, line); !s)
            return Error{s.error()};
        (c.marksPrivate ? def.privateConditions : def.conditions).push_back(std::move(c));
    }
    // Checked only now because „Spalten“ may follow „Wiedererkennung“; uniqueLine was kept for the
    // message.
    if (!def.uniqueColumn.isEmpty())
        if (Status s = checkSource({def.uniqueColumn, 0, 0}, uniqueLine); !s)
            return Error{s.error()};
    if (def.framing == Framing::Fixed) {
        // Fixed columns of two fields must not overlap: one of them would be misread.
        std::vector<std::pair<const SourcePart*, int>> all;
        // The pointers lead into def.fields, which must not change while they are in use. Sources
        // of conditions are not collected, so a condition may test positions that a field reads
        // too.
        for (const FieldRule& f : def.fields)
            for (const SourcePart& src : f.sources)
                all.emplace_back(&src, f.line);
        std::sort(all.begin(), all.end(),
                  [](const auto& a, const auto& b) { return a.first->from < b.first->from; });
        // Once sorted by start, comparing neighbours is enough: if any two sources overlap, some
        // neighbouring pair does. 1-8 and 8-12 collide, as 8 < 1 + 8; 1-8 and 9-13 do not.
        for (size_t i = 1; i < all.size(); ++i)
            if (all[i].first->from < all[i - 1].first->from + all[i - 1].first->length) {
                // The fault is reported at the later of the two lines and its text names the
                // earlier one, whichever position comes first.
                lineNumber = std::max(all[i].second, all[i - 1].second);
                return failed(QStringLiteral("Die Positionen überschneiden sich mit denen aus "
                                             "Zeile %1.")
                                  .arg(std::min(all[i].second, all[i - 1].second)));
            }
    }
    return def;
}

Result<Definition> Definition::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Die Formatdefinition „%1“ kann nicht gelesen werden (%2).")
                         .arg(path, file.errorString())};
    // A definition is a page of text; a huge file is not one.
    if (file.size() > 1 << 20)
        return Error{QStringLiteral("Die Formatdefinition „%1“ ist größer als 1 MB.").arg(path)};
    // Up to 1048576 bytes are read in one go. The path serves as the file name, so messages from
    // parse() show which file is meant.
    return parse(file.readAll(), path);
}

QString builtInFolder()
{
    return common::joinPath(common::resourceFolder(), QStringLiteral("formats"));
}

QString userFolder()
{
    return common::joinPath(common::dataFolder(), QStringLiteral("formats"));
}

// Built-in definitions come first, then the user's, each group sorted by name. findDefinition()
// relies on this order to prefer the user's.
std::vector<FoundDefinition> listDefinitions(const QString& builtIn, const QString& user)
{
    std::vector<FoundDefinition> found;
    for (const QString& folder : {builtIn, user}) {
        // An empty path must be skipped, because QDir would take it for the current directory and
        // list whatever lies there.
        if (folder.isEmpty())
            continue;
        std::vector<FoundDefinition> here;
        const QFileInfoList files =
            QDir(folder).entryInfoList({u'*' + kSuffix}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& info : files) {
            FoundDefinition d;
            d.file = info.filePath();
            d.builtIn = folder == builtIn;
            // Each file is parsed in full just to learn its name and description. A faulty one
            // stays in the list under its file name without the suffix, so that its fault can be
            // shown.
            auto def = Definition::load(d.file);
            if (def) {
                d.name = def->name;
                d.description = def->description;
            } else {
                d.name = info.completeBaseName();
                d.fault = def.error();
            }
            here.push_back(std::move(d));
        }
        // Sorted by the name inside the definition, which may differ from the file name. Being
        // stable, the sort leaves equal names in the order of their files.
        std::stable_sort(here.begin(), here.end(),
                         [](const auto& a, const auto& b) { return a.name < b.name; });
        found.insert(found.end(), here.begin(), here.end());
    }
    return found;
}

Result<Definition> findDefinition(const QString& name, const QString& builtIn, const QString& user)
{
    const std::vector<FoundDefinition> all = listDefinitions(builtIn, user);
    // The user's own first: a definition of the same name replaces the built-in one.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->name == name) {
            // A faulty match ends the search with its fault and does not fall back to a built-in
            // definition of the same name. Faulty files are found by their file name, as their own
            // name could not be read.
            if (!it->fault.isEmpty())
                return Error{it->fault};
            // The list holds only name and description, so the file is parsed again; it may have
            // changed in between, and then this result counts.
            return Definition::load(it->file);
        }
    QStringList names;
    // Faulty definitions are left out, and a name found in both folders is listed once.
    for (const FoundDefinition& d : all)
        if (d.fault.isEmpty() && !names.contains(d.name))
            names << d.name;
    return Error{QStringLiteral("Das Format „%1“ gibt es nicht (bekannt: %2).")
                     .arg(name, names.isEmpty() ? QStringLiteral("keines")
                                                : names.join(QStringLiteral(", ")))};
}

} // namespace orvan::formats
