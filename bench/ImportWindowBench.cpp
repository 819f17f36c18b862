// The import as the user waits for it: the main window on an empty database
// (or one already holding generated records), shown and painted; the menu's importAction with the file dialog answering
// a CSV file (then a workbook with inline strings, then one with a shared
// string table); in the preview, duplicates set to be added (as the floor adds
// every row) and its start button (importStart) pressed, at once or after a
// while. The clock runs from that press until the report window
// (importReport) is shown and painted and the event loop has gone once more
// through what was posted after; the grid's showing the new records and its
// move to the last row lie in between.
// Observed on the way, without touching the program: when importRows returned
// (the progress watch it runs under ends right then), when it began (the
// watch is taken just before it) and when the grid held the new records
// (rows added to its model, or, where it read every record again, its
// model's second reset after that).
//
// The floor is import_bench's: a bare loop of prepared inserts of the same
// rows, as code page 936 bytes, in one "begin immediate" transaction, on a
// connection opened as the program opens its own; one row to a statement and
// 64, the faster counting. It runs in this process as the window does (no
// child process for either), on a fresh copy of the same database,
// in each round before or after the window's imports, by turns. Beside it,
// not part of it: a bare read of every record of the file it filled, the
// least the grid's reload can cost. Medians;
// wall time and this process's CPU time; the load average before and after.
//
// Fails (exit 1, a message) when the preview or the report does not appear
// within 60 s, or the import did not create every row.
//
//   import_window_bench [rounds [rows [csv|xlsx|shared|all [existing [look]]]]]
//   (default 5, 100000, all three files, an empty table, start pressed as
//   soon as the preview is shown; `look` ms: pressed once the preview has
//   been shown that long, as a user who reads it presses it)
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "bench/BareLoop.h"
#include "bench/ImportRows.h"
#include "text/PasswordDigest.h"
#include "tools/SampleData.h"
#include "ui/Progress.h"
#include "ui/testing/ScriptedDialogs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Time = std::optional<Clock::time_point>;

constexpr int kTimeoutSeconds = 60;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

fs::path g_folder;  // the bench's files, removed on failure too

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "import_window_bench: %s\n", why.c_str());
    std::fflush(stderr);
    std::error_code ignored;
    if (!g_folder.empty()) fs::remove_all(g_folder, ignored);
    ::_exit(1);
}

