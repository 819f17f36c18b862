// The shared database on a local PostgreSQL server at a million records:
// the grid's load against a bare libpq single-row loop over the same select
// (the floor), peak memory against what the dataset holds, the add, save and
// delete statements of the record commands, the move of a file and the copy
// into an SQLite file.
//
//   server_bench SOCKET_DIR [ROWS] [REPETITIONS]
//
// SOCKET_DIR is the folder of a server's Unix socket on which the user
// "postgres" may create databases (the test suite's private server does).
#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/LocalServer.h"
#include "db/CustomerRecord.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "tools/SampleData.h"
#include "tools/ServerTables.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy of the samples, so sorting leaves the caller's run order alone. An even count
// gives the mean of the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives 2.5. The
// vector must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Returns -1 when the file can't be opened or has no such key.
long StatusKiB(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status)) {
        // The colon must follow the key directly, so a key that is only the beginning of a longer
        // one doesn't match. atol skips the padding before the number and stops at the unit behind
        // it.
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Writing 5 makes the kernel set VmHWM back to the current resident size, so a later reading
// covers only what ran since.
bool ResetPeak() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear) return false;
    const bool ok = std::fputs("5", clear) >= 0;
    // stdio buffers the write, so a refusal by the kernel may show only at fclose. fclose stands
    // first in the condition so that the file is closed even when fputs failed.
    return std::fclose(clear) == 0 && ok;
}

