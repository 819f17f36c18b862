// The import against its floor: a bare loop of inserts of the same rows,
// already as code page 936 bytes, in one write transaction, on a connection
// opened as the program opens its own, with the program's insert statement,
// one row to a statement and 64 (the import's shape); the faster of the two
// is the floor. The statement is prepared once, in the file and on a server
// alike, as the program keeps it (see BareInsertLoop). Timed: the whole CSV
// import (charset detection, reading, decoding, checks, duplicate search, inserts, commit);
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
#include <set>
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
    double serverCpuMs = 0;
};

// The server the rows go to, when they go to one.
const bench::ServerCpu* gServer = nullptr;

// Every byte of the rows (or of a text) read once, so that the pages holding
// them are the reading process's own before it is timed. A child reaches its
// parent's memory through page faults at first (about 10 us each on a
// virtual machine): a floor that read its rows straight after the fork took
// about twice as long as the same loop in the program's own process.
volatile std::size_t gTouched = 0;  // where the sums go, so that the reads are made

void TouchText(const std::string& text) {
    std::size_t sum = 0;
    for (const char c : text) sum += static_cast<unsigned char>(c);
    gTouched = gTouched + sum;
}

// The floor binds the code page 936 form of the rows only.
void TouchRows(const bench::ImportRows& rows) {
    for (const auto& row : rows.gbk) {
        for (const std::string& cell : row) TouchText(cell);
    }
}

