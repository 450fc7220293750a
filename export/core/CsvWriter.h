#pragma once

#include "common/Result.h"
#include "export/core/CallExport.h"
#include "store/Call.h"
#include "store/CallStore.h"

#include <optional>
#include <string>
#include <string_view>

class QIODevice;

namespace orvan::exporting {

// CSV for spreadsheets written as it goes, so that a million calls need no more memory than a
// few: UTF-8, semicolons, a heading line, dates as dd.mm.yyyy, the amount with a decimal comma,
// CR LF line ends; the names of naming after the call's columns. The bytes go to the device in
// blocks.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice& device, const Naming& naming = {});
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void heading();
    // One call of a packed store, its start time cut to hours and minutes as the lists show it.
    void add(const store::CallStore& calls, const store::CallStore::Row& row);
    void add(const store::CallRecord& call);
    // Writes what is left; fails when the device took fewer bytes than it was given.
    Status finish();

private:
    void add(const store::StoredCall& call);
    void endLine();

    void number(std::string_view text, bool isPrivate);
    void names(const std::optional<std::int16_t>& nst, const QString& number, bool isPrivate);

    QIODevice& m_device;
    Naming m_naming;
    std::string m_buffer;
    bool m_failed = false;
};

} // namespace orvan::exporting
