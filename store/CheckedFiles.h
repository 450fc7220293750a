#pragma once

#include "store/DataControl.h"

#include <QString>

#include <optional>

namespace orvan::store {

// The database files whose whole-file check passed, by their stamp (device, inode, size and
// change time, which every write moves on). Remembered for this user in a small file of the
// cache folder, so that a file left unchanged is not checked again by any connection or
// program of ours: the window, the command line, the nightly job.
bool checkedBefore(const DataControl::FileStamp& stamp);
// The file's stamp now; nothing when it cannot be read.
std::optional<DataControl::FileStamp> fileStamp(const QString& path);
// Remembers stamp as checked, in place of what was remembered for the same file before.
void rememberChecked(const DataControl::FileStamp& stamp);

} // namespace orvan::store
