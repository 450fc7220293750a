#include "import/core/JetFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QThread>

#include <mdbtools.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvan::importing {

struct JetFile::Handle
{
    MdbHandle* mdb = nullptr;
    QByteArray fileName;
    int codePage = 1252;
    ~Handle()
    {
        if (mdb)
            mdb_close(mdb);
    }
};

struct JetTable::Table
{
    MdbHandle* mdb = nullptr;
    MdbTableDef* def = nullptr;
    int version = 3;
    QStringDecoder decoder;
    // A code page of one byte a character, decoded through a table of its 256 characters.
    std::optional<std::array<char16_t, 256>> byteTable;
    ~Table()
    {
        if (def)
            mdb_free_tabledef(def);
    }
};

namespace {

constexpr int kHeaderSize = 2048; // the first page of a Jet 3 file; a Jet 4 page is larger
constexpr int kEncodedStart = 0x18;
constexpr std::uint32_t kHeaderKey = 0x6b39dac7;

// The first page hides part of its header under RC4 with a fixed key.
void rc4(std::uint32_t key, unsigned char* data, int length)
{
    std::array<unsigned char, 4> k{};
    for (int i = 0; i < 4; ++i)
        k[size_t(i)] = (key >> (8 * i)) & 0xff;
    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[size_t(i)] = static_cast<unsigned char>(i);
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + s[size_t(i)] + k[size_t(i % 4)]) & 0xff;
        std::swap(s[size_t(i)], s[j]);
    }
    unsigned x = 0;
    j = 0;
    for (int n = 0; n < length; ++n) {
        x = (x + 1) & 0xff;
        j = (j + s[x]) & 0xff;
        std::swap(s[x], s[j]);
        data[n] ^= s[(s[x] + s[j]) & 0xff];
    }
}

unsigned readU16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}
std::uint32_t readU32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

struct Header
{
    int version = 0; // 3 or 4
    int codePage = 0;
};

Result<Header> readHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Die Datei \"%1\" lässt sich nicht öffnen: %2")
                         .arg(path, file.errorString())};
    const QByteArray bytes = file.read(kHeaderSize);
    const auto notJet = [&] {
        return Error{QStringLiteral("\"%1\" ist keine Datenbank im Jet-Format (Jet 3 oder Jet 4).")
                         .arg(path)};
    };
    if (bytes.size() < 0x80 || bytes[0] != 0)
        return notJet();
    const QByteArray signature = bytes.mid(4, 15);
    if (signature == "Standard ACE DB")
        return Error{QStringLiteral("\"%1\" ist eine Datenbank in einem neueren Format (ab "
                                    "Version 2007); übernommen werden Jet-3- und Jet-4-Dateien.")
                         .arg(path)};
    if (signature != "Standard Jet DB")
        return notJet();
    Header header;
    const int versionByte = static_cast<unsigned char>(bytes[0x14]);
    if (versionByte == 0)
        header.version = 3;
    else if (versionByte == 1)
        header.version = 4;
    else
        return Error{QStringLiteral("\"%1\" ist eine Datenbank in einem neueren Format; "
                                    "übernommen werden Jet-3- und Jet-4-Dateien.")
                         .arg(path)};
    if (bytes.size() < kHeaderSize)
        return Error{
            QStringLiteral("Die Datenbank \"%1\" ist beschädigt: sie ist zu kurz.").arg(path)};

    QByteArray plain = bytes;
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    rc4(kHeaderKey, p + kEncodedStart, header.version == 3 ? 126 : 128);
    if (readU32(p + 0x3e) != 0)
        return Error{
            QStringLiteral("Die Datenbank \"%1\" ist verschlüsselt. Entschlüsseln Sie sie mit der "
                           "Software, mit der sie angelegt wurde, und übernehmen Sie sie dann.")
                .arg(path)};
    // The Jet 3 password lies in the header as it is; Jet 4 masks it further.
    if (header.version == 3) {
        for (int i = 0; i < 20; ++i)
            if (p[0x42 + i] != 0)
                return Error{QStringLiteral(
                                 "Die Datenbank \"%1\" ist mit einem Kennwort geschützt. Entfernen "
                                 "Sie das Kennwort mit der Software, mit der sie angelegt wurde, "
                                 "und übernehmen Sie sie dann.")
                                 .arg(path)};
    }
    header.codePage = int(readU16(p + 0x3c));
    return header;
}

