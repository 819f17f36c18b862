// The import against its floor: a bare loop of inserts of the same rows,
// already as code page 936 bytes, in one write transaction, on a connection
// opened as the program opens its own, with the program's insert statement,
// one row to a statement and 64 (the import's shape); the faster of the two
// is the floor. In the file the statement is prepared once; on a server it is
// sent with its values as the program sends it (see BareInsertLoop). Timed: the whole CSV import (charset
// detection, reading, decoding, checks, duplicate search, inserts, commit);
// the whole xlsx import of the same rows, from a workbook with inline strings
// and from one with a shared string table; reading the duplicate keys of a
// database that already holds many records; and the CSV import into that
// database. Each measurement runs in a child process of its own, which also
// reports the peak resident memory the work added. Medians of several runs;
// wall time and CPU time, the load of the machine beside them.
//
//   import_bench [repetitions [rows [existing [csv|xlsx|parts|keys]]]]   (default 5, 100000, 1000000)
//   import_bench --server SOCKET_DIR [repetitions [rows [existing [...]]]]
//
// With --server, the same into scratch databases of the PostgreSQL server
// whose socket is in SOCKET_DIR (user "postgres" creates them; each copy is
// made from a database the sample file was moved to). The peak memory is the
// program's side alone. The test suite's private server will do:
//
//   scripts/pg-test-server.sh start /tmp/import-bench-server /tmp/ibs
//   import_bench --server /tmp/ibs 5 100000 0
//   scripts/pg-test-server.sh stop /tmp/import-bench-server /tmp/ibs
//
// (it runs with fsync off, which the figures printed say.)
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareLoop.h"
#include "bench/ImportRows.h"
#include "bench/LocalServer.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "import/DuplicateIndex.h"
#include "import/Importer.h"
#include "import/RowCheck.h"
#include "import/SheetReader.h"
#include "import/SourceFile.h"
#include "tools/SampleData.h"
#include "tools/ServerTables.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const std::string kDigest = "0123456789abcdef0123456789abcdef";

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    }
    return 0;
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    double addedMb = 0;  // peak resident memory the measured work added
};

// Runs `work` in a child process and returns what it measured.
template <class Work>
Sample Measure(Work work) {
    // The parent's freed memory is handed back first: a child that inherits
    // lists of small free blocks merges them on its first large allocation,
    // writing over pages shared with the parent, which would be counted to
    // whatever it measures (about a third of the floor's time, seen in a profile).
    malloc_trim(0);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The high-water mark starts from here.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long before = StatusKb("VmRSS:");
        const auto start = Clock::now();
        const double cpu = CpuMs();
        work();
        Sample s;
        s.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        s.cpuMs = CpuMs() - cpu;
        s.addedMb = (StatusKb("VmHWM:") - before) / 1024.0;
        if (::write(pipeFds[1], &s, sizeof s) != sizeof s) ::_exit(2);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Sample s;
    const bool ok = ::read(pipeFds[0], &s, sizeof s) == sizeof s;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measurement failed\n");
        std::exit(1);
    }
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The four key columns of every record, only read (the bytes counted): as
// a loaded result (`dataset`), or row by row from a plain statement.
const std::string kKeyColumns = "select " + db::schema::QuoteIdentifier(db::schema::kName) + ", " +
                                db::schema::QuoteIdentifier(db::schema::kTel) + ", " +
                                db::schema::QuoteIdentifier(db::schema::kMobile) + ", " +
                                db::schema::QuoteIdentifier(db::schema::kCard) + " from info";
void ReadKeyColumns(const std::string& path, bool dataset) {
    db::Database database;
    database.SetFileName(path);
    database.Open();
    std::size_t bytes = 0;
    if (dataset) {
        db::Dataset keys(database, "keys");
        keys.SetSQL(kKeyColumns);
        keys.Open();
        for (int r = 0; r < keys.RecordCount(); ++r) {
            for (int c = 0; c < 4; ++c) bytes += keys.RawAt(r, c).size();
        }
    } else {
        database.ForEachRow(kKeyColumns, {}, [&](const std::vector<std::string_view>& cells) {
            for (const auto& cell : cells) bytes += cell.size();
        });
    }
    if (bytes == 0) std::abort();
}

// Reads the duplicate keys of every record, as an import does first.
void LoadKeys(const std::string& path, std::size_t expected) {
    db::Database database;
    database.SetFileName(path);
    database.Open();
    importing::DuplicateIndex index;
    index.loadExisting(database);
    if (index.existingRecords() != expected) std::abort();
}

