#pragma once
#include <QAbstractTableModel>

#include "db/Dataset.h"

namespace browse {

// The bound view of a dataset: columns are its fields, rows its rows, each
// cell converted to text only when the view asks for it. The vertical header
// is the row indicator marking the dataset's current row.
class DatasetModel : public QAbstractTableModel, public db::DatasetObserver {
    Q_OBJECT
public:
    // A text cell shows at most this many characters of its first line.
    static constexpr int kCellCharacters = 256;

    explicit DatasetModel(db::Dataset& dataset, QObject* parent = nullptr);
    ~DatasetModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    db::Dataset& dataset() const { return dataset_; }

    void DatasetOpened() override;
    void DatasetClosed() override;
    void CurrentRowChanged() override;
    // The grid catches up once after a walk over every row.
    bool FollowsEveryMove() const override { return false; }
    // Rows patched in place: the view keeps its place and repaints what changed.
    void RowsAboutToBeInserted(int row, int count) override;
    void RowsInserted() override;
    void RowsAboutToBeRemoved(int row, int count) override;
    void RowsRemoved() override;
    void RowsChanged(int first, int last) override;

signals:
    // The dataset's current row moved (0-based, -1 without rows).
    void currentRowMoved(int row);

private:
    db::Dataset& dataset_;
    int markedRow_ = -1;
};

}  // namespace browse
