#pragma once

#include "common/Result.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

namespace orvan::common {

enum class Overwrite { Refuse, Replace };

// Whether a program output (a PDF, a CSV or another export) may be written to path. Never over
// a database (an SQLite or Jet file by its header), a download journal, or a file in keep (the
// open database); an existing other file only with Overwrite::Replace. Never through a link that
// another user planted in a folder everybody may write (see OutputFile). The error says why, and
// names the file a link leads to.
Status checkOutputTarget(const QString& path, Overwrite overwrite, const QStringList& keep = {});

// The file that writing to path replaces or makes when path leads there through a link (of the
// file or of a folder on the way); empty when it leads nowhere else or cannot be followed.
QString linkTarget(const QString& path);

// An output file written whole or not at all: the bytes go to a temporary file in the target
// folder, which commit() syncs and renames into place only when every write succeeded. Without
// commit() nothing is left behind. The file gets the permissions the user's umask leaves of
// read and write for all, like the files other programs save (the database, the journals and
// the settings are not written through here and stay the owner's alone).
//
// Links on the way are followed as the system's protected_symlinks rule would allow, by the
// program itself and again when the file is opened: a link in a sticky folder that everybody
// may write (as /tmp) is followed only when it belongs to the user or to the folder's owner, so
// that another user's link cannot make the program replace one of the user's files. The target
// folder stays open from open() to commit(), so that the rename lands where the check looked.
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
    // Where the output goes. A short write counts as a failure (a full disk).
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

    Status start();
    void discard();

    QString m_path;
    Device m_device;
    int m_folder = -1;     // the target's folder, held from open() to commit()
    QByteArray m_name;     // the target's name in it
    QString m_target;      // the target's whole path, for the writer and for messages
    int m_temporary = -1;  // the temporary file
    QByteArray m_tempName; // its name in the folder
    bool m_named = false;  // opened by a writer of its own
    QString m_failure;
};

} // namespace orvan::common
