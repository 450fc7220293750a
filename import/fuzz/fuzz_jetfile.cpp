// Any file as an old database: the Jet reader opens it or refuses it with a reason, reads every
// table it lists, and the import takes its calls over into a new database whole or not at all,
// each row stored or refused. Nothing crashes, hangs or reads outside a buffer.
#include "import/core/JetFile.h"
#include "import/core/LegacyImport.h"
#include "store/CallTable.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace orvan;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The input lives in a file of memory that the reader, and the children it reads in, open by
// name; the new database goes into a folder in memory too.
struct Files
{
    int fd = -1;
    QString input;
    QString database;
    Files()
    {
        fd = ::memfd_create("jet", 0);
        require(fd >= 0);
        input = QStringLiteral("/proc/self/fd/%1").arg(fd);
        const QString folder = QDir(QStringLiteral("/dev/shm")).exists()
                                   ? QStringLiteral("/dev/shm")
                                   : QDir::tempPath();
        database = folder + QStringLiteral("/fuzz_jetfile-%1.mdb").arg(::getpid());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static Files files;
    require(::ftruncate(files.fd, 0) == 0);
    require(::pwrite(files.fd, data, size, 0) == ssize_t(size));

    if (auto file = importing::JetFile::open(files.input)) {
        require(file->version() == 3 || file->version() == 4);
        for (const QString& name : file->tableNames()) {
            auto table = file->table(name);
            if (!table)
                continue;
            std::vector<importing::JetValue> row;
            while (table->next(row)) {
                require(row.size() == table->columns().size());
                for (const importing::JetValue& v : row) {
                    QDate date;
                    int seconds = -1;
                    if (v.kind == importing::JetValue::Kind::DateTime &&
                        importing::jetDateTime(v.days, date, seconds))
                        require(date.isValid() && seconds >= 0 && seconds < 86400);
                }
            }
        }
    }

    // A file without a readable call table is refused before the new database exists.
    QFile::remove(files.database);
    const auto outcome = importing::convertToNewDatabase(files.input, files.database);
    if (!outcome) {
        for (const QString& made :
             QStringList{files.database} + store::companionFiles(files.database))
            require(!QFile::exists(made));
        return 0;
    }
    require(outcome->rows ==
            outcome->stored + outcome->alreadyStored + int(outcome->refused.size()));
    for (size_t i = 1; i < outcome->refused.size(); ++i)
        require(outcome->refused[i - 1].row < outcome->refused[i].row);
    QFile::remove(files.database);
    return 0;
}
