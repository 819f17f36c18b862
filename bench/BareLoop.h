#pragma once
// The floor every benchmark compares with: SQLite's own prepare/step/
// column_text loop over "select * from info", keeping nothing. The connection
// is opened as the program opens its own: without the engine's per-connection
// lock, which the program does not use either.
#include <sqlite3.h>

#include <cstddef>

namespace bench {

inline constexpr int kProgramOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// Reads every cell's text of `info` in the file at `path`; the bytes read,
// so the loop cannot be optimised away (0 means no rows were read).
inline std::size_t ScanAllRecords(const char* path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path, &db, kProgramOpenFlags, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select * from info", -1, &stmt, nullptr);
    std::size_t bytes = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_text(stmt, i)) bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return bytes;
}

}  // namespace bench
