#pragma once
// What the SQL editor's last statement returned, as the editor's result grid
// shows it: a copy of the held rows' texts, so that the editor's dataset can
// be closed or run again while the grid still shows them.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

namespace db {
class Dataset;
}

namespace maintenance {

class SqlResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Copies the column names and at most `maxRows` rows of an open dataset.
    void show(const db::Dataset& result, int maxRows);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList columns_;
    std::vector<QStringList> rows_;
};

}  // namespace maintenance
