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

    DatasetModel& Model() const { return *model_; }
    db::Dataset& Dataset() const { return model_->Dataset(); }

    // Column arrangement: the fixed widths of columns 0 to 13.
    void ArrangeColumns();
    // From now on the mouse wheel moves the cursor one row per event and never scrolls.
    void InstallWheelHook();
    bool WheelHookInstalled() const { return wheelHook_; }
    // Whether the row is drawn red (the dataset reads that row meanwhile).
    bool DBGrid1DrawColumnCell(int row) const;
    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    // The first data column (the number) becomes the current column.
    void MakeFirstColumnCurrent();

signals:
    // The left button released over a data cell.
    void CellClicked();
    // A double-click anywhere in the grid, title row included.
    void DoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void FollowDataset(int row);
    void ScrollSoon();
    void DBGrid1WndProc(int wheelDistance);

    DatasetModel* model_;
    QMenu* popup_ = nullptr;
    bool wheelHook_ = false;
    bool following_ = false;
    bool scrollPending_ = false;
};

}  // namespace browse
