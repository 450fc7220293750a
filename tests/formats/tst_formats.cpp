// Record formats as data: the definition reader refuses what it does not understand, with file,
// line and reason; the one record reader turns the lines of each built-in format, written after
// the layout its maker documents, into the texts the store's conversion reads.

#include "common/Paths.h"
#include "download/core/PbxLine.h"
#include "formats/Definition.h"
#include "formats/Proposal.h"
#include "formats/RecordReader.h"
#include "store/Call.h"
#include "tests/support/PbxLines.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>

using namespace orvan;

namespace {

// Points at the definitions in the source tree, not the installed copies, so a test can read them
// without going through the program's own search. With the variable unset the path becomes
// "/resources/formats" and loading from it fails.
QString sourceFormats()
{
    return qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") + QStringLiteral("/resources/formats");
}

// Returns a ready definition for tests that are about reading records, not definitions. The
// QVERIFY macros return without a value and cannot be used in a function that returns one, so a
// definition that does not load ends the whole run through qFatal with the reader's own message.
formats::Definition builtIn(const QString& name)
{
    auto def = formats::Definition::load(sourceFormats() + u'/' + name + QStringLiteral(".fmt"));
    if (!def)
        qFatal("%s", qPrintable(def.error()));
    // The value is moved out of the local result, which is not used again.
    return std::move(def).value();
}

// Puts a call's texts into one string in their stored order: date, time, duration, extension,
// number, units, amount. An empty text leaves its place between the bars, so "Büro|0301234567||"
// ends in empty units and an empty amount.
QString joined(const store::CallTexts& texts)
{
    QStringList parts;
    for (const QString& t : texts)
        parts << t;
    return parts.join(u'|');
}

// A failed check in here marks the test as failed but returns only from this helper; the calling
// test goes on. The file is flushed and closed when the object goes out of scope, so the bytes are
// on disk once the call returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A line of fixed columns: each text at its position (from 1), blanks between.
QByteArray fixedLine(int length, std::initializer_list<std::pair<int, const char*>> texts)
{
    QByteArray line(length, ' ');
    // Each text replaces exactly as many blanks as it has bytes, so the columns after it do not
    // move. "09:12AM" at position 10 takes the bytes at index 9 to 15. A text longer than its
    // column runs into the next one, and the text listed later wins.
    for (const auto& [position, text] : texts)
        line.replace(position - 1, qsizetype(qstrlen(text)), text);
    // Trailing blanks go, so a line ends with its last text and may be shorter than the length
    // asked for.
    while (line.endsWith(' '))
        line.chop(1);
    return line;
}

// Builds one line with its fixed columns. The last text is ten characters from position 106, so a
// line has 115 bytes before its CR LF, within the 120 the format allows, whatever the arguments
// are. An empty cost leaves blanks at 94 and moves nothing.
QByteArray smdr(const char* date, const char* time, const char* ext, const char* dial,
                const char* duration, const char* cost)
{
    return fixedLine(120, {{1, date},
                           {10, time},
                           {18, ext},
                           {24, "0001"},
                           {29, dial},
                           {80, "0'05"},
                           {85, duration},
                           {94, cost},
                           {106, "9876543210"}}) +
           "\r\n";
}

// The tests append rows to this header and often put a "sep=;" line before it, which moves the
// line numbers they expect by one.
const QByteArray kFritzHeader = "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n";
// Only the two rows of type 4 are expected as calls; the rows of type 1 and 2 are the two "not
// charged" records in the expectations. The last column is hours and minutes: "0:05" becomes
// 00:05:00 and "1:07" becomes 01:07:00.
const QByteArray kFritzRows = "4;14.03.24 09:12;Müller;0301234567;Büro;SIP: 4711;0:05\n"
                              "1;14.03.24 10:00;;0309876;Büro;SIP: 4711;0:02\n"
                              "2;14.03.24 10:30;;0309876;;SIP: 4711;0:00\n"
                              "4;15.03.24 17:45;;01701234567;ISDN-Gerät;SIP: 4711;1:07\n";
// The last of the rows above on its own, for placing one good row after malformed ones. It gives
// kFritzSecond.
const QByteArray kFritzLastRow = "4;15.03.24 17:45;;01701234567;ISDN-Gerät;SIP: 4711;1:07\n";
// The extension stays the name the export gives. It is no number the store knows, which is why
// builtInFormatsRead maps it before converting the texts.
const QString kFritzFirst = QStringLiteral("14.03.24|09:12|00:05:00|Büro|0301234567||");
const QString kFritzSecond = QStringLiteral("15.03.24|17:45|01:07:00|ISDN-Gerät|01701234567||");

// Sixteen fields with the awkward cases in them: doubled quotes inside a quoted field and a comma
// inside "SIP/trunk/03012345,60". There is no line end, so that tests can append further fields or
// leave the record as an unterminated last line.
const QByteArray kAsteriskAnswered =
    R"("","201","03012345","from-internal","""Büro"" <201>","SIP/201-00000001",)"
    R"("SIP/trunk-00000002","Dial","SIP/trunk/03012345,60","2024-03-14 09:12:00",)"
    R"("2024-03-14 09:12:05","2024-03-14 09:14:10","130","125","ANSWERED","DOCUMENTATION")";
// The duration comes from the 125 seconds between answer and end, 00:02:05, not from the 130 since
// the start, which would be 00:02:10. The time is that of the start, cut to the minute.
const QString kAsteriskCall = QStringLiteral("14.03.2024|09:12|00:02:05|201|03012345||");

// The same call in another layout of thirteen fields, again without a line end. Two codec fields
// make it fifteen, which still fits; three more fields make it sixteen, which does not.
const QByteArray kFreeswitchAnswered =
    R"("Büro","201","03012345","default","2024-03-14 09:12:00","2024-03-14 09:12:05",)"
    R"("2024-03-14 09:14:10","130","125","NORMAL_CLEARING",)"
    R"("a5c9f6c0-e752-11e3-8bfb-65b6c3cdac7d","","")";

// The line reader as it was before the exchange's line became a definition, byte for byte:
// the definition must cut every line as it did.
QString referenceField(const char* line, int position, int length, bool trimLeft = false)
{
    // Positions count from 1, as in the definitions. The view copies nothing, and the caller must
    // keep position and length inside the buffer.
    QByteArrayView bytes(line + position - 1, length);
    // Only blanks at the left go. Those at the right stay part of the text, so a definition that
    // trimmed both sides would fail the comparison.
    while (trimLeft && !bytes.isEmpty() && bytes.front() == ' ')
        bytes = bytes.sliced(1);
    return formats::decodeWindows1252(bytes);
}

store::CallTexts referenceLine(QByteArrayView line)
{
    // Works on a full 64-byte copy, so the fixed offsets below are valid for a line of any length:
    // a longer one is cut and a shorter one filled up.
    char l[64];
    const qsizetype size = std::min<qsizetype>(line.size(), 64);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (size > 0)
        std::memcpy(l, line.data(), size_t(size));
    // With a full line this fills nothing; with an empty one it makes 64 blanks.
    std::memset(l + size, ' ', size_t(64 - size));
    // Only the digits' places are taken and the dots are put in, so whatever byte separates them
    // in the line does not matter: "24x12x97" gives "24.12.97".
    const char date[8] = {l[1], l[2], '.', l[4], l[5], '.', l[7], l[8]};
    // The comma is put in the same way, in place of the byte at offset 59. "    ,44" keeps its
    // four leading blanks here and loses them in the trimming below, which leaves ",44".
    const char amount[7] = {l[55], l[56], l[57], l[58], ',', l[60], l[61]};
    store::CallTexts item;
    item[store::Datum] = referenceField(date, 1, 8);
    // Position 11 is offset 10 in the buffer. Time, duration and extension are taken untrimmed,
    // blanks included.
    item[store::Uhrzeit] = referenceField(l, 11, 5);
    item[store::Dauer] = referenceField(l, 17, 8);
    item[store::Nst] = referenceField(l, 27, 1);
    item[store::Rufnummer] = referenceField(l, 29, 20, true);
    item[store::Einheiten] = referenceField(l, 50, 5, true);
    item[store::Betrag] = referenceField(amount, 1, 7, true);
    return item;
}

} // namespace

