// Loading "select * from info" into a Dataset against the engine's own scan of
// the same query, and the memory a loaded result holds against its raw text.
//
//   db_bench [repetitions [rows ...]]    (default: 5 repetitions of 100000 and 1000000 rows)
//
// Builds its databases in a fresh temporary folder and removes them afterwards.
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"

namespace {

namespace schema = db::schema;
using Clock = std::chrono::steady_clock;

// Wall time and this thread's CPU time; on a machine shared with other work
// the CPU time is the steadier of the two.
struct Timer {
    Clock::time_point wall = Clock::now();
    double cpu = CpuMs();

    static double CpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    double WallMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - wall).count(); }
    double CpuMsSince() const { return CpuMs() - cpu; }
};

struct Times {
    double wall = 0, cpu = 0;
    long pageFaults = 0;
};

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void Check(int rc, sqlite3* connection, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(connection));
}

void Exec(sqlite3* connection, const std::string& sql) {
    Check(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), connection, sql.c_str());
}

std::string Digits(unsigned long long value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
    return s.substr(s.size() - width);
}

// The two tables, and `rows` customers made from their row number alone.
void Fill(const std::string& path, int rows) {
    sqlite3* connection = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                          nullptr),
          connection, "open");
    Exec(connection, "pragma journal_mode=off; pragma synchronous=off;");
    std::string create = "create table info(";
    for (std::string_view column : schema::kInfoColumns) {
        if (column != schema::kNumber) create += ", ";
        create += schema::QuoteIdentifier(column);
        create += column == schema::kNumber    ? " integer primary key"
                  : column == schema::kBalance ? " integer"
                                               : " text";
    }
    Exec(connection, create + ")");
    Exec(connection, "create table passinfo(ID integer, passwords text);"
                     "insert into passinfo values(0, '0123456789abcdef0123456789abcdef')");

    static const char* const kSurnames[] = {"\xD5\xC5", "\xC0\xEE", "\xCD\xF5", "\xC1\xF5",
                                            "\xB3\xC2", "\xD1\xEE", "\xD5\xD4", "\xBB\xC6"};
    static const char* const kGiven[] = {"\xC8\xFD", "\xCB\xC4", "\xCE\xB0", "\xC3\xF7\xBB\xAA",
                                         "\xD0\xA1\xC1\xE1", "\xBD\xA8\xB9\xFA"};
    Exec(connection, "begin");
    sqlite3_stmt* insert = nullptr;
    const std::string sql = schema::InsertRecordStatement();
    Check(sqlite3_prepare_v2(connection, sql.c_str(), -1, &insert, nullptr), connection, "prepare");
    std::vector<std::string> values(13);
    for (int i = 1; i <= rows; ++i) {
        const unsigned long long k = static_cast<unsigned long long>(i) * 2654435761ull;
        const std::string day = "2009-" + Digits(1 + i % 12, 2) + "-" + Digits(1 + i % 28, 2);
        values[0] = std::string(kSurnames[i % 8]) + kGiven[(i / 8) % 6];              // name
        values[1] = i % 2 ? "\xC4\xD0" : "\xC5\xAE";                                  // sex
        values[2] = "110105" + Digits(19500101 + k % 500000, 8) + Digits(k, 3) + "x";  // card
        values[3] = std::to_string(static_cast<long long>(k % 200001) - 100000);      // balance
        values[4] = Digits(100000 + k % 900000, 6);                                   // postcode
        values[5] = "010" + Digits(k, 8);                                             // tel
        values[6] = "139" + Digits(k / 7, 8);                                         // mobile
        values[7] = "\xB1\xB1\xBE\xA9\xCA\xD0\xBA\xA3\xB5\xED\xC7\xF8 " +
                    std::to_string(i % 977) + "\xBA\xC5";                             // address
        values[8] = i % 10 == 0 ? "" : "\xC0\xCF\xBF\xCD\xBB\xA7\r\nVIP " + std::to_string(i % 3);
        values[9] = day;                                                              // edit date
        values[10] = day;                                                             // join date
        values[11] = std::to_string(10000 + k % 900000000);                           // QQ
        values[12] = "user" + std::to_string(i) + "@example.com";                     // e-mail
        for (int p = 0; p < 13; ++p) {
            if (p == 3) {
                sqlite3_bind_int64(insert, p + 1, std::stoll(values[p]));
            } else if (p == 8 && i % 17 == 0) {
                sqlite3_bind_null(insert, p + 1);
            } else {
                sqlite3_bind_text(insert, p + 1, values[p].data(),
                                  static_cast<int>(values[p].size()), SQLITE_TRANSIENT);
            }
        }
        Check(sqlite3_step(insert), connection, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(connection, "commit");
    sqlite3_close(connection);
}

struct Scan {
    Times ms;
    std::size_t rows = 0, cells = 0, textBytes = 0;
    unsigned checksum = 0;
};

// The engine alone: every cell's text and length, nothing kept.
Scan BareScan(sqlite3* connection, const std::string& sql) {
    Scan scan;
    const Timer timer;
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr), connection,
          "prepare");
    const int columns = sqlite3_column_count(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            const int bytes = sqlite3_column_bytes(statement, c);
            scan.textBytes += static_cast<std::size_t>(bytes);
            if (bytes > 0) scan.checksum += text[bytes - 1];
        }
        scan.cells += static_cast<std::size_t>(columns);
        ++scan.rows;
    }
    Check(rc, connection, "step");
    sqlite3_finalize(statement);
    scan.ms = {timer.WallMs(), timer.CpuMsSince()};
    return scan;
}