void Import(const std::string& path, const fs::path& file, int expected) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) std::abort();
    const auto settings = importing::detectSource(in, in.fileName());
    const auto source = importing::openSource(in, settings);
    db::Database database;
    database.SetFileName(path);
    database.Open();
    importing::ImportOptions options;
    options.today = "2026-12-17";
    options.duplicates = importing::DuplicatePolicy::Add;
    const auto report =
        importing::importRows(*source, importing::guessMapping(source->header()), options, database);
    if (report.outcome != importing::ImportReport::Outcome::Done || report.created != expected) {
        std::fprintf(stderr, "%s", report.text().toLocal8Bit().constData());
        std::abort();
    }
}

// The import's parts without the database, to see where its time and
// memory go: reading the rows alone (as bytes, as the import reads them),
// and reading, checking and looking for duplicates.
void ReadOnly(const fs::path& file, bool check, int expected) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) std::abort();
    const auto settings = importing::detectSource(in, in.fileName());
    const auto source = importing::openSource(in, settings);
    importing::RowChecker checker(importing::guessMapping(source->header()), "2026-12-17", nullptr);
    if (!checker.readBytesOf(source->byteCharset())) std::abort();
    importing::DuplicateIndex index;
    importing::ByteRow row;
    importing::CheckedRow checked;
    QStringList cells;
    int rows = 0;
    while (source->nextBytes(row)) {
        ++rows;
        if (!check) continue;
        if (!checker.check(row, checked)) {
            source->decode(row, cells);
            checker.check(cells, checked);
        }
        if (checked.problems.empty()) index.findThenAdd(checked.record, source->rowNumber(), true);
    }
    if (rows != expected) std::abort();
}

// The worksheet's XML of a workbook, unpacked whole.
std::string SheetXml(const fs::path& workbook) {
    const std::string command = "unzip -p '" + workbook.string() + "' xl/worksheets/sheet1.xml";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) std::abort();
    std::string xml;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) xml.append(buffer, n);
    if (::pclose(pipe) != 0 || xml.empty()) std::abort();
    return xml;
}