// Qt Test runs the private slots in the order they stand here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row and takes its values with
// QFETCH by column name.
class TestFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. builtInsAreFoundWithTheirFiles expects exactly the built-in
    // names, so a definition left in the user's folder would make it fail.
    void initTestCase() { test::resetUserFolders(); }

    // Every built-in definition reads, and the program finds it where it installs them.
    void builtInsAreFoundWithTheirFiles()
    {
        // The list is compared as a whole, so the order counts too: the built-ins are expected
        // sorted by name. A new built-in format has to be added here and to the counts in the
        // tests below.
        const QStringList expected{QStringLiteral("asterisk-csv"),
                                   QStringLiteral("freeswitch-csv"),
                                   QStringLiteral("fritzbox-callmonitor"),
                                   QStringLiteral("fritzbox-csv"),
                                   QStringLiteral("orvan308"),
                                   QStringLiteral("panasonic-smdr")};
        QStringList names;
        for (const formats::FoundDefinition& d : formats::listDefinitions()) {
            // The fault is checked first and shown as the message, so a definition that no longer
            // parses tells its reason and not just that the names differ.
            QVERIFY2(d.fault.isEmpty(), qPrintable(d.fault));
            QVERIFY(d.builtIn);
            // Only the name of the folder is checked, as the path above it depends on where the
            // program is installed.
            QCOMPARE(QFileInfo(d.file).dir().dirName(), QStringLiteral("formats"));
            names << d.name;
        }
        QCOMPARE(names, expected);
        // The same names are read once more from the source tree, independent of the search that
        // listDefinitions does.
        for (const QString& name : expected)
            QVERIFY_OK(
                formats::Definition::load(sourceFormats() + u'/' + name + QStringLiteral(".fmt")));
    }

    // The user's own definitions come after the built-in ones; one of a built-in name is the
    // one --format takes; a faulty one is listed with its fault and never read.
    void userDefinitionsStandBesideTheBuiltIns()
    {
        const QString user = formats::userFolder();
        QVERIFY(QDir().mkpath(user));
        // The copy keeps the name fritzbox-csv in its text while the file is called meine.fmt, so
        // the checks below can tell whether a definition goes by its text or by its file.
        QFile::copy(sourceFormats() + QStringLiteral("/fritzbox-csv.fmt"),
                    user + QStringLiteral("/meine.fmt"));
        QFile mine(user + QStringLiteral("/meine.fmt"));
        QVERIFY(mine.open(QIODevice::ReadWrite));
        QByteArray text = mine.readAll();
        // The changed type is the mark by which the copy is told from the built-in later on.
        text.replace("Nur wenn: Typ = 4", "Nur wenn: Typ = 3");
        // Reading left the position at the end. Cutting the file to nothing also brings the
        // position back to the start, so the write replaces the old text and does not follow it.
        mine.resize(0);
        mine.write(text);
        mine.close();
        // The first line is good and the second has a key that does not exist, hence "Zeile 2" in
        // the fault.
        writeFile(user + QStringLiteral("/kaputt.fmt"), "Name: kaputt\nFarbe: blau\n");

        const auto all = formats::listDefinitions();
        // Six built-ins and the two files written above; the faulty one counts as well.
        QCOMPARE(all.size(), size_t(8));
        // The entries at 6 and 7 are the first after the built-ins. The copy comes before kaputt
        // although meine.fmt sorts after kaputt.fmt as a file name.
        QCOMPARE(all[6].name, QStringLiteral("fritzbox-csv"));
        QVERIFY(!all[6].builtIn);
        QCOMPARE(all[7].name, QStringLiteral("kaputt"));
        QVERIFY(all[7].fault.contains(QStringLiteral("Zeile 2")));
        // Two definitions now have this name, and the user's must be the one returned.
        auto found = formats::findDefinition(QStringLiteral("fritzbox-csv"));
        QVERIFY_OK(found);
        QCOMPARE(found->file, user + QStringLiteral("/meine.fmt"));
        // The 3 shows that the changed text was read, not just that the path is the user's.
        QCOMPARE(found->conditions.front().values, QStringList{QStringLiteral("3")});
        // Asking for a faulty definition by name gives its own fault, with the key it does not
        // know, not a message that there is no such format.
        const auto broken = formats::findDefinition(QStringLiteral("kaputt"));
        QVERIFY(!broken && broken.error().contains(QStringLiteral("„Farbe“")));
        // For a name nobody has, the error lists names that exist.
        const auto unknown = formats::findDefinition(QStringLiteral("3cx"));
        QVERIFY(!unknown && unknown.error().contains(QStringLiteral("asterisk-csv")));
        // Takes both files away again, so they do not stay behind for later tests or another run.
        QDir(user).removeRecursively();
    }

    // Each row is a definition with one fault, the line that must be reported and a part of the
    // reason. Where something is missing or two settings exclude each other, the fault shows only
    // once the text has been read, and the last line is reported.
    void faultyDefinitionsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "Name: t\nRahmen: getrennt\nTrennzeichen: ;\nKopfzeile: ja\n"
                                "Zeichensatz: utf-8\n";
        const QByteArray fields = "Feld: Datum | D | TT.MM.JJ\nFeld: Nst | N | Kennung\n";
        QTest::newRow("unknown key") << QByteArray(head + "Farbe: blau\n" + fields) << 6
                                     << QStringLiteral("Den Schlüssel „Farbe“ gibt es nicht.");
        QTest::newRow("field without form")
            << QByteArray(head + "Feld: Datum | D\n") << 6 << QStringLiteral("drei Angaben");
        // The form is a valid one, but for a date. The message must list the forms that the field
        // Dauer does take.
        QTest::newRow("form of another field")
            << QByteArray(head + fields + "Feld: Dauer | X | TT.MM.JJ\n") << 8
            << QStringLiteral("keine Form des Feldes Dauer; möglich: „Text“, „HH:MM:SS“");
        QTest::newRow("field twice")
            << QByteArray(head + fields +
                          "Feld: Datum, Uhrzeit | X | "
                          "TT.MM.JJ HH:MM\n")
            << 8 << QStringLiteral("Das Feld Datum steht schon in Zeile 6");
        QTest::newRow("no extension") << QByteArray(head + "Feld: Datum | D | TT.MM.JJ\n") << 6
                                      << QStringLiteral("Das Feld Nst fehlt.");
        QTest::newRow("no date") << QByteArray(head + "Feld: Nst | N | Kennung\n") << 6
                                 << QStringLiteral("Das Feld Datum fehlt.");
        // "Name: t\n" has eight bytes, so mid(8) drops just the first line. Four lines of the head
        // and two fields remain, which makes 6 the last line.
        QTest::newRow("no name") << QByteArray(head.mid(8) + fields) << 6
                                 << QStringLiteral("„Name“ fehlt.");
        QTest::newRow("name twice") << QByteArray(head + "Name: u\n" + fields) << 6
                                    << QStringLiteral("„Name“ steht schon in Zeile 1.");
        QTest::newRow("bad name") << QByteArray("Name: Mein Format\n") << 1
                                  << QStringLiteral("Kleinbuchstaben");
        QTest::newRow("no key") << QByteArray(head + "Feld Datum\n") << 6
                                << QStringLiteral("Schlüssel: Wert");
        // The single byte FC is ü in Windows-1252 but no valid UTF-8. The r after it is no
        // hexadecimal digit and so ends the escape.
        QTest::newRow("not utf-8") << QByteArray(head + "Beschreibung: B\xfcro\n" + fields) << 6
                                   << QStringLiteral("kein UTF-8-Text");
        // The group is opened and never closed, so the regular expression does not compile.
        QTest::newRow("bad expression") << QByteArray(head + fields + "Nur wenn: T ~ ([0-9]\n") << 8
                                        << QStringLiteral("kein gültiger Ausdruck");
        QTest::newRow("condition without operator") << QByteArray(head + fields + "Nur wenn: T 4\n")
                                                    << 8 << QStringLiteral("„Spalte = Werte“");
        QTest::newRow("header and columns")
            << QByteArray(head + "Spalten: D, N\n" + fields) << 8 << QStringLiteral("nicht beides");
        QTest::newRow("column not declared")
            << QByteArray(
                   "Name: t\nRahmen: getrennt\nTrennzeichen: ,\nSpalten: D, N?\n"
                   "Zeichensatz: utf-8\nFeld: Datum | D | TT.MM.JJ\nFeld: Nst | X | Kennung\n")
            << 7 << QStringLiteral("Die Spalte „X“ steht nicht unter „Spalten“.");
        QTest::newRow("required column after optional")
            << QByteArray("Name: t\nRahmen: getrennt\nTrennzeichen: ,\nSpalten: D?, N\n") << 4
            << QStringLiteral("alle weiteren Spalten optional");
        const QByteArray fixed = "Name: f\nRahmen: fest\nZeilenlänge: 20\nZeichensatz: utf-8\n";
        // Ranges include both ends: 1-8 and 8 share a single position, which is already an
        // overlap.
        QTest::newRow("overlapping columns")
            << QByteArray(fixed + "Feld: Datum | 1-8 | TT.MM.JJ\nFeld: Nst | 8 | Kennung\n") << 6
            << QStringLiteral("überschneiden sich mit denen aus Zeile 5");
        // Position 21 is just one past the line length of 20, the smallest case that must be
        // refused.
        QTest::newRow("beyond the line")
            << QByteArray(fixed + "Feld: Datum | 1-8 | TT.MM.JJ\nFeld: Nst | 21 | Kennung\n") << 6
            << QStringLiteral("reichen über die Zeilenlänge 20");
        QTest::newRow("not positions") << QByteArray(fixed + "Feld: Datum | Datum | TT.MM.JJ\n")
                                       << 5 << QStringLiteral("keine Positionen");
        // Without "Zeilenlänge" the text has only five lines, and the missing setting is reported
        // at the last.
        QTest::newRow("line length missing")
            << QByteArray(
                   "Name: f\nRahmen: fest\nZeichensatz: utf-8\nFeld: Datum | 1-8 | TT.MM.JJ\n"
                   "Feld: Nst | 10 | Kennung\n")
            << 5 << QStringLiteral("„Zeilenlänge“ fehlt.");
        QTest::newRow("setting of the other framing")
            << QByteArray(fixed + "Trennzeichen: ;\n") << 5
            << QStringLiteral("gilt nur für „Rahmen: "
                              "getrennt“");
        // The form joins two amounts, but only one range is given.
        QTest::newRow("euro and cent need two sources")
            << QByteArray(fixed + "Feld: Betrag | 1-4 | Euro, Cent\n") << 5
            << QStringLiteral("zwei Quellen");
        QTest::newRow("unique column of fixed columns")
            << QByteArray(fixed + "Wiedererkennung: Spalte x\n") << 5
            << QStringLiteral("Spalte Name");
    }

    void faultyDefinitionsAreRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        // The path is only used in messages, so the file need not exist.
        const auto def = formats::Definition::parse(text, QStringLiteral("/x/test.fmt"));
        QVERIFY(!def);
        // The start of the message is compared exactly, with file and line; of the reason only a
        // part, so its wording may grow around it.
        const QString prefix =
            QStringLiteral("Die Formatdefinition „/x/test.fmt“ ist fehlerhaft, Zeile %1: ")
                .arg(line);
        QVERIFY2(def.error().startsWith(prefix), qPrintable(def.error()));
        QVERIFY2(def.error().contains(reason), qPrintable(def.error()));
    }

    // Each built-in format read from lines of its documented layout: the calls' texts, how
    // many records are no charged calls, which lines fit no layout, or why the file is none.
    void builtInFormatsRead_data()
    {
        // The columns calls, notCharged and badLines hold for a file that is read. A text in
        // refused means the whole file must be turned down. Bad lines are counted from 1 in the
        // file, with sep line and header.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("notCharged");
        QTest::addColumn<QList<int>>("badLines");
        QTest::addColumn<QString>("refused");
        const QString fritz = QStringLiteral("fritzbox-csv");
        const QStringList fritzCalls{kFritzFirst, kFritzSecond};

        QTest::newRow("fritzbox: sep line, with Name")
            << fritz << QByteArray("sep=;\n" + kFritzHeader + kFritzRows) << fritzCalls << 2
            << QList<int>{} << QString();
        // The columns are found by their names in the header, so one more column before
        // Nebenstelle must not shift what is read.
        QTest::newRow("fritzbox: Landes-/Ortsnetzbereich, CR LF")
            << fritz
            << QByteArray("sep=;\r\nTyp;Datum;Name;Rufnummer;Landes-/Ortsnetzbereich;Nebenstelle;"
                          "Eigene Rufnummer;Dauer\r\n"
                          "4;14.03.24 09:12;Müller;0301234567;Berlin;Büro;SIP: 4711;0:05\r\n"
                          "1;14.03.24 10:00;;0309876;Berlin;Büro;SIP: 4711;0:02\r\n")
            << QStringList{kFritzFirst} << 1 << QList<int>{} << QString();
        QTest::newRow("fritzbox: older firmware without Name and sep line")
            << fritz
            << QByteArray("Typ;Datum;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n"
                          "4;14.03.24 09:12;0301234567;Büro;4711;0:05\n")
            << QStringList{kFritzFirst} << 0 << QList<int>{} << QString();
        QTest::newRow("fritzbox: English header")
            << fritz
            << QByteArray("sep=;\nType;Date;Name;Number;Extension;Own Number;Duration\n"
                          "4;14.03.24 09:12;Müller;0301234567;Büro;SIP: 4711;0:05\n")
            << QStringList{kFritzFirst} << 0 << QList<int>{} << QString();
        // FC cannot be UTF-8, so the file has to be taken as Windows-1252; Büro then comes out the
        // same as from the UTF-8 rows.
        QTest::newRow("fritzbox: Windows-1252, detected")
            << fritz
            << QByteArray("sep=;\n" + kFritzHeader +
                          "4;14.03.24 09:12;M\xfcller;"
                          "0301234567;B\xfcro;SIP: 4711;0:05\n")
            << QStringList{kFritzFirst} << 0 << QList<int>{} << QString();
        // The byte order mark stands before "sep=;" and must not hide it. The second sep line and
        // header in the middle of the file are passed over: they are neither bad lines nor counted
        // among the two not charged.
        QTest::newRow("fritzbox: byte order mark, two exports joined")
            << fritz
            << QByteArray("\xEF\xBB\xBFsep=;\n" + kFritzHeader + kFritzRows + "sep=;\n" +
                          kFritzHeader)
            << fritzCalls << 2 << QList<int>{} << QString();
        QTest::newRow("fritzbox: malformed lines")
            << fritz
            << QByteArray("sep=;\n" + kFritzHeader +
                          "4;2024-03-14 09:12;;0301234567;Büro;SIP: 4711;0:05\n"
                          "4;14.03.24 09:12;;0301234567;Büro;SIP: 4711;5 Min\n"
                          "4;14.03.24 09:12;\"Müller;0301234567;Büro;SIP: 4711;0:05\n"
                          "4;14.03.24 09:12;;0301234567;Büro;SIP: 4711;0:05;zuviel\n" +
                          kFritzLastRow)
            << QStringList{kFritzSecond} << 0 << QList<int>{3, 4, 5, 6} << QString();
        // A column missing from the header concerns every row, so the file is refused as a whole
        // and not line by line.
        QTest::newRow("fritzbox: header without Dauer")
            << fritz << QByteArray("Typ;Datum;Name;Rufnummer;Nebenstelle\n4;14.03.24 09:12;;1;B\n")
            << QStringList{} << 0 << QList<int>{}
            << QStringLiteral("die Kopfzeile (Zeile 1) nennt die Spalte „Dauer“ nicht");

        const QString asterisk = QStringLiteral("asterisk-csv");
        QTest::newRow("asterisk: 16 fields, quoted commas and quotes")
            << asterisk << QByteArray(kAsteriskAnswered + "\n") << QStringList{kAsteriskCall} << 0
            << QList<int>{} << QString();
        // The constants are copied before replacing, as replace changes the array it is called on.
        // Two appended fields make eighteen, and numbers without quotes must read like quoted
        // ones.
        QTest::newRow("asterisk: with uniqueid and userfield, unquoted numbers")
            << asterisk
            << QByteArray(QByteArray(kAsteriskAnswered).replace(R"("130","125")", "130,125") +
                          R"(,"1710407520.1","")" + "\n")
            << QStringList{kAsteriskCall} << 0 << QList<int>{} << QString();
        QTest::newRow("asterisk: not answered, incoming, malformed")
            << asterisk
            << QByteArray(
                   QByteArray(kAsteriskAnswered).replace("ANSWERED", "NO ANSWER") + "\n" +
                   QByteArray(kAsteriskAnswered).replace(R"("201")", R"("030999999")") + "\n" +
                   kAsteriskAnswered.left(kAsteriskAnswered.lastIndexOf(',')) + "\n" +
                   QByteArray(kAsteriskAnswered).replace("2024-03-14 09:12:00", "14.03.2024") +
                   "\n" + kAsteriskAnswered + "\n" + kAsteriskAnswered.left(40))
            << QStringList{kAsteriskCall} << 2 << QList<int>{3, 4, 6} << QString();
        // Where no line fits, the file is refused with the reason of its first line. The
        // semicolons separate nothing here, so that line counts as one field.
        QTest::newRow("asterisk: no line fits")
            << asterisk << QByteArray("Typ;Datum;Dauer\n4;14.03.24;0:05\n") << QStringList{} << 0
            << QList<int>{} << QStringLiteral("keine Zeile passt (Zeile 1: Zeile 1 hat 1 Feld,");

        const QString freeswitch = QStringLiteral("freeswitch-csv");
        // The second record has no line end and must still be read.
        QTest::newRow("freeswitch: with and without codecs")
            << freeswitch
            << QByteArray(kFreeswitchAnswered + R"(,"PCMA","PCMA")" + "\n" + kFreeswitchAnswered)
            << QStringList{kAsteriskCall, kAsteriskCall} << 0 << QList<int>{} << QString();
        // Zero seconds and the context public are fitting records that are no charged calls. They
        // keep the file from being refused, although it gives no call and its other two lines are
        // bad.
        QTest::newRow("freeswitch: unanswered, other context, malformed")
            << freeswitch
            << QByteArray(QByteArray(kFreeswitchAnswered).replace(R"("125")", R"("0")") + "\n" +
                          QByteArray(kFreeswitchAnswered).replace("default", "public") + "\n" +
                          QByteArray(kFreeswitchAnswered).replace("2024-03-14 09:12:00", "heute") +
                          "\n" + kFreeswitchAnswered + ",\"\",\"\",\"\"\n")
            << QStringList{} << 2 << QList<int>{3, 4} << QString();

        const QString panasonic = QStringLiteral("panasonic-smdr");
        // The month comes first, so 03/14/24 is 14.03.24, and 12:30AM is half past midnight,
        // 00:30. The heading and its rule are passed over uncounted. The line of extension 202
        // ends in CR alone and must still be separated from the next. "<I>" and "EXT204" in the
        // dialled number make the two not charged.
        QTest::newRow("panasonic: header, AM and PM, CR line ends")
            << panasonic
            << QByteArray(
                   QByteArray("Date     Time    Ext   CO   Dial Number\r\n"
                              "--------------------------------------\r\n") +
                   smdr("03/14/24", "09:12AM", "201", "03012345", "00:02'05", "00001.20EUR") +
                   smdr("03/14/24", "12:30AM", "202", "0891234", "00:00'40", "00000.10EUR")
                       .replace("\r\n", "\r") +
                   smdr("03/14/24", "01:07PM", "203", "<I>0309876", "00:10'00", "") +
                   smdr("03/14/24", "01:08PM", "203", "EXT204", "00:01'00", ""))
            << QStringList{QStringLiteral("14.03.24|09:12|00:02:05|201|03012345||1,20"),
                           QStringLiteral("14.03.24|00:30|00:00:40|202|0891234||0,10")}
            << 2 << QList<int>{} << QString();
        // One fault per line: hour 13 with PM, a date in another form, a colon for the apostrophe,
        // 135 characters where 120 are allowed, a comma for the point in the cost. With nothing
        // left that fits, the file is refused.
        QTest::newRow("panasonic: malformed time and date, line too long")
            << panasonic
            << QByteArray(
                   smdr("03/14/24", "13:12PM", "201", "03012345", "00:02'05", "00001.20EUR") +
                   smdr("2024-3-14", "09:12AM", "201", "03012345", "00:02'05", "00001.20EUR") +
                   smdr("03/14/24", "09:12AM", "201", "03012345", "00:02:05", "00001.20EUR") +
                   smdr("03/14/24", "09:12AM", "201", "03012345", "00:02'05", "00001.20EUR")
                       .replace("\r\n", QByteArray(QByteArray(20, 'x') + "\r\n")) +
                   smdr("03/14/24", "01:07PM", "201", "03012345", "00:02'05", "00001,20EUR"))
            << QStringList{} << 0 << QList<int>{1, 2, 3, 4, 5}
            << QStringLiteral("keine Zeile passt");
    }

    void builtInFormatsRead()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, calls);
        QFETCH(int, notCharged);
        QFETCH(QList<int>, badLines);
        QFETCH(QString, refused);
        const auto read = formats::readRecords(builtIn(format), bytes);
        // A refused row ends here, after checking that the error gives the reason and names the
        // format.
        if (!refused.isEmpty()) {
            QVERIFY(!read);
            QVERIFY2(read.error().contains(refused), qPrintable(read.error()));
            QVERIFY(read.error().contains(format));
            return;
        }
        QVERIFY_OK(read);
        QStringList got;
        // The records must come in the order of the file, as the list is compared as a whole.
        for (const formats::Record& r : read->records) {
            got << joined(r.texts);
            // What the reader gives is what the one conversion reads, once the exchange's name
            // for the extension is mapped to one of the eight.
            store::CallTexts mapped = r.texts;
            mapped[store::Nst] = QStringLiteral("1");
            QVERIFY_OK(store::parseCall(mapped));
        }
        QCOMPARE(got, calls);
        QCOMPARE(read->notCharged, qint64(notCharged));
        QList<int> bad;
        // Besides the list of line numbers, each reason has to name its own line, so that it can
        // be shown alone.
        for (const formats::BadRecord& b : read->bad) {
            bad << b.line;
            QVERIFY2(b.reason.contains(QStringLiteral("Zeile %1").arg(b.line)),
                     qPrintable(b.reason));
        }
        QCOMPARE(bad, badLines);
    }

    // A record is known again by its unique column where it has one, else by its bytes: the
    // same call in a later, longer file has the same key; two different records never do.
    void recordsAreKnownAgain()
    {
        const auto asterisk = builtIn(QStringLiteral("asterisk-csv"));
        // The same call twice: once with the two further fields, the first of them its unique
        // value, and once in the shorter form without them.
        const QByteArray withId = QByteArray(kAsteriskAnswered) + R"(,"1710407520.1","")" + "\n";
        auto first = formats::readRecords(asterisk, QByteArray(withId + kAsteriskAnswered + "\n"));
        QVERIFY_OK(first);
        QCOMPARE(first->records.size(), size_t(2));
        // The letter in front tells the kind of key, u for the unique column and b for the bytes,
        // so a value from the column cannot be taken for a key made from bytes.
        QCOMPARE(first->records[0].key, QByteArray("u1710407520.1"));
        QCOMPARE(first->records[1].key.front(), 'b');
        // The b and 32 characters, however long the record is.
        QCOMPARE(first->records[1].key.size(), 33);
        // The same bytes in another file, after a line end of another kind: the same key.
        auto again =
            formats::readRecords(asterisk, QByteArray("\r\n" + kAsteriskAnswered + "\r\n"));
        QVERIFY_OK(again);
        // Neither the position in the file nor the line end goes into the key.
        QCOMPARE(again->records[0].key, first->records[1].key);
        QCOMPARE(again->records[0].line, 2);
        QCOMPARE(again->records[0].offset, 2);
        QCOMPARE(again->records[0].length, kAsteriskAnswered.size());

        const auto fritz = builtIn(QStringLiteral("fritzbox-csv"));
        auto rows = formats::readRecords(fritz, QByteArray(kFritzHeader + kFritzRows));
        QVERIFY_OK(rows);
        // Two rows of one export that differ in their contents must not get the same key, or one
        // call would pass for the other.
        QVERIFY(rows->records[0].key != rows->records[1].key);
    }

    // An encoding error names its line; a definition of UTF-8 reads no Windows-1252 byte.
    void encodingErrorsNameTheLine()
    {
        QByteArray text;
        QFile file(sourceFormats() + QStringLiteral("/fritzbox-csv.fmt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The built-in definition detects the encoding and would accept the byte FC. Only with the
        // encoding fixed to UTF-8 is it an error.
        text = file.readAll().replace("Zeichensatz: erkennen", "Zeichensatz: utf-8");
        auto def = formats::Definition::parse(text, QStringLiteral("utf8.fmt"));
        QVERIFY_OK(def);
        auto read = formats::readRecords(
            *def, QByteArray(kFritzHeader + kFritzRows + "4;15.03.24 17:45;;017;B\xfcro;1;1:07\n"));
        QVERIFY_OK(read);
        // The two calls before it are still read: the bad byte costs only its own line.
        QCOMPARE(read->records.size(), size_t(2));
        QCOMPARE(read->bad.size(), size_t(1));
        QCOMPARE(read->bad[0].line, 6);
        QCOMPARE(read->bad[0].reason, QStringLiteral("Zeile 6 ist kein gültiger UTF-8-Text."));
    }

    // The README's example of a definition of one's own reads, and reads what it says.
    void readmeExampleReads()
    {
        QFile readme(qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QByteArray text = readme.readAll();
        // The definition is cut out of the README by its first line, so that line must keep its
        // text there. The next line takes everything up to the fence that closes the code block.
        const qsizetype from = text.indexOf("Name: 3cx-csv");
        QVERIFY(from > 0);
        const QByteArray definition = text.mid(from, text.indexOf("```", from) - from);
        auto def = formats::Definition::parse(definition, QStringLiteral("README.md"));
        QVERIFY_OK(def);
        // Of the three data lines one is a call: 125 seconds become 00:02:05, the time loses its
        // seconds, and "0.12 EUR" becomes "0,12". Zero seconds and Inbound are the two not
        // charged, and the line with # is not counted among them.
        auto read = formats::readRecords(
            *def, QByteArray("Date,Beginn,Nebenstelle,Ziel,Dauer (s),Richtung,Kosten\n"
                             "# Export vom 15.03.2024\n"
                             "2024-03-14,09:12:30,201,03012345,125,Outbound,0.12 EUR\n"
                             "2024-03-14,09:20:00,201,03012345,0,Outbound,0.00\n"
                             "2024-03-14,09:30:00,202,03012345,60,Inbound,\n"));
        QVERIFY_OK(read);
        QCOMPARE(read->records.size(), size_t(1));
        QCOMPARE(joined(read->records[0].texts),
                 QStringLiteral("14.03.2024|09:12|00:02:05|201|03012345||0,12"));
        QCOMPARE(read->notCharged, qint64(2));
    }

    // The exchange's 64-byte lines through the definition give exactly the texts of the line
    // reader before it, whatever the bytes: good lines, lines of any byte, shorter lines, a
    // fragment at the end; the download's line reader is that definition.
    void orvan308MatchesTheLineReader()
    {
        QByteArray bytes = test::goodLines(40);
        // Record 40, after the forty good lines: odd date separators, blanks around the number and
        // an amount without euros, checked by name at the end.
        bytes += test::pbxLine(QStringLiteral("24x12x97"), QStringLiteral("8:15"),
                               QStringLiteral("00:03:20"), QStringLiteral(" "),
                               QStringLiteral("  089 123  "), QString(), QStringLiteral("    ,44"));
        // A fixed seed gives the same bytes in each run, so a failure can be repeated.
        QRandomGenerator random(308);
        // Two hundred lines of 64 random bytes. Bytes that look like line ends are among the
        // possible values and must not split a line, as this format goes by length alone.
        for (int i = 0; i < 64 * 200; ++i)
            bytes += char(random.bounded(256));
        // Eleven bytes, too few for a line: they are to be reported as a fragment, not as a record
        // or a bad line.
        bytes += "24.12.97 08";
        auto read = formats::readRecords(builtIn(QStringLiteral("orvan308")), bytes);
        QVERIFY_OK(read);
        // 40 good lines, the one built above and 200 random ones.
        QCOMPARE(read->records.size(), size_t(241));
        QVERIFY(read->bad.empty());
        QCOMPARE(read->fragment, qint64(11));
        for (size_t i = 0; i < read->records.size(); ++i) {
            const formats::Record& r = read->records[i];
            // The lines follow each other without a gap, so record i starts at 64 times i.
            QCOMPARE(r.offset, qint64(i) * 64);
            const QByteArrayView line = QByteArrayView(bytes).sliced(r.offset, 64);
            QCOMPARE(r.texts, referenceLine(line));
            QCOMPARE(download::parsePbxLine(line), r.texts);
            // A shorter line is read as if padded with blanks.
            QCOMPARE(download::parsePbxLine(line.first(i % 64)), referenceLine(line.first(i % 64)));
        }
        QCOMPARE(read->records[40].texts[store::Betrag], QStringLiteral(",44"));
        QCOMPARE(read->records[40].texts[store::Datum], QStringLiteral("24.12.97"));
    }

    // The format a window proposes for a file, from its first lines: each built-in's own
    // lines give its name (headers, line ends and encodings of its variants too); a file in
    // none gives no name and says what each format expects.
    void formatIsProposedFromTheFirstLines_data()
    {
        // An empty name in the second column means that no format may be proposed.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("orvan308") << test::goodLines(3) << QStringLiteral("orvan308");
        // The incomplete line at the end, as left by an interrupted download, must not speak
        // against the format.
        QTest::newRow("orvan308, a fragment at the end")
            << QByteArray(test::goodLines(2) + "24.12.97 08") << QStringLiteral("orvan308");
        QTest::newRow("fritzbox, sep line") << QByteArray("sep=;\r\n" + kFritzHeader + kFritzRows)
                                            << QStringLiteral("fritzbox-csv");
        // No charged call is in these lines. The proposal asks whether they fit the layout, not
        // whether they give calls.
        QTest::newRow("fritzbox, only incoming calls in English")
            << QByteArray("Type;Date;Name;Number;Extension;Own Number;Duration\n"
                          "1;14.03.24 10:00;;0309876;Büro;SIP: 4711;0:02\n")
            << QStringLiteral("fritzbox-csv");
        // A single bad line must not cost the proposal, as reading would also just report it and
        // go on.
        QTest::newRow("fritzbox, one malformed line among good ones")
            << QByteArray(kFritzHeader + "4;14.03.24 09:12;;0301234567;Büro;SIP: 4711;5 Min\n" +
                          kFritzRows)
            << QStringLiteral("fritzbox-csv");
        QTest::newRow("asterisk") << QByteArray(kAsteriskAnswered + "\n" + kAsteriskAnswered)
                                  << QStringLiteral("asterisk-csv");
        QTest::newRow("freeswitch, with codecs")
            << QByteArray(kFreeswitchAnswered + R"(,"PCMA","PCMA")" + "\n")
            << QStringLiteral("freeswitch-csv");
        QTest::newRow("panasonic, with its heading")
            << QByteArray("Date     Time    Ext   CO   Dial Number\r\n" +
                          smdr("03/14/24", "09:12AM", "201", "03012345", "00:02'05", "00001.20EUR"))
            << QStringLiteral("panasonic-smdr");
        // The number of fields changes from line to line with the event, so a format of this kind
        // cannot be told by one fixed count.
        QTest::newRow("call monitor")
            << QByteArray("14.03.24 09:12:01;CALL;0;11;4711;0301234567;SIP0;\n"
                          "14.03.24 09:12:09;CONNECT;0;11;0301234567;\n"
                          "14.03.24 09:14:14;DISCONNECT;0;125;\n")
            << QStringLiteral("fritzbox-callmonitor");
        QTest::newRow("unknown: a letter") << QByteArray("Sehr geehrte Damen und Herren,\n\n"
                                                         "anbei die Rechnung.\n")
                                           << QString();
        // Five fields separated by commas: the separator alone is not enough, as the formats with
        // commas expect more fields.
        QTest::newRow("unknown: comma-separated without quotes")
            << QByteArray("2024-03-14,09:12:30,201,03012345,125\n") << QString();
        // With no line at all there is no name either, but the text on what each format expects
        // must still be there.
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void formatIsProposedFromTheFirstLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, proposed);
        // Loaded from the source tree, so neither an installation nor the user's folder has a say
        // in the result.
        const std::vector<formats::Definition> all = formats::loadDefinitions(sourceFormats(), {});
        QCOMPARE(all.size(), size_t(6));
        const formats::FormatProposal proposal = formats::proposeFormat(bytes, all);
        QCOMPARE(proposal.name, proposed);
        // A name and a description of what was expected exclude each other: the text is only for
        // the case that nothing fits.
        if (!proposed.isEmpty()) {
            QVERIFY(proposal.expected.isEmpty());
            return;
        }
        // The text must have an entry for each definition, so a newly added format is checked here
        // without a change.
        for (const formats::Definition& def : all)
            QVERIFY2(proposal.expected.contains(QStringLiteral("„%1“: ").arg(def.name)),
                     qPrintable(proposal.expected));
        // Three kinds of description are checked in full: columns of a header, here in
        // alphabetical order, a number of fields per line, and a fixed line length. 16 to 18
        // fields covers the record with and without its two optional fields.
        QVERIFY2(proposal.expected.contains(
                     QStringLiteral("„fritzbox-csv“: eine Kopfzeile mit den Spalten Datum, Dauer, "
                                    "Nebenstelle, Rufnummer, Typ (getrennt durch Semikolon)")),
                 qPrintable(proposal.expected));
        QVERIFY(proposal.expected.contains(
            QStringLiteral("„asterisk-csv“: 16 bis 18 durch Komma getrennte Felder je Zeile")));
        QVERIFY(
            proposal.expected.contains(QStringLiteral("„panasonic-smdr“: Zeilen von 120 Zeichen")));
    }
};

// Makes the main function with an application object but no windows, so the tests need no display.
// The moc file is included below because the class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
