#include "browse/GridCommands.h"

#include <algorithm>
#include <climits>

#include "browse/BrowseTexts.h"
#include "browse/RecordGrid.h"
#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Schema.h"
#include "text/Gbk.h"
#include "ui/StatusPanels.h"

namespace browse {

QString recordCountText(int count) { return texts::RecordCount(count); }

GridCommands::GridCommands(RecordGrid& grid, ui::StatusPanels& status, QObject* parent)
    : QObject(parent), grid_(grid), status_(status) {
    connect(&grid_, &RecordGrid::cellClicked, this, [this] { selectCurrentRecord(); });
}

void GridCommands::reload() {
    db::Dataset& query = grid_.dataset();
    query.Close();
    query.SetSQL(query.GetDatabase().SelectAllStatement());
    query.Open();
    arrangeColumns();
    status_.setText(0, recordCountText(query.RecordCount()));
}

void GridCommands::arrangeColumns() { grid_.arrangeColumns(); }

void GridCommands::moveToFirst() { grid_.dataset().First(); }

void GridCommands::moveToLast() { grid_.dataset().Last(); }

void GridCommands::moveToPrevious() { grid_.dataset().MoveBy(-1); }

void GridCommands::moveToNext() { grid_.dataset().MoveBy(1); }

void GridCommands::moveToRow(int row) {
    grid_.makeFirstColumnCurrent();
    db::Dataset& query = grid_.dataset();
    query.First();
    query.MoveBy(static_cast<int>(std::clamp<long long>(static_cast<long long>(row) - 1, INT_MIN, INT_MAX)));
}

void GridCommands::selectCurrentRecord() {
    const db::Dataset& query = grid_.dataset();
    std::optional<db::CustomerRecord> record;
    QString number;
    if (query.Active() && query.FieldCount() > 0) {
        try {
            record = db::CustomerRecord::FromCurrentRow(query);
            number = text::fromGbk(record->Text(db::schema::kNumberColumn));
        } catch (const db::DatabaseError&) {
            // A reshaped table: the first column still names the record.
            number = text::fromGbk(query.Fields(db::schema::kNumberColumn).Text());
        }
    }
    status_.setText(3, texts::SelectedRecord(number));
    emit recordSelected(number, record);
}

}  // namespace browse
