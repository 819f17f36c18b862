// The workbook export against a bare writer of the same cells.
//
// A database of 1,000,000 customers (the 14 columns of `info`, code page 936
// texts, integer balance) is made with the SQLite C library in a temporary
// folder and loaded into a Dataset. Then, alternating, several times:
//   (a) the export path: exporting::WriteWorkbook over the dataset;
//   (b) a bare libxlsxwriter program writing the same cells from memory, its
//       texts decoded to UTF-8 beforehand, in constant_memory mode.
// Prints the medians, their ratio (goal: at most 1.5) and how far the peak
// resident memory rose during (a).
//
// Usage: export_bench [records] [repetitions]
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "db/Database.h"
#include <QApplication>
#include <cstring>
#include <memory>

#include "browse/RecordGrid.h"
#include "db/Dataset.h"
#include "db/Field.h"
#include "db/Schema.h"
#include "export/WorkbookWriter.h"
#include "text/Gbk.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU seconds of this process: steadier than wall time on a busy machine.
double CpuSeconds() {
    // This clock adds up the time of all threads of the process, so work done on several threads
    // at once can exceed the wall time.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Accepts the three codes that mean success: OK from most calls, DONE and ROW from sqlite3_step.
// Anything else prints the connection's last error and ends the process.
void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A small deterministic generator, so every run writes the same data.
struct Random {
    // The state must not be zero: shifts and exclusive-ors of zero give zero again, and every
    // number after it would be 0.
    unsigned long long state = 88172645463325252ULL;
    // Returns a number in 0..bound-1, so `bound` must not be 0. Each call moves the state on, so
    // an added or removed call changes all the data made after it.
    unsigned Next(unsigned bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<unsigned>(state % bound);
    }
    // Yields text of exactly `count` digits, and leading zeros can occur.
    std::string Digits(int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('0' + Next(10));
        return s;
    }
};

// The literals in this source are UTF-8, while the database holds code page bytes; this converts
// between the two.
std::string Gbk(const char* utf8) { return text::gbk(QString::fromUtf8(utf8)); }

void MakeDatabase(const std::string& path, int records) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db, "open");
    using namespace db::schema;
    std::string create = "create table info(" + std::string(kNumber) + " integer primary key";
    // The null for the primary key lets SQLite number the rows itself, 1, 2, 3 and so on in a new
    // table.
    std::string insert = "insert into info values(null";
    // Starts at 1 because the number column is already in both statements. Each further column
    // adds one placeholder, and the 13 values bound below must match them in count and order.
    for (std::size_t i = 1; i < kInfoColumns.size(); ++i) {
        create += ", " + std::string(kInfoColumns[i]) + (i == kBalanceColumn ? " integer" : " text");
        insert += ",?";
    }
    create += ")";
    insert += ")";
    Check(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), db, "create");
    // One transaction around all the inserts; without it SQLite would commit each row separately,
    // which is far slower.
    Check(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr), db, "prepare");

    const std::vector<std::string> surnames = {Gbk("张"), Gbk("王"), Gbk("李"), Gbk("赵"), Gbk("陈"), Gbk("刘")};
    const std::vector<std::string> given = {Gbk("伟"), Gbk("芳"), Gbk("娜"), Gbk("敏"), Gbk("静"), Gbk("强"),
                                            Gbk("磊"), Gbk("洋")};
    const std::string sexes[] = {Gbk("男"), Gbk("女")};
    const std::vector<std::string> streets = {Gbk("北京市朝阳区建国路"), Gbk("上海市浦东新区世纪大道"),
                                              Gbk("广州市天河区体育西路")};
    const std::vector<std::string> remarks = {"", Gbk("老客户"), Gbk("需要回访，周末联系"), "VIP"};
    Random r;
    for (int i = 0; i < records; ++i) {
        // The order follows the schema's columns after the number, since the values are bound by
        // position.
        const std::string values[13] = {
            surnames[r.Next(6)] + given[r.Next(8)] + given[r.Next(8)],
            sexes[r.Next(2)],
            r.Digits(17) + "X",
            std::to_string(r.Next(200000)),
            "2009-12-07",
            "2010-01-15",
            "010-" + r.Digits(8),
            "13" + r.Digits(9),
            r.Digits(9),
            "user" + std::to_string(i) + "@example.com",
            streets[r.Next(3)] + std::to_string(r.Next(999)) + Gbk("号"),
            r.Digits(6),
            remarks[r.Next(4)],
        };
        for (int c = 0; c < 13; ++c) {
            // Parameters count from 1. The balance is bound as text too; its column is declared
            // integer, so SQLite's type affinity stores the digits as an integer. SQLITE_TRANSIENT
            // makes SQLite copy the bytes, as `values` lives for one pass only.
            sqlite3_bind_text(stmt, c + 1, values[c].data(), static_cast<int>(values[c].size()), SQLITE_TRANSIENT);
        }
        Check(sqlite3_step(stmt), db, "insert");
        // A stepped statement has to be reset before it can be bound and run again.
        sqlite3_reset(stmt);
    }
    // Must come before sqlite3_close, which refuses to close a connection that still has
    // statements.
    sqlite3_finalize(stmt);
    Check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

