// One desk of the two-desk test: the real window on a shared database, run as
// a process of its own and driven line by line on its standard input. The
// event loop runs all the time (the input is watched like the server's
// socket), so announcements are followed while the driver talks to the
// other desk. Times are CLOCK_MONOTONIC nanoseconds, comparable between the
// two processes.
//
//   load K            -> "loaded K" | "missing K"   (Return on its row: the editor)
//   type BALANCE      -> "typed"                     (into the editor's balance)
//   save              -> "stored T0 T1" | "refused" | "failed TEXT"
//   add BALANCE       -> "added K T0 T1" | "failed TEXT"
//   delete K          -> "deleted T0 T1" | "refused" | "missing K" | "failed TEXT"
//                        (T0 the click, T1 the command done: the commit lies between)
//   await K BALANCE   -> "seen T" | "timeout"       (BALANCE "-" : the row gone)
//   dump              -> one line per grid row, then "end RESETS"
//   quit
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "editor/EditorTexts.h"
#include "tests/support/WindowFixture.h"

namespace {

long long Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

class Desk {
public:
    explicit Desk(const std::string& uri) {
        w_.databaseName = uri;
    }

    bool Start() {
        if (w_.Start() != MainWindow::Outcome::Running) return false;
        grid_ = w_.Find<browse::RecordGrid>("DBGrid1");
        QAbstractItemModel* model = grid_->model();
        // When the grid last showed a change of each row.
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] {
            ++resets_;
            resetAt_ = Now();
        });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
            for (int r = a.row(); r <= b.row(); ++r) Touched(r);
        });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            for (int r = first; r <= last; ++r) Touched(r);
        });
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             for (int r = first; r <= last; ++r) Touched(r);
                         });
        return true;
    }

    void Handle(const std::string& line) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        w_.dialogs.clear();
        if (command == "load") {
            long long key = 0;
            in >> key;
            Reply(Load(key) ? "loaded " + std::to_string(key) : "missing " + std::to_string(key));
        } else if (command == "type") {
            std::string balance;
            in >> balance;
            w_.Find<QLineEdit>("U_balance")->setText(QString::fromStdString(balance));
            Reply("typed");
        } else if (command == "save") {
            clicked_ = Now();
            w_.Find<QPushButton>("Editrecord")->click();
            Reply(Outcome("stored"));
        } else if (command == "add") {
            std::string balance;
            in >> balance;
            w_.Find<QPushButton>("Button_AddDb")->click();
            w_.Find<QLineEdit>("U_Name")->setText(QStringLiteral("柜台"));
            w_.Find<QLineEdit>("U_balance")->setText(QString::fromStdString(balance));
            clicked_ = Now();
            w_.Find<QPushButton>("Insertrecord")->click();
            const long long at = Now();
            const db::Dataset& records = w_.Form().records();
            if (!w_.dialogs.boxes.empty() || records.RecordCount() == 0) {
                Reply(Outcome("added"));
            } else {
                Reply("added " + std::string(records.RawAt(records.RecordCount() - 1, 0)) + " " +
                      std::to_string(clicked_) + " " + std::to_string(at));
            }
        } else if (command == "delete") {
            long long key = 0;
            in >> key;
            if (!Load(key)) {
                Reply("missing " + std::to_string(key));
                return;
            }
            clicked_ = Now();
            w_.Find<QPushButton>("Deleterecord")->click();  // the question is answered Yes
            Reply(Outcome("deleted", 1));
        } else if (command == "await") {
            long long key = 0;
            std::string balance;
            in >> key >> balance;
            const long long until = Now() + 5000000000LL;
            while (!Shows(key, balance)) {
                if (Now() > until) {
                    Reply("timeout");
                    return;
                }
                QTest::qWait(1);
            }
            const auto touched = touchedAt_.find(key);
            long long at = resetAt_;
            if (touched != touchedAt_.end() && touched->second > at) at = touched->second;
            Reply("seen " + std::to_string(at));
        } else if (command == "dump") {
            const db::Dataset& records = w_.Form().records();
            for (int r = 0; r < records.RecordCount(); ++r) {
                std::string row;
                for (int c = 0; c < records.FieldCount(); ++c) {
                    if (c) row += '|';
                    row += records.IsNullAt(r, c) ? std::string("<null>") : std::string(records.RawAt(r, c));
                }
                std::cout << row << '\n';
            }
            Reply("end " + std::to_string(resets_));
        } else if (command == "quit") {
            QApplication::quit();
        }
    }

private:
    void Reply(const std::string& text) { std::cout << text << std::endl; }

    // `asked`: the question the command asks first (answered Yes).
    std::string Outcome(const std::string& done, int asked = 0) {
        const long long at = Now();
        QStringList texts = w_.dialogs.texts();
        texts.erase(texts.begin(), texts.begin() + std::min<qsizetype>(asked, texts.size()));
        if (texts.empty()) return done + " " + std::to_string(clicked_) + " " + std::to_string(at);
        const QString said = texts.join('/');
        if (said == editor::texts::kChangedElsewhere) return "refused";
        return "failed " + said.toStdString();
    }

    int RowOf(long long key) {
        const db::Dataset& records = w_.Form().records();
        const std::string wanted = std::to_string(key);
        for (int r = 0; r < records.RecordCount(); ++r)
            if (records.RawAt(r, 0) == wanted) return r;
        return -1;
    }

    bool Load(long long key) {
        const int row = RowOf(key);
        if (row < 0) return false;
        grid_->setFocus();
        grid_->setCurrentIndex(grid_->model()->index(row, 0));
        QTest::keyClick(grid_, Qt::Key_Return);
        return w_.Find<QLineEdit>("ID")->text() == QString::number(key);
    }

    bool Shows(long long key, const std::string& balance) {
        const int row = RowOf(key);
        if (balance == "-") return row < 0;
        return row >= 0 && w_.Form().records().RawAt(row, db::schema::kBalanceColumn) == balance;
    }

    void Touched(int row) {
        const db::Dataset& records = w_.Form().records();
        if (row < 0 || row >= records.RecordCount()) return;
        const std::string_view key = records.RawAt(row, 0);
        touchedAt_[std::stoll(std::string(key))] = Now();
    }

    testing_support::WindowFixture w_;
    browse::RecordGrid* grid_ = nullptr;
    std::map<long long, long long> touchedAt_;
    long long resetAt_ = 0;
    long long clicked_ = 0;
    int resets_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    Desk desk(argv[1]);
    if (!desk.Start()) {
        std::cout << "failed start" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string buffer;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            input.setEnabled(false);
            desk.Handle(line);
            input.setEnabled(true);
        }
    });
    return app.exec();
}