// Ends the process when a round takes longer than the time-out, even when
// the event loop is stuck.
class Watchdog {
public:
    Watchdog() : thread_([this] { Run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void Arm(const std::string& what) {
        std::lock_guard lock(mutex_);
        what_ = what;
        deadline_ = Clock::now() + std::chrono::seconds(kTimeoutSeconds);
        wake_.notify_one();
    }
    void Disarm() {
        std::lock_guard lock(mutex_);
        deadline_.reset();
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (!deadline_) {
                wake_.wait(lock);
            } else if (wake_.wait_until(lock, *deadline_) == std::cv_status::timeout && deadline_ &&
                       Clock::now() >= *deadline_) {
                Fail(what_ + ": nothing after " + std::to_string(kTimeoutSeconds) + " s");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> deadline_;
    std::string what_;
    bool stop_ = false;
    std::thread thread_;
};

// The program's own progress windows, with the moments each watch was taken
// and let go noted: the import command takes one just before importRows and
// lets it go as soon as importRows returns.
class NotedProgress : public ui::ProgressWindows {
public:
    NotedProgress() : real_(ui::currentProgressWindows()) { ui::setProgressWindows(this); }
    ~NotedProgress() override { ui::setProgressWindows(nullptr); }

    std::unique_ptr<ui::ProgressWatch> watch(const ui::ProgressRequest& request) override {
        taken = Clock::now();
        return std::make_unique<Watch>(real_.watch(request), *this);
    }

    Time taken;
    Time letGo;

private:
    class Watch : public ui::ProgressWatch {
    public:
        Watch(std::unique_ptr<ui::ProgressWatch> inner, NotedProgress& owner) : inner_(std::move(inner)), owner_(owner) {}
        ~Watch() override { owner_.letGo = Clock::now(); }
        bool keepGoing() override { return inner_->keepGoing(); }

    private:
        std::unique_ptr<ui::ProgressWatch> inner_;
        NotedProgress& owner_;
    };

    ui::ProgressWindows& real_;
};

struct WindowSample {
    double clickToIdle = 0;     // press of importStart → report shown, painted, loop idle
    double clickToReturned = 0; // press → importRows returned
    double importRows = 0;      // importRows alone (the watch's life)
    double returnedToShown = 0; // importRows returned → report shown (reload, move to last, report built)
    double shownToIdle = 0;     // report shown → painted, loop idle
    double reloadRead = -1;     // importRows returned → the grid holds the new records (-1: not seen)
    bool appended = false;      // added to the grid rather than read again
    double menuToPreview = 0;   // importAction triggered → preview shown (file dialog answered at once)
    double cpu = 0;             // this process's CPU time from press to idle
    bool gridRepainted = false; // the grid painted again after importRows returned, before idle
};

// Presses the preview's start button once the preview is shown, and closes the
// report once it has been painted and the loop has gone through what was
// posted after; notes the moments.
class ImportDriver : public QObject {
public:
    explicit ImportDriver(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }
    ~ImportDriver() override { qApp->removeEventFilter(this); }

    Time triggered, previewShown, pressed, reportShown, reportPainted, idle;
    Time gridPainted;  // the grid's last paint before the idle moment
    double cpuAtPress = 0, cpuAtIdle = 0;
    bool duplicatesAdded = false;
    int lookMs = 0;  // how long the preview is looked at before the press

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        if (event->type() == QEvent::Show && widget->objectName() == QLatin1String("importDialog") && !pressed) {
            previewShown = Clock::now();
            // The user looks at the preview, then presses start: after what the
            // preview's showing posted, and after `lookMs`.
            QTimer::singleShot(lookMs, this, [this, widget] { Press(widget); });
        } else if (event->type() == QEvent::Show && widget->objectName() == QLatin1String("importReport") &&
                   !reportShown) {
            reportShown = Clock::now();
            report_ = widget;
            QTimer::singleShot(0, this, [this] { WaitForIdle(); });
        } else if (event->type() == QEvent::Paint && pressed && !idle && widget->parentWidget() &&
                   widget->parentWidget()->objectName() == QLatin1String("DBGrid1")) {
            gridPainted = Clock::now();
        } else if (event->type() == QEvent::Paint && report_ && !reportPainted &&
                   (widget == report_ || report_->isAncestorOf(widget))) {
            reportPainted = Clock::now();
        }
        return false;
    }

private:
    void Press(QWidget* preview) {
        auto* duplicates = preview->findChild<QComboBox*>(QStringLiteral("importDuplicates"));
        auto* start = preview->findChild<QPushButton*>(QStringLiteral("importStart"));
        if (!duplicates || !start) Fail("the preview has no importDuplicates or importStart");
        duplicates->setCurrentIndex(1);  // add duplicates anyway
        duplicatesAdded = duplicates->currentIndex() == 1;
        cpuAtPress = CpuMs();
        pressed = Clock::now();
        start->click();
    }

    // The first zero-timer after the report was painted posts one more; that
    // one's run is the idle moment.
    void WaitForIdle() {
        if (reportPainted && sawPaintedOnce_) {
            idle = Clock::now();
            cpuAtIdle = CpuMs();
            auto* close = report_->findChild<QPushButton*>(QStringLiteral("importCloseReport"));
            if (!close) Fail("the report has no importCloseReport");
            close->click();
            return;
        }
        if (reportPainted) sawPaintedOnce_ = true;
        QTimer::singleShot(0, this, [this] { WaitForIdle(); });
    }

    QWidget* report_ = nullptr;
    bool sawPaintedOnce_ = false;
};

int CountRecords(const char* path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "select count(*) from info", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

void FreshCopy(const fs::path& empty, const fs::path& to) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(to.string() + suffix);
    fs::copy_file(empty, to);
}

double FloorRound(const fs::path& empty, const bench::ImportRows& rows, int existing, int rowsPerStatement,
                  double& cpu) {
    const fs::path path = "floor.db";
    FreshCopy(empty, path);
    const double cpuStart = CpuMs();
    const auto start = Clock::now();
    bench::BareInsertLoop(path.string(), rows, rowsPerStatement);
    const auto end = Clock::now();
    cpu = CpuMs() - cpuStart;
    if (CountRecords(path.c_str()) != existing + static_cast<int>(rows.gbk.size()))
        Fail("the insert loop did not insert every row");
    return Ms(start, end);
}

// The bare read of every record of the file the floor just filled: the
// least a reload of the grid can cost.
double BareRead() {
    const auto start = Clock::now();
    if (bench::ScanAllRecords("floor.db") == 0) Fail("the bare read found no rows");
    return Ms(start, Clock::now());
}

// One import through the window into a fresh copy of the database; `rows`:
// the records the table must hold after it.
WindowSample WindowRound(const fs::path& empty, const fs::path& file, int rows, int lookMs, ui::ScriptedDialogs& dialogs,
                         Watchdog& watchdog) {
    FreshCopy(empty, "db.db");
    dialogs.clear();
    dialogs.passwords = {"bench"};
    dialogs.fileNames = {QString::fromStdString(fs::absolute(file).string())};
    NotedProgress progress;
    WindowSample sample;
    {
        MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
        if (form.start() != MainWindow::Outcome::Running) Fail("the window did not start on the database");
        form.resize(1280, 900);
        form.show();
        form.grab();
        QApplication::processEvents();
        auto* action = form.findChild<QAction*>(QStringLiteral("importAction"));
        if (!action) Fail("the window has no importAction");

        ImportDriver driver(nullptr);
        driver.lookMs = lookMs;
        // The grid's model is reset when its dataset is closed and again once
        // it has read every row: the second reset after importRows returned
        // ends the reload's read.
        auto* grid = form.findChild<QAbstractItemView*>(QStringLiteral("DBGrid1"));
        if (!grid || !grid->model()) Fail("the window has no DBGrid1");
        std::vector<Clock::time_point> resets;
        QObject::connect(grid->model(), &QAbstractItemModel::modelReset, &driver,
                         [&resets] { resets.push_back(Clock::now()); });
        // Or the new records are added to what the grid holds.
        std::vector<Clock::time_point> added;
        QObject::connect(grid->model(), &QAbstractItemModel::rowsInserted, &driver,
                         [&added] { added.push_back(Clock::now()); });
        watchdog.Arm("importing " + file.filename().string() + " through the window");
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            driver.triggered = Clock::now();
            action->trigger();  // returns once the report is closed
            loop.quit();
        });
        loop.exec();
        watchdog.Disarm();

        if (!driver.pressed) Fail("the preview never appeared (" + file.filename().string() + ")");
        if (!driver.duplicatesAdded) Fail("the preview's duplicates choice could not be set to add");
        if (!driver.reportShown || !driver.idle) {
            for (const QString& text : dialogs.texts()) std::fprintf(stderr, "shown: %s\n", text.toLocal8Bit().constData());
            Fail("the report never appeared (" + file.filename().string() + ")");
        }
        if (!progress.taken || !progress.letGo) Fail("the import ran without a progress watch");
        if (form.records().RecordCount() != rows)
            Fail("the grid shows " + std::to_string(form.records().RecordCount()) + " records, not " +
                 std::to_string(rows));
        sample.clickToIdle = Ms(*driver.pressed, *driver.idle);
        sample.clickToReturned = Ms(*driver.pressed, *progress.letGo);
        sample.importRows = Ms(*progress.taken, *progress.letGo);
        sample.returnedToShown = Ms(*progress.letGo, *driver.reportShown);
        std::erase_if(resets, [&](Clock::time_point t) { return t < *progress.letGo || t > *driver.reportShown; });
        std::erase_if(added, [&](Clock::time_point t) { return t < *progress.letGo || t > *driver.reportShown; });
        sample.reloadRead = resets.size() >= 2 ? Ms(*progress.letGo, resets[1])
                            : !added.empty()   ? Ms(*progress.letGo, added.front())
                                               : -1;
        sample.appended = resets.size() < 2 && !added.empty();
        sample.shownToIdle = Ms(*driver.reportShown, *driver.idle);
        sample.menuToPreview = Ms(*driver.triggered, *driver.previewShown);
        sample.gridRepainted = driver.gridPainted && *driver.gridPainted > *progress.letGo;
        sample.cpu = driver.cpuAtIdle - driver.cpuAtPress;
    }
    const int stored = CountRecords("db.db");
    if (stored != rows)
        Fail("the import of " + file.filename().string() + " stored " + std::to_string(stored) + " records, not " +
             std::to_string(rows));
    return sample;
}

struct FileRuns {
    const char* name;
    const char* key;
    double goal;
    fs::path file;
    std::vector<WindowSample> samples;
};

std::string LoadAverage() {
    double load[3] = {};
    getloadavg(load, 3);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// The offscreen platform's notes on what it cannot do, said for every window,
// would bury the figures; anything else is passed on.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(QuietHandler);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    std::string only = argc > 3 ? argv[3] : "";
    if (only == "all") only.clear();
    // Records already in the table before each import (and before the floor's inserts).
    const int existing = argc > 4 ? std::atoi(argv[4]) : 0;
    // How long the preview is looked at before start is pressed (0: at once).
    const int lookMs = argc > 5 ? std::atoi(argv[5]) : 0;
    if (rounds < 1 || count < 1 || existing < 0 || lookMs < 0)
        Fail("usage: import_window_bench [rounds [rows [csv|xlsx|shared|all [existing records [look ms]]]]]");

    const fs::path folder = fs::temp_directory_path() / ("import-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    g_folder = folder;
    fs::current_path(folder);
    const fs::path empty = folder / "empty.db";
    tools::CreateDatabase(empty.string(), text::passwordDigest("bench"), existing, 11);
    const bench::ImportRows rows = bench::MakeImportRows(count);
    std::vector<FileRuns> files = {{"CSV", "csv", 1.5, folder / "rows.csv", {}},
                                   {"xlsx, inline strings", "xlsx", 2.0, folder / "rows.xlsx", {}},
                                   {"xlsx, shared strings", "shared", 2.0, folder / "shared.xlsx", {}}};
    std::erase_if(files, [&](const FileRuns& f) { return !only.empty() && only != f.key; });
    if (files.empty()) Fail("no such file kind: " + only + " (csv, xlsx or shared)");
    for (const FileRuns& f : files) {
        if (std::string(f.key) == "csv") bench::WriteCsv(f.file, rows);
        else bench::WriteXlsx(f.file, rows, std::string(f.key) == "xlsx");
    }

    const std::string loadBefore = LoadAverage();
    ui::ScriptedDialogs dialogs;
    Watchdog watchdog;
    std::vector<double> oneWall, oneCpu, manyWall, manyCpu, bareRead;
    for (int round = 0; round < rounds; ++round) {
        const auto floors = [&] {
            double cpu = 0;
            oneWall.push_back(FloorRound(empty, rows, existing, 1, cpu));
            oneCpu.push_back(cpu);
            manyWall.push_back(FloorRound(empty, rows, existing, 64, cpu));
            manyCpu.push_back(cpu);
            bareRead.push_back(BareRead());
        };
        // Which goes first alternates from round to round.
        if (round % 2 == 0) floors();
        for (FileRuns& f : files) f.samples.push_back(WindowRound(empty, f.file, existing + count, lookMs, dialogs, watchdog));
        if (round % 2 == 1) floors();
    }
    const std::string loadAfter = LoadAverage();

    std::printf("import through the window: %d rows into %d records, %d rounds (medians below), load average before "
                "%s, after %s\n",
                count, existing, rounds, loadBefore.c_str(), loadAfter.c_str());
    std::printf("start pressed %s\n", lookMs == 0 ? "as soon as the preview is shown"
                                                   : ("once the preview has been shown for " + std::to_string(lookMs) + " ms").c_str());
    std::printf("the floor and the window run in this one process, alternating which goes first, each on a fresh "
                "copy of the same database\n");
    for (const FileRuns& f : files)
        std::printf("  %-22s file %.1f MB\n", f.name, fs::file_size(f.file) / 1048576.0);
    std::printf("floor, bare insert loop, 1 row a statement                                      wall %8.1f ms  cpu %8.1f ms\n", Median(oneWall),
                Median(oneCpu));
    std::printf("floor, bare insert loop, 64 rows a statement                                    wall %8.1f ms  cpu %8.1f ms\n", Median(manyWall),
                Median(manyCpu));
    const double floor = std::min(Median(oneWall), Median(manyWall));
    const double floorCpu = std::min(Median(oneCpu), Median(manyCpu));
    std::printf("floor (the faster of the two)                                                   wall %8.1f ms  cpu %8.1f ms\n", floor, floorCpu);
    std::printf("not in the floor: a bare read of every record after it (the least a reload of the grid costs)  "
                "wall %8.1f ms\n",
                Median(bareRead));
    std::printf("per file: the first line is the wait after the press of the start button; the three lines one step "
                "in split it (their medians add up only roughly)\n");
    for (const FileRuns& f : files) {
        std::vector<double> idle, returned, rowsOnly, shown, painted, preview, reload, cpu;
        int repainted = 0, appended = 0;
        for (const WindowSample& s : f.samples) {
            appended += s.appended ? 1 : 0;
            idle.push_back(s.clickToIdle);
            returned.push_back(s.clickToReturned);
            rowsOnly.push_back(s.importRows);
            shown.push_back(s.returnedToShown);
            painted.push_back(s.shownToIdle);
            preview.push_back(s.menuToPreview);
            if (s.reloadRead >= 0) reload.push_back(s.reloadRead);
            repainted += s.gridRepainted ? 1 : 0;
            cpu.push_back(s.cpu);
        }
        std::printf("%s:\n", f.name);
        const auto line = [](const char* what, double ms) { std::printf("  %-76s wall %8.1f ms", what, ms); };
        line("press of importStart to report shown and painted, window idle", Median(idle));
        std::printf(" = %.2fx the floor (goal %.1fx)  cpu %8.1f ms = %.2fx\n", Median(idle) / floor, f.goal,
                    Median(cpu), Median(cpu) / floorCpu);
        line("  press of importStart to importRows returned", Median(returned));
        std::printf(" = %.2fx the floor\n", Median(returned) / floor);
        line("    of which importRows itself", Median(rowsOnly));
        std::printf(" = %.2fx the floor\n", Median(rowsOnly) / floor);
        line("  importRows returned to report shown (new records shown, last row, report built)", Median(shown));
        std::printf("\n");
        if (reload.size() == f.samples.size()) {
            line("      of which until the grid held the new records", Median(reload));
            std::printf("\n");
        } else {
            std::printf("  the grid's new records were not seen in every round (%d of %d)\n",
                        static_cast<int>(reload.size()), static_cast<int>(f.samples.size()));
        }
        std::printf("  the new records were added to the grid as written in %d of %d rounds, read again in the rest\n",
                    appended, static_cast<int>(f.samples.size()));
        line("  report shown to painted, window idle", Median(painted));
        std::printf("\n");
        std::printf("  %-76s      %8.2fx\n", "the wait after the press against the floor plus the bare read",
                    Median(idle) / (floor + Median(bareRead)));
        line("not timed above: importAction to the preview shown (file answered at once)", Median(preview));
        std::printf("\n");
        std::printf("  the grid was painted again before the idle moment in %d of %d rounds\n", repainted,
                    static_cast<int>(f.samples.size()));
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return 0;
}
