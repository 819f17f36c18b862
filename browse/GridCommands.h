#pragma once
#include <QObject>

class QAbstractButton;
class QLineEdit;

namespace ui {
class StatusPanels;
}

namespace browse {

class RecordGrid;

// The buttons of the search strip that reload and move through the grid, and
// the cell click that selects a record for the editor's commands.
struct GridButtons {
    QAbstractButton* Refreshdata;
    QAbstractButton* DBGridPaiLie;
    QAbstractButton* Firstrecord;
    QAbstractButton* Lastrecord;
    QAbstractButton* ShangYiTiao;
    QAbstractButton* XiaYiTiao;
};

class GridCommands : public QObject {
    Q_OBJECT
public:
    // `id` is the editor's ID field, which the cell click writes.
    GridCommands(RecordGrid& grid, const GridButtons& buttons, ui::StatusPanels& status, QLineEdit& id,
                 QObject* parent);

    void RefreshdataClick();
    void DBGridPaiLieClick();
    void FirstrecordClick();
    void LastrecordClick();
    void ShangYiTiaoClick();
    void XiaYiTiaoClick();
    void DBGrid1CellClick();

private:
    RecordGrid& grid_;
    GridButtons buttons_;
    ui::StatusPanels& status_;
    QLineEdit& id_;
};

// "共有" N " 条记录".
QString RecordCountText(int count);

}  // namespace browse
