/*
 * Keeps a decoded copy of a statement's result for the SQL editor's grid. show() fills headings
 * and cells from the dataset, clear() empties them before the next run, and the view reads them
 * through the remaining functions. The text is copied, so the grid no longer needs the dataset
 * once show() returns.
 */
#include "maintenance/SqlResultModel.h"

#include <algorithm>

#include "db/Dataset.h"
#include "text/Gbk.h"

namespace maintenance {

void SqlResultModel::show(const db::Dataset& result, int maxRows) {
    beginResetModel();
    columns_.clear();
    rows_.clear();
    const int columns = result.FieldCount();
    for (int c = 0; c < columns; ++c) columns_ << text::fromGbk(result.Fields(c).FieldName());
    const int rows = std::min(result.RecordCount(), maxRows);
    rows_.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        cells.reserve(columns);
        for (int c = 0; c < columns; ++c) cells << text::fromGbk(result.RawAt(r, c));
        rows_.push_back(std::move(cells));
    }
    endResetModel();
}

void SqlResultModel::clear() {
    beginResetModel();
    columns_.clear();
    rows_.clear();
    endResetModel();
}

int SqlResultModel::rowCount(const QModelIndex& parent) const {
    // A flat table: cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SqlResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant SqlResultModel::data(const QModelIndex& index, int role) const {
    // The tooltip repeats the cell's text, so a value cut off by a narrow column stays readable.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    return rows_.at(static_cast<std::size_t>(index.row())).at(index.column());
}

QVariant SqlResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section < columns_.size() ? columns_.at(section) : QVariant();
    return section + 1;
}

}  // namespace maintenance
