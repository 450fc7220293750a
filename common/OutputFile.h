#pragma once

#include "common/Result.h"

#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryFile;

namespace orvan::common {

enum class Overwrite { Refuse, Replace };

// Whether a program output (a PDF, a CSV or another export) may be written to path. Never over
// a database (an SQLite or Jet file by its header), a download journal, or a file in keep (the
// open database); an existing other file only with Overwrite::Replace. The error says why.
Status checkOutputTarget(const QString& path, Overwrite overwrite, const QStringList& keep = {});

// An output file written whole or not at all: the bytes go to a temporary file in the target
// folder, which commit() syncs and renames into place only when every write succeeded. Without
// commit() nothing is left behind. The file is readable and writable by its owner alone.
class OutputFile
{
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    Status open();
    // Instead of open() and device(), for a writer that opens the file by its name itself: the
    // name of a new temporary file in the target folder. The writer must have closed it before
    // commit(), which syncs it and renames it into place; without commit() it is removed.
    Result<QString> openNamed();
    // Where the output goes. A short write counts as a failure: QSaveFile alone would accept
    // a file cut short by a full disk.
    QIODevice& device() { return m_device; }
    Status commit();
    const QString& path() const { return m_path; }

private:
    class Device : public QIODevice
    {
    public:
        explicit Device(OutputFile& owner) : m_owner(owner) {}

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 length) override;

    private:
        OutputFile& m_owner;
    };

    QString failure() const;

    QString m_path;
    QSaveFile m_file;
    std::unique_ptr<QTemporaryFile> m_named;
    QString m_namedTarget; // the file the temporary one becomes
    Device m_device;
    qint64 m_written = 0;
    QString m_failure;
};

} // namespace orvan::common