// The floor: libpq alone on a connection of its own, single-row mode (as the
// program reads), every cell's bytes and length looked at, nothing kept.
double BareLoop(const std::string& uri, const std::string& sql, std::size_t& bytes) {
    // The clock starts before the connection is made and is read after PQfinish, so connecting and
    // disconnecting count towards the floor.
    const auto start = Clock::now();
    const char* keys[] = {"dbname", "client_encoding", nullptr};
    const char* values[] = {uri.c_str(), "GB18030", nullptr};
    // The final 1 lets libpq expand dbname, which is how a whole connection URI can be passed
    // there, with client_encoding as a parameter beside it.
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    // Single-row mode can only be chosen between sending the query and the first PQgetResult;
    // otherwise libpq would collect the entire result in memory first.
    PQsetSingleRowMode(conn);
    bytes = 0;
    // PQgetResult has to be called until it returns null. In single-row mode the rows are followed
    // by a result with no rows, for which the inner loops do nothing.
    while (PGresult* r = PQgetResult(conn)) {
        const int rows = PQntuples(r), columns = PQnfields(r);
        for (int row = 0; row < rows; ++row) {
            for (int c = 0; c < columns; ++c) {
                if (!PQgetisnull(r, row, c)) {
                    const int n = PQgetlength(r, row, c);
                    bytes += static_cast<std::size_t>(n);
                    // Reading the last byte makes the loop touch the cell's data and not just its
                    // length. The sum is therefore slightly more than the byte count: "123" adds
                    // 3, plus 1 because '3' is 0x33, an odd code.
                    if (n > 0) bytes += static_cast<unsigned char>(PQgetvalue(r, row, c)[n - 1]) & 1;
                }
            }
        }
        PQclear(r);
    }
    PQfinish(conn);
    return MsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: server_bench SOCKET_DIR [ROWS] [REPETITIONS]\n");
        return 2;
    }
    const std::string host = argv[1];
    const int rows = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 5;
    // The process id keeps runs at the same time apart; the name serves both the temporary folder
    // and the database.
    const std::string name = "cr_bench_" + std::to_string(::getpid());

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "db.db").string();
    {
        const auto start = Clock::now();
        tools::CreateDatabase(file, "900150983cd24fb0d6963f7d28e17f72", rows);
        std::printf("file of %d records made in %.0f ms\n", rows, MsSince(start));
    }

    // Declared outside the block below, so the connection of `server` is closed before this
    // destructor drops the database.
    const bench::ScratchServerDatabase scratch(host, name);
    const std::string uri = scratch.Uri();
    int status = 0;
    {
        db::Database server;
        server.SetFileName(uri);
        {
            const auto start = Clock::now();
            const tools::MoveResult moved = tools::MoveToServer(file, server);
            std::printf("move of %lld records to the server: %.0f ms\n", moved.records, MsSince(start));
        }
        // Refreshes the planner's statistics and the visibility map after the bulk load, so that
        // this work doesn't fall into the timings. PostgreSQL refuses vacuum inside a transaction
        // block, so it must stay outside one.
        server.Execute("vacuum analyze info");

        // Both sides run this same text, so the ratio compares the readers and not two queries.
        const std::string sql = server.SelectAllStatement();
        std::vector<double> bare, load, peakRatio;
        std::size_t held = 0, bytes = 0;
        for (int i = 0; i < repetitions; ++i) {
            bare.push_back(BareLoop(uri, sql, bytes));
            // Made anew in each repetition, so the rows of the previous one are released before
            // the next measurement.
            db::Dataset ds(server, "Grid");
            ds.SetSQL(sql);
            // The order matters: reset the peak, note the current size, load, then read the peak
            // before anything else can raise it.
            ResetPeak();
            const long before = StatusKiB("VmRSS");
            const auto start = Clock::now();
            ds.Open();
            load.push_back(MsSince(start));
            const long peak = StatusKiB("VmHWM");
            held = ds.MemoryBytes();
            // A wrong row count makes the exit status 1, but the remaining measurements still run
            // and are printed.
            if (ds.RecordCount() != rows) {
                std::fprintf(stderr, "loaded %d rows, not %d\n", ds.RecordCount(), rows);
                status = 1;
            }
            // The status figures are in KiB and `held` is in bytes, hence the 1024: a rise of
            // 200000 KiB with 102.4 MB held gives 2.0.
            peakRatio.push_back(static_cast<double>(peak - before) * 1024.0 / static_cast<double>(held));
        }
        const double bareMs = Median(bare), loadMs = Median(load);
        // The times and the peak ratio are medians, while the size held is that of the last
        // repetition.
        std::printf("load of %d records: bare libpq %.0f ms, dataset %.0f ms (%.2fx); held %.1f MB, peak/held %.2f "
                    "(medians of %d)\n",
                    rows, bareMs, loadMs, loadMs / bareMs, static_cast<double>(held) / 1e6, Median(peakRatio),
                    repetitions);

        // The record commands' statements, each in its transaction with the
        // stale-row read where the command has one.
        std::vector<double> add, save, remove;
        db::CustomerRecord record;
        record.Set(db::schema::kNameColumn, std::string("\xD5\xC5\xC8\xFD"));
        record.Set(db::schema::kSexColumn, std::string("\xC4\xD0"));
        record.Set(db::schema::kBalanceColumn, std::string("100"));
        // An odd number of rounds, so each median is a time that was really measured.
        for (int i = 0; i < 21; ++i) {
            auto start = Clock::now();
            server.StartWriteTransaction();
            server.Execute(db::schema::InsertRecordStatement(), record.InsertValues("2026-12-17"));
            server.Commit();
            add.push_back(MsSince(start));

            // Spreads the rows over the table and keeps the number within 1..rows: with a million
            // rows, round 0 saves row 1 and deletes row 2, round 1 saves row 7920 and deletes row
            // 7921.
            const long long number = 1 + (static_cast<long long>(i) * 7919) % rows;
            start = Clock::now();
            server.StartWriteTransaction();
            {
                // The inner block ends the dataset before the update runs, while the transaction
                // stays open across both.
                db::Dataset check(server, "RecordCheck");
                check.SetSQL(server.StaleRowStatement());
                check.SetParams({number});
                check.Open();
            }
            server.Execute(db::schema::UpdateRecordStatement(), record.UpdateValues(number));
            server.Commit();
            save.push_back(MsSince(start));

            start = Clock::now();
            server.StartWriteTransaction();
            {
                db::Dataset check(server, "RecordCheck");
                check.SetSQL(server.StaleRowStatement());
                check.SetParams({number + 1});
                check.Open();
            }
            server.Execute(db::schema::DeleteRecordStatement(), {number + 1});
            server.Commit();
            remove.push_back(MsSince(start));
        }
        std::printf("statements at %d records (medians of 21): add %.2f ms, save %.2f ms, delete %.2f ms\n", rows,
                    Median(add), Median(save), Median(remove));

        std::vector<double> copy;
        // At most three copies, each to a file name of its own, so none meets the file of an
        // earlier one.
        for (int i = 0; i < std::min(repetitions, 3); ++i) {
            const std::string target = (dir / ("copy" + std::to_string(i) + ".db")).string();
            const auto start = Clock::now();
            server.BackupTo(target);
            copy.push_back(MsSince(start));
        }
        std::printf("copy into an SQLite file: %.0f ms (median of %zu)\n", Median(copy), copy.size());
    }
    std::filesystem::remove_all(dir);
    return status;
}
