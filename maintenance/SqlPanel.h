#pragma once
// The floating SQL editor `SQLRun`: any statement typed into the memo runs
// against the open database through its own dataset; a run that succeeds
// reloads the grid. Every statement runs on its own: a transaction it leaves
// open is rolled back, so no later command runs inside one the user cannot see.
#include <QFrame>
#include <cstdint>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace db {
class Dataset;
}
namespace ui {
class RecordsView;
}

namespace maintenance {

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

    // `sqlQuery` is the editor's own dataset, bound to no view; `view` is the
    // record grid, reloaded after a statement ran.
    SqlPanel(db::Dataset& sqlQuery, ui::RecordsView& view, QWidget* parent);

    // Runs the memo's statement; a text of several is refused before any runs.
    void runStatement();

private:
    void popUpTemplates();
    void useTemplate(const QString& statement);

    QPlainTextEdit* memo_;        // MemoSql
    QPushButton* runButton_;      // ButtonSqlRun "执行"
    QPushButton* templatesButton_;  // Button9 "←插入"
    QPushButton* hideButton_;     // Button7 "隐藏"
    QMenu* templatesMenu_;        // SqlMenu

    db::Dataset& sqlQuery_;
    ui::RecordsView& view_;
};

}  // namespace maintenance
