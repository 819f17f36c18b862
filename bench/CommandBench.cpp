// Adding, saving and deleting one record through the window, timed from the
// click until the window is idle again (deferred work done, the window drawn),
// at several table sizes side by side in one process, against the bare engine
// loop over the same query on the same file. The windows are built as the
// program builds them; the commands run by clicking the editor's buttons,
// found by their object names, as a user would. The first round is reported
// on its own (cold), the rest as medians (warm); wall time and CPU time apart.
//
//   command_bench [runs [records ...]]     (default 5 runs; 10000 100000 1000000 records)
//   command_bench --server SOCKET_DIR [runs [records ...]]
//                                          the same on a shared database: each sample moved into a
//                                          scratch database of the local server whose socket is in
//                                          SOCKET_DIR (user "postgres"); no floor is timed there
//   command_bench --saves N records        peak resident memory after N saves against the first load
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "bench/BareLoop.h"
#include "bench/LocalServer.h"
#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "text/PasswordDigest.h"
#include "tools/SampleData.h"
#include "tools/ServerTables.h"
#include "ui/testing/ScriptedDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds of this process.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall and CPU seconds since construction.
struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = CpuSeconds();
    std::pair<double, double> Read() const { return {Since(wall), CpuSeconds() - cpu}; }
};

using Times = std::vector<std::pair<double, double>>;  // wall, CPU

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The warm rounds' median (all but the first), wall or CPU.
double WarmMedian(const Times& v, bool cpu) {
    std::vector<double> out;
    for (std::size_t i = 1; i < v.size(); ++i) out.push_back(cpu ? v[i].second : v[i].first);
    return Median(out);
}

// "VmHWM" (peak) or "VmRSS" (now) of this process, in kB.
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size() + 1);
    }
    return 0;
}

// Paint events anywhere in the program: what the event loop drew.
class PaintCounter : public QObject {
public:
    int paints = 0;
    int gridPaints = 0;
    QWidget* grid = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (grid && watched == grid) ++gridPaints;
        }
        return false;
    }
};

PaintCounter* gPaints = nullptr;

// Until the window is idle: posted events (the repaint requests among them,
// which the event loop sends at low priority) and zero-time timers (the
// grid's deferred scrolling, the view's delayed layout) handled, twice over.
// The window is then drawn as the event loop draws it: the widgets that
// asked for it, no more. `fullDraw` paints the whole window on top, as if
// every widget had changed.
void Settle(QWidget& window, bool fullDraw = false) {
    for (int pass = 0; pass < 3; ++pass) {
        bool reached = false;
        QTimer::singleShot(0, [&reached] { reached = true; });
        while (!reached) QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
    if (fullDraw) window.grab();
}

template <class T>
T* Find(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "command_bench: no %s in the window\n", name);
        std::exit(1);
    }
    return found;
}

// The local server of --server, or empty for the file.
std::string gServerSocket;

// One window on a sample database of its own folder (or, with a server, moved
// from that folder's file into a scratch database of its own).
struct Subject {
    int records;
    long createdPeak = 0;  // kB, the peak before the window existed
    std::filesystem::path folder;
    std::unique_ptr<bench::ScratchServerDatabase> server;  // outlives the window
    std::unique_ptr<MainWindow> form;
    Times add, save, remove, bare, commit;