// The cells as a bare program would hold them: numbers, and texts already in
// UTF-8, NUL-terminated, back to back.
struct MemoryCells {
    enum Kind : unsigned char { Empty, Number, Text };
    struct Cell {
        // `kind` tells which of the other two members counts: `number` for Number, `offset` for
        // Text, neither for Empty.
        Kind kind;
        double number;
        // A position in the arena and not a pointer, because the arena moves in memory as it
        // grows.
        std::size_t offset;
    };
    int columns = 0;
    std::vector<std::size_t> header;
    std::vector<Cell> cells;
    std::string arena;

    // Appends the text with a NUL and returns where it starts: "ab" put into an empty arena gives
    // 0, and the next text gives 3.
    std::size_t Add(const QString& text) {
        const std::size_t at = arena.size();
        arena += text.toUtf8().toStdString();
        arena += '\0';
        return at;
    }
};

// Lays the cells out row by row, `columns` to a row. WriteBare relies on this order to find a
// cell's place without storing it.
MemoryCells Predecode(const db::Dataset& query) {
    MemoryCells m;
    m.columns = query.FieldCount();
    for (int k = 0; k < m.columns; ++k) m.header.push_back(m.Add(text::fromGbk(query.Fields(k).FieldName())));
    // Widened before multiplying. At the default size this reserves 1,000,000 x 14 = 14,000,000
    // cells, so the vector doesn't reallocate while it fills.
    m.cells.reserve(static_cast<std::size_t>(query.RecordCount()) * static_cast<std::size_t>(m.columns));
    for (int row = 0; row < query.RecordCount(); ++row) {
        for (int k = 0; k < m.columns; ++k) {
            // A null still takes up a cell; leaving it out would shift every later cell to a wrong
            // column.
            if (query.IsNullAt(row, k)) {
                m.cells.push_back({MemoryCells::Empty, 0, 0});
            } else if (query.Fields(k).Kind() == db::FieldKind::Integer) {
                // Workbook numbers are doubles, which hold integers exactly up to 2^53.
                m.cells.push_back({MemoryCells::Number, static_cast<double>(query.ValueAt(row, k).AsInteger()), 0});
            } else {
                m.cells.push_back({MemoryCells::Text, 0, m.Add(text::fromGbk(query.RawAt(row, k)))});
            }
        }
    }
    return m;
}

