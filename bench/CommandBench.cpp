// Adding, saving and deleting one record through the window with a million
// customers, against the bare engine loop over the same query on the same
// file. The window is built as the program builds it; the commands run by
// clicking the editor's buttons, found by their object names, as a user would.
// The first round is reported on its own (cold), the rest as medians (warm).
//
//   command_bench [records [runs]]    (default 1000000 records, 5 runs)
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "bench/BareLoop.h"
#include "ui/testing/ScriptedDialogs.h"
#include "browse/RecordGrid.h"
#include "text/PasswordDigest.h"
#include "tools/SampleData.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds of this process: steadier than wall time on a busy machine.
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::pair<double, double> BareLoop(const char* path) {
    const Stopwatch watch;
    const std::size_t bytes = bench::ScanAllRecords(path);
    if (bytes == 0) std::puts("no rows?");
    return watch.Read();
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = std::max(2, argc > 2 ? std::atoi(argv[2]) : 5);

    const auto folder = std::filesystem::temp_directory_path() / ("cr-command-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    tools::CreateDatabase("db.db", text::passwordDigest("bench"), records);
    std::printf("records: %d, runs: %d (the first one cold)\n", records, runs);

    ui::ScriptedDialogs dialogs;  // answers Yes to the delete's question
    dialogs.passwords = {"bench"};
    MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    if (form.start() != MainWindow::Outcome::Running) return 1;
    form.resize(1280, 900);
    form.show();
    form.grab();

    auto* grid = form.findChild<browse::RecordGrid*>();
    auto* name = Find<QLineEdit>(form, "U_Name");
    auto* sex = Find<QComboBox>(form, "U_Sex");
    auto* balance = Find<QLineEdit>(form, "U_balance");
    auto* id = Find<QLineEdit>(form, "ID");
    auto* insert = Find<QPushButton>(form, "Insertrecord");
    auto* save = Find<QPushButton>(form, "Editrecord");
    auto* remove = Find<QPushButton>(form, "Deleterecord");
    auto* last = Find<QPushButton>(form, "Lastrecord");
    auto rows = [&] { return grid->model()->rowCount(); };

    // Brings the last record into the editor, as a double-click on it does.
    auto pickLast = [&] {
        last->click();
        emit grid->doubleClicked();
    };

    // Each entry: wall and CPU seconds.
    std::vector<std::pair<double, double>> bare, add, edit, del;
    for (int run = 0; run < runs; ++run) {
        const bool bareFirst = run % 2 == 1;
        if (bareFirst) bare.push_back(BareLoop("db.db"));

        name->setText(QStringLiteral("测试") + QString::number(run));
        sex->setEditText(QStringLiteral("男"));
        balance->setText(QStringLiteral("100"));
        {
            const Stopwatch watch;
            insert->click();
            form.grab();
            add.push_back(watch.Read());
        }
        if (rows() != records + 1) {
            std::fprintf(stderr, "command_bench: the add left %d rows\n", rows());
            return 1;
        }

        pickLast();
        const QString added = id->text();
        name->setText(QStringLiteral("改过") + QString::number(run));
        {
            const Stopwatch watch;
            save->click();
            form.grab();
            edit.push_back(watch.Read());
        }

        pickLast();
        if (id->text() != added) {
            std::fprintf(stderr, "command_bench: the saved record is not the last one\n");
            return 1;
        }
        {
            const Stopwatch watch;
            remove->click();
            form.grab();
            del.push_back(watch.Read());
        }
        if (rows() != records) {
            std::fprintf(stderr, "command_bench: the delete left %d rows\n", rows());
            return 1;
        }

        if (!bareFirst) bare.push_back(BareLoop("db.db"));
        std::printf("round %d, wall/CPU s: add %.3f/%.3f, save %.3f/%.3f, delete %.3f/%.3f, bare loop %.3f/%.3f\n",
                    run + 1, add.back().first, add.back().second, edit.back().first, edit.back().second,
                    del.back().first, del.back().second, bare.back().first, bare.back().second);
    }

    auto report = [&](const char* what, const std::vector<std::pair<double, double>>& v) {
        for (int cpu = 0; cpu < 2; ++cpu) {
            auto pick = [cpu](const std::vector<std::pair<double, double>>& from) {
                std::vector<double> out;
                for (std::size_t i = 1; i < from.size(); ++i) out.push_back(cpu ? from[i].second : from[i].first);
                return out;
            };
            const double cold = cpu ? v.front().second : v.front().first;
            const double coldFloor = cpu ? bare.front().second : bare.front().first;
            const double warm = Median(pick(v)), warmFloor = Median(pick(bare));
            std::printf("%-7s %s: cold %.3f s (%.2fx the loop's %.3f s), warm median %.3f s (%.2fx the loop's %.3f s)\n",
                        what, cpu ? "CPU " : "wall", cold, cold / coldFloor, coldFloor, warm, warm / warmFloor, warmFloor);
        }
    };
    report("add", add);
    report("save", edit);
    report("delete", del);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return 0;
}
