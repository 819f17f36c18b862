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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/TForm1.h"
#include "app/services/ScriptedDialogs.h"
#include "browse/RecordGrid.h"
#include "text/PasswordDigest.h"
#include "tools/SampleData.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double BareLoop(const char* path) {
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select * from info", -1, &stmt, nullptr);
    std::size_t bytes = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_text(stmt, i)) bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (bytes == 0) std::puts("no rows?");
    return Since(start);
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
    tools::CreateDatabase("db.db", text::PasswordDigest("bench"), records);
    std::printf("records: %d, runs: %d (the first one cold)\n", records, runs);

    services::ScriptedDialogs dialogs;  // answers Yes to the delete's question
    dialogs.passwords = {"bench"};
    TForm1 form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    if (form.FormCreate() != TForm1::Outcome::Running) return 1;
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
        emit grid->DoubleClicked();
    };

    std::vector<double> bare, add, edit, del;
    for (int run = 0; run < runs; ++run) {
        const bool bareFirst = run % 2 == 1;
        if (bareFirst) bare.push_back(BareLoop("db.db"));

        name->setText(QStringLiteral("测试") + QString::number(run));
        sex->setEditText(QStringLiteral("男"));
        balance->setText(QStringLiteral("100"));
        auto start = Clock::now();
        insert->click();
        form.grab();
        add.push_back(Since(start));
        if (rows() != records + 1) {
            std::fprintf(stderr, "command_bench: the add left %d rows\n", rows());
            return 1;
        }

        pickLast();
        const QString added = id->text();
        name->setText(QStringLiteral("改过") + QString::number(run));
        start = Clock::now();
        save->click();
        form.grab();
        edit.push_back(Since(start));

        pickLast();
        if (id->text() != added) {
            std::fprintf(stderr, "command_bench: the saved record is not the last one\n");
            return 1;
        }
        start = Clock::now();
        remove->click();
        form.grab();
        del.push_back(Since(start));
        if (rows() != records) {
            std::fprintf(stderr, "command_bench: the delete left %d rows\n", rows());
            return 1;
        }

        if (!bareFirst) bare.push_back(BareLoop("db.db"));
        std::printf("round %d: add %.3f s, save %.3f s, delete %.3f s, bare loop %.3f s\n", run + 1, add.back(),
                    edit.back(), del.back(), bare.back());
    }

    auto report = [&](const char* what, std::vector<double> v) {
        const double cold = v.front();
        v.erase(v.begin());
        std::vector<double> floor(bare.begin() + 1, bare.end());
        std::printf("%-7s cold %.3f s (%.2fx the loop's %.3f s), warm median %.3f s (%.2fx the loop's %.3f s)\n", what,
                    cold, cold / bare.front(), bare.front(), Median(v), Median(v) / Median(floor), Median(floor));
    };
    report("add", add);
    report("save", edit);
    report("delete", del);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return 0;
}