bool WriteBare(const MemoryCells& m, const std::string& path, const std::string& scratch) {
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps only the current row in memory and writes finished rows to
    // a temporary file, so cells have to come in row order.
    options.constant_memory = LXW_TRUE;
    // The option is a plain char*, hence the cast. `scratch` must outlive the workbook, which uses
    // the folder while writing.
    options.tmpdir = const_cast<char*>(scratch.c_str());
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (int k = 0; k < m.columns; ++k)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(k), m.arena.data() + m.header[k], nullptr);
    // Works because the cells form a full rectangle; `columns` must not be 0.
    const std::size_t rows = m.cells.size() / static_cast<std::size_t>(m.columns);
    const MemoryCells::Cell* cell = m.cells.data();
    for (std::size_t row = 0; row < rows; ++row) {
        // The pointer moves on with the column, also past empty cells, so it stands at row *
        // columns + k throughout.
        for (int k = 0; k < m.columns; ++k, ++cell) {
            // Row 0 holds the headings, so the first data row goes to row 1.
            const auto r = static_cast<lxw_row_t>(row + 1);
            const auto c = static_cast<lxw_col_t>(k);
            if (cell->kind == MemoryCells::Number) {
                worksheet_write_number(sheet, r, c, cell->number, nullptr);
            } else if (cell->kind == MemoryCells::Text) {
                worksheet_write_string(sheet, r, c, m.arena.data() + cell->offset, nullptr);
            }
        }
    }
    // Closing assembles the file and frees the workbook, so it belongs to the time measured and
    // its result decides whether the write succeeded.
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// Resident memory figures from /proc/self/status, in KiB.
long StatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        // rfind with position 0 tests only the start of the line; the colon in the prefix keeps a
        // key from matching a longer one.
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Starts a new peak: the kernel sets the high-water mark back to the current size.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Pushes the byte out to the kernel now, so the stream's state tells whether it was accepted.
    clear.flush();
    return static_cast<bool>(clear);
}

// Sorts a copy, so the vectors keep their run order. An even count gives the mean of the middle
// two, {1, 2, 4, 9} gives 3; an empty vector is not allowed.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long long FileSize(const QString& path) { return QFile(path).size(); }

}  // namespace

