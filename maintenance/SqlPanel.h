#pragma once
// The floating SQL editor `SQLRun`: any statement typed into the memo runs
// against the open database through its own dataset; a run that succeeds
// reloads the grid. Every statement runs on its own: a transaction it leaves
// open is rolled back, so no later command runs inside one the user cannot see.
#include <QFrame>
#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QTableView;
class QPlainTextEdit;
class QPushButton;

namespace db {
class Dataset;
}
namespace ui {
class RecordsView;
}

namespace maintenance {

class SqlResultModel;

class SqlPanel : public QFrame {
    Q_OBJECT
public:
    // The most characters the memo takes by pasting or dropping: a longer text
    // (one long line above all) would take the memo seconds to lay out at
    // every change. One statement runs, and one fits easily.
    static constexpr int kMemoLimit = 16384;
    // The editor's dataset feeds no view: it holds at most this much of a
    // result, whatever the statement selects.
    static constexpr int kHeldRows = 10000;
    static constexpr std::uint64_t kHeldBytes = 16u << 20;
    // The panel's height once it shows a result grid below the memo.
    static constexpr int kHeightWithResult = 262;

    // `sqlQuery` is the editor's own dataset, bound to no view; `view` is the
    // record grid, reloaded after a statement ran.
    SqlPanel(db::Dataset& sqlQuery, ui::RecordsView& view, QWidget* parent);

    // Runs the memo's statement; a text of several is refused before any runs.
    void runStatement();

private:
    void popUpTemplates();
    // Shows what the statement did below the memo: its rows (with a line
    // when they were cut), or how many rows it touched.
    void showOutcome(long long touched);
    void showFailure(const QString& engineMessage);
    void growForResult();
    void useTemplate(const QString& statement);

    QPlainTextEdit* memo_;        // MemoSql
    QPushButton* runButton_;      // ButtonSqlRun "执行"
    QPushButton* templatesButton_;  // Button9 "←插入"
    QPushButton* hideButton_;     // Button7 "隐藏"
    QMenu* templatesMenu_;        // SqlMenu
    QTableView* resultGrid_;      // sqlResultGrid
    QLabel* resultNote_;          // sqlResultNote
    SqlResultModel* resultModel_;

    db::Dataset& sqlQuery_;
    ui::RecordsView& view_;
};

}  // namespace maintenance