// Runs `ready` and then `work` in a child process and returns what `work`
// measured.
template <class Work, class Ready>
Sample Measure(Work work, Ready ready) {
    // The parent's freed memory is handed back first: a child that inherits
    // lists of small free blocks merges them on its first large allocation,
    // writing over pages shared with the parent, which would be counted to
    // whatever it measures (about a third of the floor's time, seen in a profile).
    malloc_trim(0);
    std::set<int> serverBefore;
    double serverCpu = 0;
    if (gServer) {
        serverBefore = gServer->Processes();
        serverCpu = gServer->Ms();
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ready();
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
    if (gServer) {
        // The connection's server process has ended and its time is counted.
        gServer->Settle(serverBefore);
        s.serverCpuMs = gServer->Ms() - serverCpu;
    }
    return s;
}

template <class Work>
Sample Measure(Work work) {
    return Measure(work, [] {});
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One measurement's samples over the repetitions; `work` is the CPU time of
// the measuring process and of the server together.
struct Series {
    std::vector<double> wall, cpu, server, work, mem;
    void Add(const Sample& s) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
        server.push_back(s.serverCpuMs);
        work.push_back(s.cpuMs + s.serverCpuMs);
        mem.push_back(s.addedMb);
    }
    double Wall() const { return Median(wall); }
    double Work() const { return Median(work); }
    double Mem() const { return Median(mem); }
};

// The medians of wall and CPU time (with a server: the process's + the server's).
std::string Times(const Series& s) {
    char text[128];
    if (gServer)
        std::snprintf(text, sizeof text, "wall %8.1f ms  cpu %8.1f + %8.1f ms", s.Wall(), Median(s.cpu), Median(s.server));
    else
        std::snprintf(text, sizeof text, "wall %8.1f ms  cpu %8.1f ms", s.Wall(), Median(s.cpu));
    return text;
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
    importing::StringTable shared;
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
        // No vacuum of the server's own between the measurements, counted to one of them.
        server.Execute("alter table info set (autovacuum_enabled = false)");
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
    const bench::ServerCpu server(socketDir);
    if (!socketDir.empty()) gServer = &server;
    const bench::ImportRows rows = bench::MakeImportRows(count);
    const fs::path csv = folder / "rows.csv", xlsx = folder / "rows.xlsx", shared = folder / "shared.xlsx";
    bench::WriteCsv(csv, rows);
    bench::WriteXlsx(xlsx, rows, true);
    bench::WriteXlsx(shared, rows, false);

    Series one, many, parsedEachTime, csvImport, xlsxImport, sharedImport, keys, dataset, statement, bigBare, bigImport, scan;
    Series part[3][2];
    const std::string sheetXml = only == "scan" ? SheetXml(xlsx) : std::string();
    const auto intoEmpty = [&](Series& series, const auto& work) {
        const std::string path = targets.Fresh(false);
        series.Add(Measure([&] { work(path); }));
    };
    // The floor's rows already in memory, as they are in the program's process.
    const auto floorIntoEmpty = [&](Series& series, int rowsPerStatement, bool parsedEachTime) {
        const std::string path = targets.Fresh(false);
        series.Add(Measure([&] { bench::BareInsertLoop(path, rows, rowsPerStatement, parsedEachTime); },
                           [&] { TouchRows(rows); }));
    };
    for (int i = 0; i < repetitions; ++i) {
        floorIntoEmpty(one, 1, false);
        floorIntoEmpty(many, 64, false);
        if (gServer) floorIntoEmpty(parsedEachTime, 64, true);
        if (runs("csv")) intoEmpty(csvImport, [&](const std::string& path) { Import(path, csv, count); });
        if (runs("xlsx")) {
            intoEmpty(xlsxImport, [&](const std::string& path) { Import(path, xlsx, count); });
            intoEmpty(sharedImport, [&](const std::string& path) { Import(path, shared, count); });
        }
        if (runs("parts")) {
            const fs::path* files[] = {&csv, &xlsx, &shared};
            for (int f = 0; f < 3; ++f) {
                for (int check = 0; check < 2; ++check)
                    part[f][check].Add(Measure([&] { ReadOnly(*files[f], check == 1, count); }));
            }
        }
        if (only == "scan")
            scan.Add(Measure([&] { ScanSheet(sheetXml, count); }, [&] { TouchText(sheetXml); }));
        if (existing > 0 && runs("keys")) {
            keys.Add(Measure([&] { LoadKeys(targets.Big(), static_cast<std::size_t>(existing)); }));
            dataset.Add(Measure([&] { ReadKeyColumns(targets.Big(), true); }));
            statement.Add(Measure([&] { ReadKeyColumns(targets.Big(), false); }));
        }
        if (existing > 0 && only.empty()) {
            std::string path = targets.Fresh(true);
            bigBare.Add(Measure([&] { bench::BareInsertLoop(path, rows, 64); }, [&] { TouchRows(rows); }));
            path = targets.Fresh(true);
            bigImport.Add(Measure([&] { Import(path, csv, count); }));
        }
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%d rows, %d repetitions, load average %.2f %.2f %.2f\n", count, repetitions, load[0], load[1], load[2]);
    if (gServer)
        std::printf("on the server in %s: %s; cpu: of the measuring process + of the server\n", socketDir.c_str(),
                    targets.ServerDescription().c_str());
    std::printf("csv file %.1f MB, xlsx file %.1f MB (inline strings), %.1f MB (shared strings)\n",
                fs::file_size(csv) / 1048576.0, fs::file_size(xlsx) / 1048576.0, fs::file_size(shared) / 1048576.0);
    std::printf("insert loop, 1 row a statement    %s\n", Times(one).c_str());
    std::printf("insert loop, 64 rows a statement  %s\n", Times(many).c_str());
    if (gServer)
        std::printf("  the same, each statement sent unprepared, parsed again  %s\n", Times(parsedEachTime).c_str());
    const double floor = std::min(one.Wall(), many.Wall());
    const double floorCpu = std::min(one.Work(), many.Work());
    const auto against = [&](const char* what, const Series& s, const char* goal) {
        std::printf("%-28s %s  = %.2fx the floor (cpu %.2fx; goal %s)  peak +%.1f MB\n", what, Times(s).c_str(),
                    s.Wall() / floor, s.Work() / floorCpu, goal, s.Mem());
    };
    if (runs("csv")) against("CSV import", csvImport, "1.5x");
    if (runs("xlsx")) {
        against("xlsx import, inline strings", xlsxImport, "2x");
        against("xlsx import, shared strings", sharedImport, "2x");
    }
    if (runs("parts")) {
        const char* names[] = {"CSV", "xlsx, inline strings", "xlsx, shared strings"};
        for (int f = 0; f < 3; ++f) {
            for (int check = 0; check < 2; ++check)
                std::printf("  %-22s %-34s %s  peak +%.1f MB\n", names[f],
                            check ? "read, checked, duplicates looked for" : "rows read only", Times(part[f][check]).c_str(),
                            part[f][check].Mem());
        }
    }
    if (!scan.wall.empty())
        std::printf("worksheet XML already unpacked, %.1f MB, scanned into rows  %s = %.0f MB/s\n",
                    sheetXml.size() / 1048576.0, Times(scan).c_str(), sheetXml.size() / 1048576.0 / scan.Wall() * 1e3);
    if (!keys.wall.empty()) {
        std::printf("keys of %d records read  %s  peak +%.1f MB\n", existing, Times(keys).c_str(), keys.Mem());
        std::printf("  key columns only read, as a loaded dataset  %s  peak +%.1f MB\n", Times(dataset).c_str(),
                    dataset.Mem());
        std::printf("  key columns only read, from a statement     %s  peak +%.1f MB\n", Times(statement).c_str(),
                    statement.Mem());
    }
    if (!bigImport.wall.empty())
        std::printf("into %d records: insert loop wall %8.1f ms; CSV import %s = %.2fx\n", existing, bigBare.Wall(),
                    Times(bigImport).c_str(), bigImport.Wall() / bigBare.Wall());
    fs::remove_all(folder);
    return 0;
}