    Subject(int n, const std::filesystem::path& base) : records(n), folder(base / std::to_string(n)) {
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        tools::CreateDatabase("db.db", text::passwordDigest("bench"), records);
        if (!gServerSocket.empty()) MoveToServer();
        createdPeak = StatusKb("VmHWM");
        form = std::make_unique<MainWindow>(
            std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
        if (server) form->setDatabaseName(server->Uri());
        if (form->start() != MainWindow::Outcome::Running) std::exit(1);
        form->resize(1280, 900);
        form->show();
        Settle(*form);
    }

    void MoveToServer() {
        server = std::make_unique<bench::ScratchServerDatabase>(
            gServerSocket, "cr_command_bench_" + std::to_string(::getpid()) + "_" + std::to_string(records));
        db::Database target;
        target.SetFileName(server->Uri());
        tools::MoveToServer("db.db", target);
        target.Execute("vacuum analyze info");
    }

    std::string DbPath() const { return (folder / "db.db").string(); }
    int Rows() { return Find<QAbstractItemView>(*form, "DBGrid1")->model()->rowCount(); }

    // The row (0-based) into the editor, as a double-click on it does.
    void Pick(int row) {
        db::Dataset& records = form->records();
        records.First();
        records.MoveBy(row);
        emit form->findChild<browse::RecordGrid*>()->doubleClicked();
    }

    // Widgets painted by the last timed command, the grid's rows among them.
    int painted = 0, gridPainted = 0;

    template <class F>
    std::pair<double, double> Timed(F&& click) {
        gPaints->grid = Find<QAbstractItemView>(*form, "DBGrid1")->viewport();
        const int paints = gPaints->paints, gridPaints = gPaints->gridPaints;
        const Stopwatch watch;
        click();
        Settle(*form);
        const auto times = watch.Read();
        painted = gPaints->paints - paints;
        gridPainted = gPaints->gridPaints - gridPaints;
        return times;
    }

    bool Round(int run) {
        std::filesystem::current_path(folder);
        Find<QLineEdit>(*form, "U_Name")->setText(QStringLiteral("测试") + QString::number(run));
        Find<QComboBox>(*form, "U_Sex")->setEditText(QStringLiteral("男"));
        Find<QLineEdit>(*form, "U_balance")->setText(QStringLiteral("100"));
        add.push_back(Timed([&] { Find<QPushButton>(*form, "Insertrecord")->click(); }));
        if (Rows() != records + 1) return Fail("the add left a wrong number of rows");

        // Save and delete in the middle of the table, where a row shifts
        // every row after it: the last row would be the cheap case.
        Pick(records / 2 + run);
        Find<QLineEdit>(*form, "U_Name")->setText(QStringLiteral("改过") + QString::number(run));
        save.push_back(Timed([&] { Find<QPushButton>(*form, "Editrecord")->click(); }));
        if (Rows() != records + 1) return Fail("the save left a wrong number of rows");

        Pick(records / 3 + run);
        const QString doomed = Find<QLineEdit>(*form, "ID")->text();
        remove.push_back(Timed([&] { Find<QPushButton>(*form, "Deleterecord")->click(); }));
        if (Rows() != records) return Fail("the delete left a wrong number of rows");
        Pick(records / 3 + run);
        if (Find<QLineEdit>(*form, "ID")->text() == doomed) return Fail("the deleted record is still shown");
        return true;
    }

    void Floor() {
        if (server) return;  // the floors are the file engine's
        const Stopwatch watch;
        if (bench::ScanAllRecords(DbPath().c_str()) == 0) std::puts("no rows?");
        bare.push_back(watch.Read());
        commit.push_back(BareCommit());
        // That write came from another connection: the window reads it at
        // its next command. Done here, untimed, so that no command is timed
        // with a reload the benchmark itself caused.
        Find<QPushButton>(*form, "Refreshdata")->click();
        Settle(*form);
    }

    // The floor of any command that writes: the engine alone writing one
    // record's name by its number and committing, on a connection opened as
    // the program opens its own (the opening not timed).
    std::pair<double, double> BareCommit() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(DbPath().c_str(), &db, bench::kProgramOpenFlags, nullptr);
        const std::string sql = "update info set " + std::string(db::schema::kName) + "='floor' where rowid=?";
        const Stopwatch watch;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        sqlite3_bind_int64(stmt, 1, records / 4);
        if (sqlite3_step(stmt) != SQLITE_DONE) std::puts("the bare write failed");
        sqlite3_finalize(stmt);
        const auto times = watch.Read();
        sqlite3_close(db);
        return times;
    }

    bool Fail(const char* what) const {
        std::fprintf(stderr, "command_bench: %d records: %s\n", records, what);
        return false;
    }
};

