// Loading "select * from info" into a Dataset against the engine's own scan of
// the same query (the floor), and the memory a loaded result holds against its
// raw text. The first load of the process is reported on its own (cold, with
// its page faults and the peak resident memory it reaches); then, alternating,
// a fresh dataset's load, a reload, and the floor with and without the
// engine's per-connection locking, as medians (warm).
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
#include <cstring>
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

// Wall time and the process's CPU time (all its threads: a load has its pages
// made ready on a thread of its own); on a machine shared with other work the
// CPU time is the steadier of the two.
struct Timer {
    Clock::time_point wall = Clock::now();
    double cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    double thread = CpuMs(CLOCK_THREAD_CPUTIME_ID);

    static double CpuMs(clockid_t clock) {
        timespec ts{};
        clock_gettime(clock, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    double WallMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - wall).count(); }
    double CpuMsSince() const { return CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu; }
    // Of it, the reading thread's own.
    double ThreadMsSince() const { return CpuMs(CLOCK_THREAD_CPUTIME_ID) - thread; }
};

struct Times {
    double wall = 0, cpu = 0, thread = 0;
    long pageFaults = 0;
    double system = 0;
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

double SystemMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// Resident memory figures from /proc/self/status, in KiB.
long StatusKiB(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Starts a new peak: the kernel sets the high-water mark back to the current size.
bool ResetPeak() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear) return false;
    const bool ok = std::fputs("5", clear) >= 0;
    return std::fclose(clear) == 0 && ok;
}

// The engine alone on a connection of its own: every cell's text and
// length, nothing kept.
Scan BareScan(const std::string& path, int flags, const std::string& sql) {
    Scan scan;
    const Timer timer;
    const double system = SystemMs();
    const long faults = MinorFaults();
    sqlite3* connection = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &connection, flags, nullptr), connection, "open");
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
    sqlite3_close(connection);
    scan.ms = {timer.WallMs(), timer.CpuMsSince(), timer.ThreadMsSince(), MinorFaults() - faults, SystemMs() - system};
    return scan;
}

// Opens the text on `ds`: closed first, so that a dataset that was open
// before reloads (a refresh) and a fresh one loads for the first time.
Times DatasetOpen(db::Dataset& ds) {
    ds.Close();
    const long faults = MinorFaults();
    const double system = SystemMs();
    const Timer timer;
    ds.Open();
    const double wall = timer.WallMs(), cpu = timer.CpuMsSince(), thread = timer.ThreadMsSince();
    return {wall, cpu, thread, MinorFaults() - faults, SystemMs() - system};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> wall, cpu, thread, faults, system;
    void Add(const Times& t) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
        thread.push_back(t.thread);
        faults.push_back(static_cast<double>(t.pageFaults));
        system.push_back(t.system);
    }
};

