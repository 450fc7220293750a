#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

// Real ways of making a write fail, for tests of what a failed write leaves behind.
namespace orvan::test {

// A tmpfs of the given size mounted over a folder, so that a write there fills it up. Mounting
// needs root (CI runs as root); the error says why it could not be mounted. Unmounted when it
// goes.
class SmallDisk
{
public:
    SmallDisk() = default;
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk();
    Status mount(const QString& folder, qint64 bytes);

private:
    QByteArray m_folder;
};

// The process's limit on the size of a file it writes: a write beyond it fails with EFBIG
// instead of ending the process. The old limit is back when cleared or gone.
class FileSizeLimit
{
public:
    FileSizeLimit() = default;
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() { clear(); }
    Status set(qint64 bytes);
    void clear();

private:
    bool m_set = false;
    unsigned long long m_soft = 0;
    unsigned long long m_hard = 0;
    void (*m_handler)(int) = nullptr;
};

} // namespace orvan::test
