#pragma once
#include <QTableView>

#include "browse/DatasetModel.h"

class QMenu;

namespace browse {

// The record grid DBGrid1: shows the grid's dataset, follows its cursor and
// moves it when the user picks another row. Rows of customers whose balance is
// above 100000 are drawn in red.
class RecordGrid : public QTableView {
    Q_OBJECT
public:
    explicit RecordGrid(db::Dataset& dataset, QWidget* parent = nullptr);

    DatasetModel& datasetModel() const { return *model_; }
    db::Dataset& dataset() const { return model_->dataset(); }

    // Column arrangement: the fixed widths of columns 0 to 13.
    void arrangeColumns();
    // From now on the mouse wheel moves the cursor one row per event and never scrolls.
    void installWheelHook();
    bool wheelHookInstalled() const { return wheelHook_; }
    // Whether the row is drawn red (the dataset reads that row meanwhile).
    bool isRedRow(int row) const;
    void setPopupMenu(QMenu* menu) { popup_ = menu; }
    // The first data column (the number) becomes the current column.
    void makeFirstColumnCurrent();

signals:
    // The left button released over a data cell.
    void cellClicked();
    // A double-click anywhere in the grid, title row included.
    void doubleClicked();
    // Enter or Return on a row: open it, as the double-click does.
    void openRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void followDataset(int row);
    void scrollSoon();
    void moveByWheel(int wheelDistance);
    // The popup menu at the current cell (the keyboard's way to it), or at
    // the grid's top-left corner when there is no current cell.
    void popUpAtCurrentCell();

    DatasetModel* model_;
    QMenu* popup_ = nullptr;
    bool wheelHook_ = false;
    bool following_ = false;
    bool scrollPending_ = false;
};

}  // namespace browse
