// The floor of a start-up as a process of its own: open the file, step
// through "select * from info" reading every cell's text and length, keep
// nothing, end. Prints the rows and text bytes it saw. The connection is
// opened as the program opens its own (without the per-connection lock).
//
//   bare_scan [file]    (default db.db)
#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "db.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare_scan: cannot open %s\n", path);
        return 1;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select * from info", -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare_scan: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    const int columns = sqlite3_column_count(stmt);
    unsigned long long rows = 0, bytes = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_text(stmt, i)) bytes += static_cast<unsigned long long>(sqlite3_column_bytes(stmt, i));
        }
        ++rows;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) return 1;
    std::printf("scanned %llu %llu\n", rows, bytes);
    return 0;
}