QStringDecoder decoderFor(int codePage)
{
    if (codePage > 0) {
        QStringDecoder windows(QByteArray("windows-" + QByteArray::number(codePage)).constData());
        if (windows.isValid())
            return windows;
        QStringDecoder cp(QByteArray("CP" + QByteArray::number(codePage)).constData());
        if (cp.isValid())
            return cp;
    }
    return QStringDecoder("windows-1252");
}

// The characters of a Windows code page of one byte a character, each as the decoder gives it;
// nothing for other code pages, whose texts go through the decoder itself.
std::optional<std::array<char16_t, 256>> byteTableFor(int codePage, QStringDecoder& decoder)
{
    if (codePage != 874 && (codePage < 1250 || codePage > 1258))
        return std::nullopt;
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        decoder.resetState();
        const QString one = decoder.decode(QByteArrayView(&byte, 1));
        if (one.size() != 1)
            return std::nullopt;
        table[size_t(b)] = one[0].unicode();
    }
    decoder.resetState();
    return table;
}

// Jet 4 keeps texts as UTF-16, or, after the mark FF FE, in runs of one-byte characters that a
// zero byte switches to and from two-byte characters.
QString jet4Text(const unsigned char* p, int length)
{
    if (length >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        QString text;
        bool compressed = true;
        for (int i = 2; i < length;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                text += QChar(char16_t(p[i]));
                ++i;
            } else if (i + 1 < length) {
                text += QChar(char16_t(readU16(p + i)));
                i += 2;
            } else {
                break;
            }
        }
        return text;
    }
    QString text;
    text.reserve(length / 2);
    for (int i = 0; i + 1 < length; i += 2)
        text += QChar(char16_t(readU16(p + i)));
    return text;
}

// libmdb trusts a file's structure: a damaged page can make it read outside its buffers and end
// the process. So each part of a file is read first in a child process that does nothing but
// that; only when the child got through does this process read the same pages. The child hands
// back one number, what its work found.
enum class Probe { Passed, Crashed, TimedOut };
constexpr int kProbeSeconds = 300;

template <typename Work> Probe probe(Work&& work, std::int64_t* found = nullptr)
{
#ifdef Q_OS_UNIX
    int channel[2] = {-1, -1};
    const bool piped = found && ::pipe(channel) == 0;
    const pid_t child = ::fork();
    if (child == 0) {
        // A crash here must end this child alone, with no handler of the parent's running.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            ::signal(sig, SIG_DFL);
        const std::int64_t result = work();
        if (piped)
            (void)!::write(channel[1], &result, sizeof result);
        ::_exit(0);
    }
    if (piped)
        ::close(channel[1]);
    const auto closeChannel = [&] {
        if (piped)
            ::close(channel[0]);
    };
    if (child < 0) {
        closeChannel();
        return Probe::Passed; // no child to try it in: read it here as before
    }
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0) {
            closeChannel();
            return Probe::Passed;
        }
        if (timer.elapsed() > kProbeSeconds * 1000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            closeChannel();
            return Probe::TimedOut;
        }
        QThread::msleep(2);
    }
    if (WIFSIGNALED(status)) {
        closeChannel();
        return Probe::Crashed;
    }
    // The number is in the pipe once the child has ended.
    std::int64_t result = -1;
    if (piped && ::read(channel[0], &result, sizeof result) == ssize_t(sizeof result))
        *found = result;
    closeChannel();
    return Probe::Passed;
#else
    (void)found;
    return Probe::Passed;
#endif
}

// The child's work touches libmdb alone: no Qt, nothing another thread could hold.
std::int64_t readCatalog(const char* path)
{
    if (MdbHandle* mdb = mdb_open(path, MDB_NOFLAGS)) {
        mdb_read_catalog(mdb, MDB_TABLE);
        mdb_close(mdb);
    }
    return 0;
}

// The rows the table gives when read to its end; -1 when it cannot be opened.
std::int64_t readTable(const char* path, guint entryIndex)
{
    MdbHandle* mdb = mdb_open(path, MDB_NOFLAGS);
    if (!mdb)
        return -1;
    std::int64_t rows = -1;
    GPtrArray* catalog = mdb_read_catalog(mdb, MDB_TABLE);
    if (catalog && entryIndex < catalog->len) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, entryIndex));
        if (MdbTableDef* def = mdb_read_table(entry)) {
            if (mdb_read_columns(def)) {
                mdb_rewind_table(def);
                rows = 0;
                while (mdb_fetch_row(def))
                    ++rows;
            }
            mdb_free_tabledef(def);
        }
    }
    mdb_close(mdb);
    return rows;
}