Times DatasetOpen(db::Dataset& ds) {
    ds.Close();
    const long faults = MinorFaults();
    const Timer timer;
    ds.Open();
    const double wall = timer.WallMs(), cpu = timer.CpuMsSince();
    return {wall, cpu, MinorFaults() - faults};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Run(const std::filesystem::path& dir, int rows, int repetitions) {
    const std::string path = (dir / ("info-" + std::to_string(rows) + ".db")).string();
    const auto fillStart = Clock::now();
    Fill(path, rows);
    std::printf("rows %d: filled in %.0f ms (%.1f MB file)\n", rows,
                std::chrono::duration<double, std::milli>(Clock::now() - fillStart).count(),
                std::filesystem::file_size(path) / 1e6);

    db::Database database;
    database.SetFileName(path);
    db::Dataset ds(database, "ASQLite3Query1");
    const std::string sql(schema::kSelectAll);
    ds.SetSQL(sql);

    // One untimed round of each, so that both find the file in the page cache.
    // The first open of a text also shows what a load costs without the size
    // of an earlier result to go by.
    const Times first = DatasetOpen(ds);
    database.Open();
    Scan bare = BareScan(database.Handle(), sql);

    std::vector<double> openWall, openCpu, bareWall, bareCpu, openFaults;
    for (int r = 0; r < repetitions; ++r) {
        const Times open = DatasetOpen(ds);
        openWall.push_back(open.wall);
        openCpu.push_back(open.cpu);
        openFaults.push_back(static_cast<double>(open.pageFaults));
        bare = BareScan(database.Handle(), sql);
        bareWall.push_back(bare.ms.wall);
        bareCpu.push_back(bare.ms.cpu);
    }
    if (ds.RecordCount() != static_cast<int>(bare.rows)) {
        std::printf("rows %d: MISMATCH dataset %d rows, engine %zu rows\n", rows, ds.RecordCount(),
                    bare.rows);
        return false;
    }

    const double wallRatio = Median(openWall) / Median(bareWall);
    const double cpuRatio = Median(openCpu) / Median(bareCpu);
    const std::size_t raw = bare.textBytes + 4 * bare.cells;
    const double memoryRatio = static_cast<double>(ds.MemoryBytes()) / static_cast<double>(raw);
    std::printf("rows %d: wall time: Dataset::Open median %.1f ms, bare engine loop median %.1f ms "
                "(%.3f us/row), ratio %.2f (goal <= 1.3) %s\n",
                rows, Median(openWall), Median(bareWall), Median(bareWall) * 1000.0 / rows, wallRatio,
                wallRatio <= 1.3 ? "ok" : "MISSED");
    std::printf("rows %d: CPU time:  Dataset::Open median %.1f ms, bare engine loop median %.1f ms "
                "(%.3f us/row), ratio %.2f (goal <= 1.3) %s\n",
                rows, Median(openCpu), Median(bareCpu), Median(bareCpu) * 1000.0 / rows, cpuRatio,
                cpuRatio <= 1.3 ? "ok" : "MISSED");
    std::printf("rows %d: first Dataset::Open of the text: %.1f ms wall, %.1f ms CPU, %ld page faults; "
                "later ones: median %.0f page faults\n",
                rows, first.wall, first.cpu, first.pageFaults, Median(openFaults));
    std::printf("rows %d: memory held %zu bytes, raw text %zu + 4 per cell %zu = %zu bytes, "
                "ratio %.3f (goal <= 1.3) %s\n",
                rows, ds.MemoryBytes(), bare.textBytes, 4 * bare.cells, raw, memoryRatio,
                memoryRatio <= 1.3 ? "ok" : "MISSED");
    std::printf("rows %d: each repetition, open / bare wall ms:", rows);
    for (int r = 0; r < repetitions; ++r) std::printf(" %.1f/%.1f", openWall[r], bareWall[r]);
    std::printf("\n");
    std::filesystem::remove(path);
    return std::min(wallRatio, cpuRatio) <= 1.3 && memoryRatio <= 1.3;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("db-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    bool met = true;
    try {
        std::vector<int> sizes;
        for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
        if (sizes.empty()) sizes = {100000, 1000000};
        for (int rows : sizes) met = Run(dir, rows, repetitions) && met;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "db_bench: %s\n", e.what());
        std::filesystem::remove_all(dir);
        return 2;
    }
    std::filesystem::remove_all(dir);
    std::printf("%s\n", met ? "all goals met" : "some goals missed");
    return met ? 0 : 1;
}