std::filesystem::path BenchFolder() {
    const auto folder = std::filesystem::temp_directory_path() / ("cr-command-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

void Report(const char* what, const Subject& s, const Times& v) {
    for (int cpu = 0; cpu < 2; ++cpu) {
        const double cold = cpu ? v.front().second : v.front().first;
        std::printf("%8d %-7s %s: cold %7.1f ms, warm median %7.1f ms", s.records, what, cpu ? "CPU " : "wall",
                    cold * 1e3, WarmMedian(v, cpu) * 1e3);
        if (s.bare.empty())
            std::printf(" (shared database: no floor)\n");
        else
            std::printf(" (bare loop %7.1f ms, bare commit of one record %5.1f ms)\n", WarmMedian(s.bare, cpu) * 1e3,
                        WarmMedian(s.commit, cpu) * 1e3);
    }
}

int Commands(int runs, const std::vector<int>& sizes) {
    const auto base = BenchFolder();
    std::vector<std::unique_ptr<Subject>> subjects;
    for (int n : sizes) subjects.push_back(std::make_unique<Subject>(n, base));
    std::printf("records:");
    for (int n : sizes) std::printf(" %d", n);
    std::printf(", runs: %d (the first one cold), sizes alternating\n", runs);

    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < subjects.size(); ++k) {
            // Each round starts with another size, so none always comes first.
            Subject& s = *subjects[(k + static_cast<std::size_t>(run)) % subjects.size()];
            if (!s.Round(run)) return 1;
            s.Floor();
            std::printf("round %d, %8d records, wall/CPU ms: add %.1f/%.1f, save %.1f/%.1f, delete %.1f/%.1f "
                        "(the delete painted %d widgets, the grid's rows %d times)\n",
                        run + 1, s.records, s.add.back().first * 1e3, s.add.back().second * 1e3,
                        s.save.back().first * 1e3, s.save.back().second * 1e3, s.remove.back().first * 1e3,
                        s.remove.back().second * 1e3, s.painted, s.gridPainted);
        }
    }
    for (const auto& s : subjects) {
        Report("add", *s, s->add);
        Report("save", *s, s->save);
        Report("delete", *s, s->remove);
    }
    const Subject& small = *subjects.front();
    const Subject& large = *subjects.back();
    const struct {
        const char* what;
        const Times Subject::*times;
    } commands[] = {{"add", &Subject::add}, {"save", &Subject::save}, {"delete", &Subject::remove}};
    for (const auto& c : commands) {
        const double big = WarmMedian(large.*c.times, false), little = WarmMedian(small.*c.times, false);
        std::printf("%-7s wall median at %d records %.1f ms = %.2fx the same at %d records (%.1f ms)\n", c.what,
                    large.records, big * 1e3, big / little, small.records, little * 1e3);
    }
    subjects.clear();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(base);
    return 0;
}

// Many saves of random records: the peak resident memory against the peak
// right after the first load.
int Saves(int saves, int records) {
    const auto base = BenchFolder();
    Subject s(records, base);
    const long firstPeak = StatusKb("VmHWM");
    std::printf("records: %d; after the first load: peak %ld kB, resident %ld kB (of that peak, writing the "
                "sample file before the window took %ld kB)\n",
                records, firstPeak, StatusKb("VmRSS"), s.createdPeak);
    std::mt19937 random(18);
    std::vector<double> wall;
    for (int i = 0; i < saves; ++i) {
        s.Pick(std::uniform_int_distribution<int>(0, records - 1)(random));
        Find<QLineEdit>(*s.form, "U_Name")->setText(QStringLiteral("改过") + QString::number(i));
        const Stopwatch watch;
        Find<QPushButton>(*s.form, "Editrecord")->click();
        Settle(*s.form);
        wall.push_back(watch.Read().first);
        if ((i + 1) % 1000 == 0)
            std::printf("%6d saves: peak %ld kB, resident %ld kB\n", i + 1, StatusKb("VmHWM"), StatusKb("VmRSS"));
    }
    const long peak = StatusKb("VmHWM");
    std::printf("after %d saves: peak %ld kB = %.3fx the peak after the first load; save wall median %.1f ms\n", saves,
                peak, static_cast<double>(peak) / static_cast<double>(firstPeak), Median(wall) * 1e3);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(base);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PaintCounter paints;
    gPaints = &paints;
    app.installEventFilter(&paints);
    ui::ScriptedDialogs dialogs;  // answers Yes to the delete's question
    dialogs.passwords = {"bench", "bench", "bench", "bench", "bench", "bench"};
    if (argc > 1 && std::string(argv[1]) == "--saves") {
        if (argc < 4) return 2;
        return Saves(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--server") {
        gServerSocket = argv[2];
        first = 3;
    }
    const int runs = std::max(2, argc > first ? std::atoi(argv[first]) : 5);
    std::vector<int> sizes;
    for (int i = first + 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    return Commands(runs, sizes);
}
