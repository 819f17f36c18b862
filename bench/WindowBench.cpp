// From start-up to a painted grid with a million customers, against a bare
// SQLite loop over the same query on the same file, measured side by side;
// then painting the last page against painting the first.
#include <sqlite3.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/MainWindow.h"
#include "bench/BareLoop.h"
#include "browse/RecordGrid.h"
#include "text/PasswordDigest.h"
#include "tools/SampleData.h"
#include "ui/testing/ScriptedDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Takes the element at index n / 2 without averaging, so an even count gives the upper of the two
// middle values: {1, 2, 3, 4} gives 3. The vector must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double BareLoop(const char* path) {
    const auto start = Clock::now();
    // The scan's result is looked at only after the end time is taken, so the message doesn't
    // count.
    const std::size_t bytes = bench::ScanAllRecords(path);
    const auto end = Clock::now();
    if (bytes == 0) std::puts("no rows?");
    return Seconds(start, end);
}

// Painting a page of the grid whose remarks are 10 MB each, one line of
// double-byte text, against the same page with short remarks.
double PaintPage(bool huge, int rows) {
    // Replaces db.db in the current folder, so the records main measured are gone after the first
    // call. Anything that needs them has to run before.
    std::filesystem::remove("db.db");
    tools::CreateDatabase("db.db", text::passwordDigest("bench"), rows);
    if (huge) {
        sqlite3* db = nullptr;
        sqlite3_open_v2("db.db", &db, SQLITE_OPEN_READWRITE, nullptr);
        // The blob's 5,242,880 zero bytes become 10,485,760 hex digits; each pair '00' is then
        // replaced by one two-byte character, which leaves 10,485,760 bytes in every row.
        const std::string sql = "update info set \xB1\xB8\xD7\xA2 = replace(hex(zeroblob(5242880)), '00', X'D5C5')";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        // The connection is closed before the window is started on the same file.
        sqlite3_close(db);
    }
    ui::ScriptedDialogs dialogs;
    dialogs.passwords = {"bench"};
    MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    // A negative result stands for a window that didn't start; main prints it like a time.
    if (form.start() != MainWindow::Outcome::Running) return -1;
    form.resize(1280, 900);
    form.show();
    auto* grid = form.findChild<browse::RecordGrid*>(QStringLiteral("DBGrid1"));
    // Scrolls fully to the right before timing, so the rightmost columns are the ones painted.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    std::vector<double> paints;
    for (int i = 0; i < 5; ++i) {
        const auto t = Clock::now();
        // grab() renders the viewport at once, without an event loop, so the span around it is the
        // painting itself.
        grid->viewport()->grab();
        paints.push_back(Seconds(t, Clock::now()));
    }
    return Median(paints);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is constructed, since Qt picks its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    const auto folder = std::filesystem::temp_directory_path() / ("cr-window-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The database is named by a relative path from here on, so the current folder decides which
    // file is used.
    std::filesystem::current_path(folder);
    tools::CreateDatabase("db.db", text::passwordDigest("bench"), records);
    std::printf("records: %d, runs: %d\n", records, runs);

    ui::ScriptedDialogs dialogs;
    std::vector<double> bare, window, empty, firstPage, lastPage, createOnly, walk;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(BareLoop("db.db"));

        // The fixed cost of building and painting the window without any records.
        {
            // With the file moved away the window starts without records. It must be moved back
            // before the measured start below, which needs it.
            std::filesystem::rename("db.db", "db.db.away");
            const auto start = Clock::now();
            MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
            form.start();
            form.resize(1280, 900);
            form.show();
            // Forces the painting inside the timed span; show() alone would leave it to an event
            // loop that never runs here.
            form.grab();
            empty.push_back(Seconds(start, Clock::now()));
            std::filesystem::rename("db.db.away", "db.db");
        }

        // Filled again in each round, before the start that asks for the password.
        dialogs.passwords = {"bench"};
        const auto start = Clock::now();
        MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
        if (form.start() != MainWindow::Outcome::Running) return 1;
        // Splits the span: up to here is start-up, the rest is sizing, showing and painting.
        const auto created = Clock::now();
        form.resize(1280, 900);
        form.show();
        form.grab();
        window.push_back(Seconds(start, Clock::now()));
        createOnly.push_back(Seconds(start, created));

        auto* grid = form.findChild<browse::RecordGrid*>(QStringLiteral("DBGrid1"));
        auto t = Clock::now();
        // The bottom comes first because the grid was just painted at the top; this way both
        // timings include a real scroll.
        grid->scrollToBottom();
        grid->viewport()->grab();
        lastPage.push_back(Seconds(t, Clock::now()));
        t = Clock::now();
        grid->scrollToTop();
        grid->viewport()->grab();
        firstPage.push_back(Seconds(t, Clock::now()));
        // Walking the grid's dataset row by row, as the workbook export does,
        // with the grid following every step.
        t = Clock::now();
        auto& query = form.records();
        for (query.First(); !query.Eof(); query.Next()) {
        }
        // Seconds for the whole walk become microseconds per row: 2 s over 1,000,000 rows gives
        // 2.00.
        walk.push_back(Seconds(t, Clock::now()) / query.RecordCount() * 1e6);
        dialogs.boxes.clear();
    }

    // The first round is the process's first open of the file: reported on
    // its own (cold); the medians below leave it out (warm).
    std::printf("cold (round 1): start-up to painted grid %.3f s (%.2fx the bare loop's %.3f s), "
                "before painting %.3f s\n",
                window.front(), window.front() / bare.front(), bare.front(), createOnly.front());
    // With a single run nothing is erased, as Median needs at least one value; the warm figures
    // then repeat the cold round.
    if (runs > 1) {
        for (auto* v : {&bare, &window, &empty, &firstPage, &lastPage, &createOnly, &walk}) v->erase(v->begin());
    }
    std::printf("warm (median of the other rounds):\n");
    const double b = Median(bare), w = Median(window), e = Median(empty);
    std::printf("bare SQLite loop:                 %.3f s\n", b);
    std::printf("start-up to painted grid:         %.3f s  (%.2fx the bare loop)\n", w, w / b);
    std::printf("of which start-up before painting: %.3f s\n", Median(createOnly));
    std::printf("window without records (fixed):   %.3f s\n", e);
    // Takes the fixed cost out before comparing: 3.0 s with 0.5 s fixed against a loop of 2.0 s
    // gives 2.5 s and 1.25x.
    std::printf("start-up less the fixed cost:     %.3f s  (%.2fx the bare loop)\n", w - e, (w - e) / b);
    std::printf("paint last page / first page:     %.4f s / %.4f s\n", Median(lastPage), Median(firstPage));
    std::printf("grid following a walk, per row:   %.2f us\n", Median(walk));

    const int pageRows = 40;
    const double shortPage = PaintPage(false, pageRows);
    const double hugePage = PaintPage(true, pageRows);
    std::printf("paint a page of %d remarks, short / 10 MB each: %.4f s / %.4f s\n", pageRows, shortPage, hugePage);
    // Leaves the folder before deleting it, so the process isn't left with a current folder that
    // no longer exists.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return 0;
}