bool Run(const std::filesystem::path& dir, int rows, int repetitions) {
    const std::string path = (dir / ("info-" + std::to_string(rows) + ".db")).string();
    const auto fillStart = Clock::now();
    Fill(path, rows);
    std::printf("rows %d: filled in %.0f ms (%.1f MB file)\n", rows,
                std::chrono::duration<double, std::milli>(Clock::now() - fillStart).count(),
                std::filesystem::file_size(path) / 1e6);

    db::Database database;
    database.SetFileName(path);
    const std::string sql(schema::kSelectAll);
    constexpr int kPlain = SQLITE_OPEN_READWRITE;
    constexpr int kNoMutex = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

    // The cold round: the first load of the process, on a fresh dataset,
    // with the peak resident memory it reaches; then the first bare loop.
    std::size_t held = 0;
    long peakGrowthKiB = -1;
    Times cold;
    {
        db::Dataset ds(database, "ASQLite3Query1");
        ds.SetSQL(sql);
        const bool reset = ResetPeak();
        const long before = StatusKiB("VmRSS");
        cold = DatasetOpen(ds);
        if (reset) peakGrowthKiB = StatusKiB("VmHWM") - before;
        held = ds.MemoryBytes();
    }
    // The floor opens its connection as the program opens its own: without
    // the engine's per-connection lock.
    const Scan coldBare = BareScan(path, kNoMutex, sql);

    // Warm rounds, alternating which goes first: a fresh dataset's first
    // load, a reload of a dataset that held the result before, the bare
    // loop with the engine's default locking and with SQLITE_OPEN_NOMUTEX.
    db::Dataset kept(database, "Kept");
    kept.SetSQL(sql);
    kept.Open();
    Series fresh, reload, bare, bareNoMutex;
    Scan scan;
    for (int r = 0; r < repetitions; ++r) {
        for (int turn = 0; turn < 4; ++turn) {
            switch ((turn + r) % 4) {
                case 0: {
                    db::Dataset ds(database, "ASQLite3Query1");
                    ds.SetSQL(sql);
                    fresh.Add(DatasetOpen(ds));
                    break;
                }
                case 1:
                    reload.Add(DatasetOpen(kept));
                    break;
                case 2:
                    scan = BareScan(path, kPlain, sql);
                    bare.Add(scan.ms);
                    break;
                case 3:
                    bareNoMutex.Add(BareScan(path, kNoMutex, sql).ms);
                    break;
            }
        }
    }
    if (kept.RecordCount() != static_cast<int>(scan.rows)) {
        std::printf("rows %d: MISMATCH dataset %d rows, engine %zu rows\n", rows, kept.RecordCount(),
                    scan.rows);
        return false;
    }

    // The goals are judged against the loop opened as the program opens its
    // connection (SQLITE_OPEN_NOMUTEX), on wall time; CPU time stands beside.
    const double floorWall = Median(bareNoMutex.wall), floorCpu = Median(bareNoMutex.cpu);
    std::printf("rows %d: floor (bare loop, SQLITE_OPEN_NOMUTEX as the program opens): median %.1f ms wall, "
                "%.1f ms CPU (%.3f us/row); with the default locking %.1f ms wall, %.1f ms CPU\n",
                rows, floorWall, floorCpu, floorWall * 1000.0 / rows, Median(bare.wall), Median(bare.cpu));
    auto line = [&](const char* what, const Series& s, double goal) {
        const double wallRatio = Median(s.wall) / floorWall, cpuRatio = Median(s.cpu) / floorCpu;
        std::printf("rows %d: %s: median %.1f ms wall (%.2fx), %.1f ms CPU (%.2fx; %.1f ms of it on the reading "
                    "thread), %.1f ms system, %.0f page faults (goal <= %.2fx) %s\n",
                    rows, what, Median(s.wall), wallRatio, Median(s.cpu), cpuRatio, Median(s.thread),
                    Median(s.system), Median(s.faults), goal, wallRatio <= goal ? "ok" : "MISSED");
        return wallRatio <= goal;
    };
    bool met = line("fresh Dataset::Open (warm)", fresh, 1.15);
    met = line("reload of a kept dataset (warm)", reload, 1.15) && met;
    const double coldRatio = cold.wall / coldBare.ms.wall;
    std::printf("rows %d: cold (first of the process): Dataset::Open %.1f ms wall, %.1f ms CPU (%.1f on the reading thread), "
                "%.1f ms system, "
                "%ld page faults; first bare loop %.1f ms wall, %.1f ms CPU; wall ratio %.2fx (goal <= 1.3) %s, "
                "CPU ratio %.2fx; to the warm floor %.2fx wall\n",
                rows, cold.wall, cold.cpu, cold.thread, cold.system, cold.pageFaults, coldBare.ms.wall, coldBare.ms.cpu,
                coldRatio, coldRatio <= 1.3 ? "ok" : "MISSED", cold.cpu / coldBare.ms.cpu, cold.wall / floorWall);
    met = coldRatio <= 1.3 && met;
    const double peakRatio = peakGrowthKiB * 1024.0 / static_cast<double>(held);
    std::printf("rows %d: cold load's peak resident growth %.1f MiB for %.1f MiB held: %.2fx (goal <= 1.1) %s\n", rows,
                peakGrowthKiB / 1024.0, held / 1048576.0, peakRatio, peakRatio <= 1.1 ? "ok" : "MISSED");
    met = peakRatio <= 1.1 && met;
    const std::size_t raw = scan.textBytes + 4 * scan.cells;
    const double memoryRatio = static_cast<double>(kept.MemoryBytes()) / static_cast<double>(raw);
    std::printf("rows %d: memory held %zu bytes, raw text %zu + 4 per cell %zu = %zu bytes, "
                "ratio %.3f (goal <= 1.3) %s\n",
                rows, kept.MemoryBytes(), scan.textBytes, 4 * scan.cells, raw, memoryRatio,
                memoryRatio <= 1.3 ? "ok" : "MISSED");
    std::printf("rows %d: each round, fresh / reload / floor / floor without locking, wall ms:", rows);
    for (int r = 0; r < repetitions; ++r)
        std::printf(" %.0f/%.0f/%.0f/%.0f", fresh.wall[r], reload.wall[r], bare.wall[r], bareNoMutex.wall[r]);
    std::printf("\n");
    std::filesystem::remove(path);
    return met && memoryRatio <= 1.3;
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