// The sheet's XML already in memory, handed out in the reader's pieces.
class MemoryInput : public importing::SheetInput {
public:
    explicit MemoryInput(const std::string& bytes) : bytes_(bytes) {}
    std::size_t read(char* into, std::size_t room) override {
        const std::size_t n = std::min(room, bytes_.size() - at_);
        std::memcpy(into, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    void rewind() override { at_ = 0; }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// The worksheet's rows read from XML already unpacked: the scanner and the
// rows it makes alone, without the unpacking.
void ScanSheet(const std::string& xml, int expected) {
    MemoryInput input(xml);
    const importing::StringTable shared;
    const std::vector<importing::NumberFormat> styles;
    importing::SheetReader reader(input, shared, styles, false);
    importing::ByteRow row;
    qint64 number = 0;
    int rows = 0;
    while (reader.next(row, number)) ++rows;
    if (rows != expected + 1 || !reader.scanning()) std::abort();
}

// Where the rows go: fresh copies of an empty database and of one that
// already holds records, as files; or, with a server, as databases on it
// made from such files.
class Targets {
public:
    Targets(const fs::path& folder, const std::string& socketDir, int existing)
        : folder_(folder), socketDir_(socketDir) {
        const fs::path empty = folder / "empty.db", big = folder / "big.db";
        tools::CreateDatabase(empty.string(), kDigest);
        empty_ = Moved(empty, "empty");
        if (existing > 0) {
            tools::CreateDatabase(big.string(), kDigest, existing, 11);
            big_ = Moved(big, "big");
        }
    }

    // The database holding records, to be read only.
    const std::string& Big() const { return big_; }

    // A new copy of the empty database or of the one holding records; the
    // previous copy goes.
    std::string Fresh(bool big) {
        const std::string& from = big ? big_ : empty_;
        const std::string name = "run" + std::to_string(n_++);
        if (socketDir_.empty()) {
            const fs::path copy = folder_ / (name + ".db");
            fs::copy_file(from, copy);
            if (!copy_.empty()) fs::remove(copy_);
            copy_ = copy.string();
            return copy_;
        }
        copyOnServer_.reset();
        copyOnServer_ = std::make_unique<bench::ScratchServerDatabase>(socketDir_, Prefix() + name,
                                                                       servers_[big ? 1 : 0]->Name());
        return copyOnServer_->Uri();
    }

    // What the server says it is and whether it writes through to the disk.
    std::string ServerDescription() const {
        if (servers_.empty()) return {};
        db::Database server;
        server.SetFileName(empty_);
        db::Dataset answer(server, "server");
        answer.SetSQL("select current_setting('server_version') || ', fsync ' || current_setting('fsync')");
        answer.Open();
        return answer.TextAt(0, 0);
    }

private:
    std::string Prefix() const { return "cr_import_bench_" + std::to_string(::getpid()) + "_"; }

    // The file itself, or a server database its records were moved to.
    std::string Moved(const fs::path& file, const std::string& name) {
        if (socketDir_.empty()) return file.string();
        servers_.push_back(std::make_unique<bench::ScratchServerDatabase>(socketDir_, Prefix() + name));
        db::Database server;
        server.SetFileName(servers_.back()->Uri());
        tools::MoveToServer(file.string(), server);
        server.Execute("vacuum analyze info");
        return servers_.back()->Uri();
    }

    fs::path folder_;
    std::string socketDir_;
    std::string empty_, big_, copy_;
    std::vector<std::unique_ptr<bench::ScratchServerDatabase>> servers_;  // the empty one, the big one
    std::unique_ptr<bench::ScratchServerDatabase> copyOnServer_;
    int n_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string socketDir;
    if (argc > 2 && std::string(argv[1]) == "--server") {
        socketDir = argv[2];
        argv += 2;
        argc -= 2;
    }
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int existing = argc > 3 ? std::atoi(argv[3]) : 1000000;
    // "csv", "xlsx", "parts", "keys" or "scan" runs that one alone (for a profiler); floors always run.
    const std::string only = argc > 4 ? argv[4] : "";
    const auto runs = [&](const char* what) { return only.empty() || only == what; };
    const fs::path folder = fs::temp_directory_path() / ("import-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    Targets targets(folder, socketDir, existing);
    const bench::ImportRows rows = bench::MakeImportRows(count);
    const fs::path csv = folder / "rows.csv", xlsx = folder / "rows.xlsx", shared = folder / "shared.xlsx";
    bench::WriteCsv(csv, rows);
    bench::WriteXlsx(xlsx, rows, true);
    bench::WriteXlsx(shared, rows, false);

    std::vector<double> oneWall, oneCpu, manyWall, manyCpu, csvWall, csvCpu, csvMem, xlsxWall, xlsxCpu, xlsxMem,
        bigWall, bigCpu, bigBare, keysWall, keysCpu, keysMem, datasetWall, datasetCpu, datasetMem, statementWall, statementCpu, statementMem, sharedWall, sharedCpu, sharedMem;
    std::vector<double> partWall[3][2], partCpu[3][2], partMem[3][2];
    std::vector<double> scanWall, scanCpu;
    const std::string sheetXml = only == "scan" ? SheetXml(xlsx) : std::string();
    for (int i = 0; i < repetitions; ++i) {
        std::string path = targets.Fresh(false);
        Sample s = Measure([&] { bench::BareInsertLoop(path, rows, 1); });
        oneWall.push_back(s.wallMs);
        oneCpu.push_back(s.cpuMs);
        path = targets.Fresh(false);
        s = Measure([&] { bench::BareInsertLoop(path, rows, 64); });
        manyWall.push_back(s.wallMs);
        manyCpu.push_back(s.cpuMs);
        if (runs("csv")) {
            path = targets.Fresh(false);
            s = Measure([&] { Import(path, csv, count); });
            csvWall.push_back(s.wallMs);
            csvCpu.push_back(s.cpuMs);
            csvMem.push_back(s.addedMb);
        }
        if (runs("xlsx")) {
            path = targets.Fresh(false);
            s = Measure([&] { Import(path, xlsx, count); });
            xlsxWall.push_back(s.wallMs);
            xlsxCpu.push_back(s.cpuMs);
            xlsxMem.push_back(s.addedMb);
            path = targets.Fresh(false);
            s = Measure([&] { Import(path, shared, count); });
            sharedWall.push_back(s.wallMs);
            sharedCpu.push_back(s.cpuMs);
            sharedMem.push_back(s.addedMb);
        }
        if (runs("parts")) {
            const fs::path* files[] = {&csv, &xlsx, &shared};
            for (int f = 0; f < 3; ++f) {
                for (int check = 0; check < 2; ++check) {
                    s = Measure([&] { ReadOnly(*files[f], check == 1, count); });
                    partWall[f][check].push_back(s.wallMs);
                    partCpu[f][check].push_back(s.cpuMs);
                    partMem[f][check].push_back(s.addedMb);
                }
            }
        }
        if (only == "scan") {
            s = Measure([&] { ScanSheet(sheetXml, count); });
            scanWall.push_back(s.wallMs);
            scanCpu.push_back(s.cpuMs);
        }
        if (existing > 0 && runs("keys")) {
            s = Measure([&] { LoadKeys(targets.Big(), static_cast<std::size_t>(existing)); });
            keysWall.push_back(s.wallMs);
            keysCpu.push_back(s.cpuMs);
            keysMem.push_back(s.addedMb);
            s = Measure([&] { ReadKeyColumns(targets.Big(), true); });
            datasetWall.push_back(s.wallMs);
            datasetCpu.push_back(s.cpuMs);
            datasetMem.push_back(s.addedMb);
            s = Measure([&] { ReadKeyColumns(targets.Big(), false); });
            statementWall.push_back(s.wallMs);
            statementCpu.push_back(s.cpuMs);
            statementMem.push_back(s.addedMb);
        }
        if (existing > 0 && only.empty()) {
            path = targets.Fresh(true);
            s = Measure([&] { bench::BareInsertLoop(path, rows, 64); });
            bigBare.push_back(s.wallMs);
            path = targets.Fresh(true);
            s = Measure([&] { Import(path, csv, count); });
            bigWall.push_back(s.wallMs);
            bigCpu.push_back(s.cpuMs);
        }
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%d rows, %d repetitions, load average %.2f %.2f %.2f\n", count, repetitions, load[0], load[1], load[2]);
    if (!socketDir.empty()) std::printf("on the server in %s: %s\n", socketDir.c_str(), targets.ServerDescription().c_str());
    std::printf("csv file %.1f MB, xlsx file %.1f MB (inline strings), %.1f MB (shared strings)\n",
                fs::file_size(csv) / 1048576.0, fs::file_size(xlsx) / 1048576.0, fs::file_size(shared) / 1048576.0);
    std::printf("insert loop, 1 row a statement    wall %8.1f ms  cpu %8.1f ms\n", Median(oneWall), Median(oneCpu));
    std::printf("insert loop, 64 rows a statement  wall %8.1f ms  cpu %8.1f ms\n", Median(manyWall), Median(manyCpu));
    const double floor = std::min(Median(oneWall), Median(manyWall));
    const double floorCpu = std::min(Median(oneCpu), Median(manyCpu));
    if (runs("csv"))
        std::printf("CSV import                   wall %8.1f ms  cpu %8.1f ms  = %.2fx the floor (cpu %.2fx; goal 1.5x)  peak +%.1f MB\n",
                    Median(csvWall), Median(csvCpu), Median(csvWall) / floor, Median(csvCpu) / floorCpu,
                    Median(csvMem));
    if (runs("xlsx"))
        std::printf("xlsx import, inline strings  wall %8.1f ms  cpu %8.1f ms  = %.2fx the floor (cpu %.2fx; goal 2x)    peak +%.1f MB\n",
                    Median(xlsxWall), Median(xlsxCpu), Median(xlsxWall) / floor, Median(xlsxCpu) / floorCpu,
                    Median(xlsxMem));
    if (runs("xlsx"))
        std::printf("xlsx import, shared strings  wall %8.1f ms  cpu %8.1f ms  = %.2fx the floor (cpu %.2fx; goal 2x)    peak +%.1f MB\n",
                    Median(sharedWall), Median(sharedCpu), Median(sharedWall) / floor, Median(sharedCpu) / floorCpu,
                    Median(sharedMem));
    if (runs("parts")) {
        const char* names[] = {"CSV", "xlsx, inline strings", "xlsx, shared strings"};
        for (int f = 0; f < 3; ++f) {
            for (int check = 0; check < 2; ++check)
                std::printf("  %-22s %-34s wall %8.1f ms  cpu %8.1f ms  peak +%.1f MB\n", names[f],
                            check ? "read, checked, duplicates looked for" : "rows read only", Median(partWall[f][check]),
                            Median(partCpu[f][check]), Median(partMem[f][check]));
        }
    }
    if (!scanWall.empty())
        std::printf("worksheet XML already unpacked, %.1f MB, scanned into rows  wall %8.1f ms  cpu %8.1f ms = %.0f MB/s\n",
                    sheetXml.size() / 1048576.0, Median(scanWall), Median(scanCpu), sheetXml.size() / 1048576.0 / Median(scanWall) * 1e3);
    if (!keysWall.empty())
        std::printf("keys of %d records read  wall %8.1f ms  cpu %8.1f ms  peak +%.1f MB\n", existing,
                    Median(keysWall), Median(keysCpu), Median(keysMem));
    if (!keysWall.empty()) {
        std::printf("  key columns only read, as a loaded dataset  wall %8.1f ms  cpu %8.1f ms  peak +%.1f MB\n",
                    Median(datasetWall), Median(datasetCpu), Median(datasetMem));
        std::printf("  key columns only read, from a statement     wall %8.1f ms  cpu %8.1f ms  peak +%.1f MB\n",
                    Median(statementWall), Median(statementCpu), Median(statementMem));
    }
    if (!bigWall.empty())
        std::printf("into %d records: insert loop wall %8.1f ms; CSV import wall %8.1f ms cpu %8.1f ms = %.2fx\n",
                    existing, Median(bigBare), Median(bigWall), Median(bigCpu), Median(bigWall) / Median(bigBare));
    fs::remove_all(folder);
    return 0;
}