int fixedSize(int type)
{
    switch (JetType(type)) {
    case JetType::Byte:
        return 1;
    case JetType::Integer16:
        return 2;
    case JetType::Integer32:
        return 4;
    case JetType::Currency:
    case JetType::DateTime:
        return 8;
    default:
        return 0;
    }
}

} // namespace

bool jetDateTime(double days, QDate& date, int& secondsOfDay)
{
    // 1.1.100 and 31.12.9999, the engine's limits
    if (!std::isfinite(days) || days < -657434.0 || days >= 2958466.0)
        return false;
    const double whole = std::trunc(days);
    long long seconds = std::llround(std::fabs(days - whole) * 86400.0);
    qint64 day = qint64(whole);
    if (seconds >= 86400) {
        seconds = 0;
        ++day;
    }
    date = QDate(1899, 12, 30).addDays(day);
    secondsOfDay = int(seconds);
    return date.isValid();
}

Result<JetFile> JetFile::open(const QString& path)
{
    auto header = readHeader(path);
    if (!header)
        return Error{header.error()};
    JetFile file;
    file.m_path = path;
    file.m_version = header->version;
    file.m_handle = std::make_unique<Handle>();
    file.m_handle->codePage = header->codePage;
    file.m_handle->fileName = QFile::encodeName(path);
    const auto damaged = [&] {
        return Error{QStringLiteral("Die Datenbank \"%1\" ist beschädigt: ihr Verzeichnis der "
                                    "Tabellen ist nicht lesbar.")
                         .arg(path)};
    };
    const char* name = file.m_handle->fileName.constData();
    switch (probe([name] { return readCatalog(name); })) {
    case Probe::Passed:
        break;
    case Probe::Crashed:
        return damaged();
    case Probe::TimedOut:
        return Error{QStringLiteral("Die Datenbank \"%1\" lässt sich nicht lesen: ihr Verzeichnis "
                                    "der Tabellen war nach %2 Sekunden nicht gelesen.")
                         .arg(path)
                         .arg(kProbeSeconds)};
    }
    file.m_handle->mdb = mdb_open(name, MDB_NOFLAGS);
    if (!file.m_handle->mdb)
        return damaged();
    GPtrArray* catalog = mdb_read_catalog(file.m_handle->mdb, MDB_TABLE);
    if (!catalog)
        return damaged();
    for (guint i = 0; i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (mdb_is_user_table(entry))
            file.m_tables << QString::fromUtf8(entry->object_name);
    }
    return file;
}

JetFile::JetFile(JetFile&&) noexcept = default;
JetFile& JetFile::operator=(JetFile&&) noexcept = default;
JetFile::~JetFile() = default;

QStringList JetFile::tableNames() const
{
    return m_tables;
}

