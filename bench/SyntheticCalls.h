#pragma once

// A call table filled quickly with synthetic calls, for the benchmarks.
#include "store/CallTable.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <random>

namespace orvan::bench {

// Appends n calls (random dates 1995-2024, times, durations, extensions 1-8, numbers, units
// and amounts) to the call table of the database at path, in one transaction.
inline void fillSyntheticCalls(const QString& path, long n)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Gesprächsdaten\" VALUES (?,?,?,?,?,?,?)", -1, &insert,
                       nullptr);
    std::mt19937 random(42);
    char buffer[32];
    for (long i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", 1995 + int(random() % 30),
                      1 + int(random() % 12), 1 + int(random() % 28));
        sqlite3_bind_text(insert, 1, buffer, -1, SQLITE_TRANSIENT);
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", int(random() % 24), int(random() % 60));
        sqlite3_bind_text(insert, 2, buffer, -1, SQLITE_TRANSIENT);
        std::snprintf(buffer, sizeof buffer, "00:%02d:%02d", int(random() % 60),
                      int(random() % 60));
        sqlite3_bind_text(insert, 3, buffer, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, 1 + int(random() % 8));
        std::snprintf(buffer, sizeof buffer, "0%09u", unsigned(random() % 1000000000u));
        sqlite3_bind_text(insert, 5, buffer, -1, SQLITE_TRANSIENT);
        const int units = int(random() % 500);
        sqlite3_bind_int(insert, 6, units);
        sqlite3_bind_int64(insert, 7, units * 1200LL);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A new call database at path with n synthetic calls; says why on stderr when it cannot.
inline bool makeSyntheticDatabase(const QString& path, long n)
{
    if (Status s = store::createCallDatabase(path); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        return false;
    }
    fillSyntheticCalls(path, n);
    return true;
}

} // namespace orvan::bench
