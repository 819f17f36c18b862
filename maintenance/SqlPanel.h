#pragma once
// The floating SQL editor `SQLRun`: any statement typed into the memo runs
// against the open database through its own dataset; a run that succeeds
// reloads the grid by clicking Refreshdata.
#include <QFrame>
#include <cstdint>

class QAbstractButton;
class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace db {
class Dataset;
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

    // `sqlQuery` is the editor's own dataset (ASQLite3QuerySql), bound to no view;
    // `refreshdata` is the button that reloads the grid.
    SqlPanel(db::Dataset& sqlQuery, QAbstractButton& refreshdata, QWidget* parent);

    // Controls, named as on the form.
    QPlainTextEdit* MemoSql;
    QPushButton* ButtonSqlRun;  // "执行"
    QPushButton* Button9;       // "←插入"
    QPushButton* Button7;       // "隐藏"
    QMenu* SqlMenu;
    QAction* N10;  // "查询语句"
    QAction* N11;  // "模糊查询语句"
    QAction* N13;  // "删除语句"

    // Handlers.
    void SQL1Click();  // the main menu's "SQL编辑器"
    void ButtonSqlRunClick();
    void Button9Click();
    void Button7Click();
    void N10Click();
    void N11Click();
    void N13Click();

private:
    void UseTemplate(const QString& statement);

    db::Dataset& sqlQuery_;
    QAbstractButton& refreshdata_;
};

}  // namespace maintenance