Result<JetTable> JetFile::table(const QString& name)
{
    MdbHandle* mdb = m_handle->mdb;
    MdbCatalogEntry* found = nullptr;
    guint index = 0;
    for (guint i = 0; mdb->catalog && i < mdb->catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (mdb_is_user_table(entry) &&
            QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) == 0) {
            found = entry;
            index = i;
            break;
        }
    }
    if (!found)
        return Error{QStringLiteral("In \"%1\" gibt es keine Tabelle \"%2\".").arg(m_path, name)};
    const auto damaged = [&] {
        return Error{QStringLiteral("Die Datenbank \"%1\" ist beschädigt: die Beschreibung der "
                                    "Tabelle \"%2\" ist nicht lesbar.")
                         .arg(m_path, name)};
    };
    const char* file = m_handle->fileName.constData();
    std::int64_t readable = -1;
    switch (probe([file, index] { return readTable(file, index); }, &readable)) {
    case Probe::Passed:
        break;
    case Probe::Crashed:
        return Error{QStringLiteral("Die Datenbank \"%1\" ist beschädigt: die Tabelle \"%2\" "
                                    "lässt sich nicht bis zum Ende lesen.")
                         .arg(m_path, name)};
    case Probe::TimedOut:
        return Error{QStringLiteral("Die Datenbank \"%1\" lässt sich nicht lesen: die Tabelle "
                                    "\"%2\" war nach %3 Sekunden nicht gelesen.")
                         .arg(m_path, name)
                         .arg(kProbeSeconds)};
    }
    JetTable table;
    table.m_table = std::make_unique<JetTable::Table>();
    table.m_table->mdb = mdb;
    table.m_table->version = m_version;
    table.m_table->decoder = decoderFor(m_handle->codePage);
    table.m_table->byteTable = byteTableFor(m_handle->codePage, table.m_table->decoder);
    table.m_table->def = mdb_read_table(found);
    if (!table.m_table->def)
        return damaged();
    GPtrArray* columns = mdb_read_columns(table.m_table->def);
    if (!columns)
        return damaged();
    table.m_name = QString::fromUtf8(found->object_name);
    table.m_declaredRows = table.m_table->def->num_rows;
    table.m_readableRows = readable;
    for (guint i = 0; i < columns->len; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(columns, i));
        table.m_columns.push_back({QString::fromUtf8(col->name), col->col_type, col->col_size});
    }
    mdb_rewind_table(table.m_table->def);
    return table;
}

JetTable::JetTable(JetTable&&) noexcept = default;
JetTable& JetTable::operator=(JetTable&&) noexcept = default;
JetTable::~JetTable() = default;

int JetTable::columnIndex(const QString& name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void JetTable::rewind()
{
    mdb_rewind_table(m_table->def);
}

bool JetTable::next(std::vector<JetValue>& values)
{
    MdbTableDef* def = m_table->def;
    if (!mdb_fetch_row(def))
        return false;
    MdbHandle* mdb = m_table->mdb;
    const int pageSize = int(mdb->fmt->pg_size);
    values.assign(m_columns.size(), JetValue{});
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, guint(i)));
        JetValue& value = values[i];
        const int start = col->cur_value_start;
        const int length = col->cur_value_len;
        if (col->col_type == int(JetType::Boolean)) {
            value.kind = JetValue::Kind::Unsupported;
            continue;
        }
        if (length == 0)
            continue; // NULL; a text of no characters reads the same
        // A damaged row can point outside its page.
        if (start < 0 || length < 0 || start + length > pageSize) {
            value.kind = JetValue::Kind::Unreadable;
            continue;
        }
        const unsigned char* p = mdb->pg_buf + start;
        const int expected = fixedSize(col->col_type);
        if (expected && length != expected) {
            value.kind = JetValue::Kind::Unreadable;
            continue;
        }
        switch (JetType(col->col_type)) {
        case JetType::Byte:
            value.kind = JetValue::Kind::Integer;
            value.integer = p[0];
            break;
        case JetType::Integer16:
            value.kind = JetValue::Kind::Integer;
            value.integer = std::int16_t(readU16(p));
            break;
        case JetType::Integer32:
            value.kind = JetValue::Kind::Integer;
            value.integer = std::int32_t(readU32(p));
            break;
        case JetType::Currency: {
            std::uint64_t raw = 0;
            for (int b = 7; b >= 0; --b)
                raw = raw << 8 | p[b];
            value.kind = JetValue::Kind::Currency;
            value.integer = std::int64_t(raw);
            break;
        }
        case JetType::DateTime: {
            std::uint64_t raw = 0;
            for (int b = 7; b >= 0; --b)
                raw = raw << 8 | p[b];
            value.kind = JetValue::Kind::DateTime;
            std::memcpy(&value.days, &raw, sizeof raw);
            break;
        }
        case JetType::Text:
            value.kind = JetValue::Kind::Text;
            if (m_table->version == 3 && m_table->byteTable) {
                value.text.resize(length);
                QChar* out = value.text.data();
                for (int b = 0; b < length; ++b)
                    out[b] = QChar((*m_table->byteTable)[p[b]]);
            } else if (m_table->version == 3) {
                m_table->decoder.resetState();
                value.text = m_table->decoder.decode(
                    QByteArrayView(reinterpret_cast<const char*>(p), length));
            } else {
                value.text = jet4Text(p, length);
            }
            break;
        default:
            value.kind = JetValue::Kind::Unsupported;
            break;
        }
    }
    return true;
}

} // namespace orvan::importing