int main(int argc, char** argv) {
    // Read when the QApplication is constructed, so it must be set first. The application object
    // is needed for the grid, which is a widget.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A worksheet has room for 1,048,576 rows; the default million and its heading row fit.
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    // "grid": the record grid is bound to the dataset and follows the export
    // row by row, as in the program.
    const bool withGrid = argc > 3 && std::strcmp(argv[3], "grid") == 0;

    // Deletes the folder when main returns. The database and dataset are declared later and so are
    // destroyed earlier, before their file goes.
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const std::string dbPath = dir.filePath(QStringLiteral("db.db")).toStdString();
    const std::string scratch = QFile::encodeName(QDir::tempPath()).toStdString();

    auto start = Clock::now();
    MakeDatabase(dbPath, records);
    std::printf("database: %d records made in %.2f s\n", records, Seconds(start));

    db::Database database;
    database.SetFileName(dbPath);
    database.Open();
    db::Dataset query(database, "ASQLite3Query1");
    query.SetSQL(db::schema::kSelectAll);
    start = Clock::now();
    query.Open();
    // Declared after the dataset it is bound to, so it is destroyed first.
    std::unique_ptr<browse::RecordGrid> grid;
    if (withGrid) {
        grid = std::make_unique<browse::RecordGrid>(query);
        grid->resize(1000, 600);
        grid->show();
        std::printf("the record grid follows the export\n");
    }
    // With the grid option, the time printed here includes building and showing the grid.
    std::printf("dataset: %d rows x %d fields loaded in %.2f s (%.0f MiB held)\n", query.RecordCount(),
                query.FieldCount(), Seconds(start), query.MemoryBytes() / 1048576.0);

    start = Clock::now();
    // Built before the first peak measurement, so this memory is part of the baseline and not of
    // the export's growth.
    const MemoryCells cells = Predecode(query);
    std::printf("bare writer's cells decoded beforehand in %.2f s (not timed below)\n", Seconds(start));

    const QString exportPath = dir.filePath(QStringLiteral("export.xlsx"));
    const std::string barePath = dir.filePath(QStringLiteral("bare.xlsx")).toStdString();
    std::vector<double> exportTimes, bareTimes, exportCpu, bareCpu;
    std::vector<long> growths;
    for (int rep = 0; rep < repetitions; ++rep) {
        // Alternate which goes first, so neither always meets a warm or cold cache.
        for (int half = 0; half < 2; ++half) {
            // In round 0 the export goes first and the bare writer second; in round 1 the two
            // sides of the comparison differ for half 0, so the bare writer goes first.
            const bool exportTurn = (half == 0) == (rep % 2 == 0);
            if (exportTurn) {
                const bool reset = ResetPeak();
                // Taken after the reset and before the export, so the later difference is the rise
                // during the export alone: 500000 KiB before and a peak of 512000 KiB give 12000.
                const long before = StatusKiB("VmRSS");
                start = Clock::now();
                const double cpu = CpuSeconds();
                const auto result = exporting::WriteWorkbook(query, exportPath, [](int, int) { return true; });
                // The wall time is read first, so that reading the other figures doesn't add to
                // it.
                const double t = Seconds(start);
                exportCpu.push_back(CpuSeconds() - cpu);
                const long growth = StatusKiB("VmHWM") - before;
                if (result != exporting::WorkbookResult::Saved) {
                    std::fprintf(stderr, "export failed\n");
                    return 1;
                }
                exportTimes.push_back(t);
                growths.push_back(growth);
                std::printf("run %d (a) export: %.2f s (cpu %.2f s), %lld bytes, peak RSS +%ld KiB%s\n", rep + 1, t,
                            exportCpu.back(), FileSize(exportPath), growth, reset ? "" : " (peak not reset: figure is the process peak)");
                // Each run writes a new file, and the disk holds one workbook at a time.
                QFile::remove(exportPath);
            } else {
                start = Clock::now();
                const double cpu = CpuSeconds();
                if (!WriteBare(cells, barePath, scratch)) {
                    std::fprintf(stderr, "bare writer failed\n");
                    return 1;
                }
                const double t = Seconds(start);
                bareCpu.push_back(CpuSeconds() - cpu);
                bareTimes.push_back(t);
                std::printf("run %d (b) bare:   %.2f s (cpu %.2f s), %lld bytes\n", rep + 1, t, bareCpu.back(),
                            FileSize(QString::fromStdString(barePath)));
                QFile::remove(QString::fromStdString(barePath));
            }
        }
    }
    // The first round meets a cold writer and cold caches: reported on its
    // own, the rest as medians.
    std::printf("cold (run 1): (a) export %.2f s (cpu %.2f s), (b) bare %.2f s (cpu %.2f s), ratio %.3f\n",
                exportTimes.front(), exportCpu.front(), bareTimes.front(), bareCpu.front(),
                exportTimes.front() / bareTimes.front());
    // A single run is kept, because Median needs at least one value; the warm figures then equal
    // the cold ones.
    if (repetitions > 1) {
        for (auto* v : {&exportTimes, &bareTimes, &exportCpu, &bareCpu}) v->erase(v->begin());
    }
    const double a = Median(exportTimes), b = Median(bareTimes);
    std::printf("warm median wall (a) export %.2f s, (b) bare %.2f s, ratio %.3f (goal <= 1.5)\n", a, b, a / b);
    const double ac = Median(exportCpu), bc = Median(bareCpu);
    std::printf("warm median cpu  (a) export %.2f s, (b) bare %.2f s, ratio %.3f\n", ac, bc, ac / bc);
    // The first run was not taken out of `growths`, so this maximum covers the cold run too.
    std::printf("peak RSS growth during (a): max %ld KiB\n", *std::max_element(growths.begin(), growths.end()));
    return 0;
}
