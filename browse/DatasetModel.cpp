#include "browse/DatasetModel.h"

#include <algorithm>

#include "text/Gbk.h"

namespace browse {

DatasetModel::DatasetModel(db::Dataset& dataset, QObject* parent) : QAbstractTableModel(parent), dataset_(dataset) {
    dataset_.AddObserver(this);
}

DatasetModel::~DatasetModel() { dataset_.RemoveObserver(this); }

int DatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !dataset_.Active() ? 0 : dataset_.RecordCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !dataset_.Active() ? 0 : dataset_.FieldCount();
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || !dataset_.Active()) return {};
    // A text cell is drawn from the beginning of its first line: a value of
    // many megabytes costs a repaint no more than a short one.
    if (index.column() < dataset_.FieldCount() && dataset_.Fields(index.column()).Kind() == db::FieldKind::Text)
        return text::firstLineOfGbk(dataset_.RawAt(index.row(), index.column()), kCellCharacters);
    return text::fromGbk(dataset_.TextAt(index.row(), index.column()));
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (!dataset_.Active() || section >= dataset_.FieldCount()) return {};
        return text::fromGbk(dataset_.Fields(section).FieldName());
    }
    return section == markedRow_ ? QStringLiteral("\u25B6") : QString();
}

void DatasetModel::DatasetOpened() {
    beginResetModel();
    markedRow_ = dataset_.RecNo() - 1;
    endResetModel();
    emit currentRowMoved(markedRow_);
}

void DatasetModel::DatasetClosed() {
    beginResetModel();
    markedRow_ = -1;
    endResetModel();
    emit currentRowMoved(-1);
}

// Only the indicator moves: the view repaints it, nothing is measured again
// (headerDataChanged would make the header size itself anew at every step).
void DatasetModel::CurrentRowChanged() {
    markedRow_ = dataset_.RecNo() - 1;
    emit currentRowMoved(markedRow_);
}

void DatasetModel::RowsAboutToBeInserted(int row, int count) { beginInsertRows({}, row, row + count - 1); }

void DatasetModel::RowsInserted() { endInsertRows(); }

void DatasetModel::RowsAboutToBeRemoved(int row, int count) { beginRemoveRows({}, row, row + count - 1); }

void DatasetModel::RowsRemoved() { endRemoveRows(); }

void DatasetModel::RowsChanged(int first, int last) {
    emit dataChanged(index(first, 0), index(last, std::max(columnCount() - 1, 0)));
}

}  // namespace browse
