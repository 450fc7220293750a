// Writes the seed files of fuzz_jetfile into the folder given.
#include "tests/support/JetWriter.h"

#include <QDate>
#include <QDir>

#include <cstdio>

using namespace orvan;
using test::JetCell;

// Builds three call rows, one ordinary, one holding little but a number, and one with odd values
// such as the time "25:99" and negative amounts, and writes them with the test writer. Each
// version, 3 and 4, gets a file with the call table alone and one where another table comes first,
// four files in all. The exit code is 2 for a wrong argument count, 1 when the folder or a file
// cannot be made, else 0.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: jet_fuzz_seeds FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    // Days since 30 December 1899, here 35856; the first row adds 0.5 for noon.
    const double day = double(QDate(1899, 12, 30).daysTo(QDate(1998, 3, 2)));
    const std::vector<std::vector<JetCell>> rows{
        {day + 0.5, QStringLiteral("10:00"), QStringLiteral("00:01:00"), JetCell{std::int64_t(1)},
         QStringLiteral("0891234567"), JetCell{std::int64_t(2)}, JetCell{std::int64_t(2400)}},
        {JetCell{}, JetCell{}, JetCell{}, JetCell{std::int64_t(9)}, JetCell{}, JetCell{},
         JetCell{}},
        {0.0, QStringLiteral("25:99"), QStringLiteral("xx"), JetCell{std::int64_t(8)},
         QStringLiteral("Müller"), JetCell{std::int64_t(-1)}, JetCell{std::int64_t(-5)}},
    };
    test::JetTableSpec other{QStringLiteral("Notizen"),
                             {{QStringLiteral("Nr"), 4, 0}, {QStringLiteral("Text"), 10, 50}},
                             {{JetCell{std::int64_t(1)}, QStringLiteral("Büro")}}};
    bool ok = true;
    for (int version : {3, 4}) {
        test::JetWriteOptions options;
        options.version = version;
        // The chain stops at the first failure, so no later file is tried.
        ok = ok &&
             test::writeJet(folder.filePath(QStringLiteral("calls-jet%1.mdb").arg(version)),
                            {test::callTableSpec(rows)}, options) &&
             test::writeJet(folder.filePath(QStringLiteral("two-tables-jet%1.mdb").arg(version)),
                            {other, test::callTableSpec(rows)}, options);
    }
    return ok ? 0 : 1;
}
