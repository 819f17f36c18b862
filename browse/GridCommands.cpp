#include "browse/GridCommands.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "browse/BrowseTexts.h"
#include "browse/RecordGrid.h"
#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/RowBlock.h"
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

bool GridCommands::showsAllRecords() const {
    const db::Dataset& query = grid_.dataset();
    return query.Active() && query.GetParams().empty() && query.SQL().size() == 1 &&
           query.SQL().front() == query.GetDatabase().SelectAllStatement();
}

// Refresh by the changed rows alone: the grid must hold every record as this
// connection last read them, and the rows named must be all that changed.
// Then the rows read again by their numbers, put in their places, leave the
// grid as a full read would, and the view keeps whatever did not change.
bool GridCommands::patch(const db::RowChanges& changes) {
    db::Dataset& query = grid_.dataset();
    if (!changes.complete || changes.rows.size() > kMostRowsPatched || !showsAllRecords()) return false;
    try {
        if (query.GetDatabase().DataVersion() != query.LoadedVersion()) return false;
        // A plain read by number: the row locks of a stale-row read would
        // wait for other desks' commands on a shared database.
        return query.Patch(changes.Keys(), db::schema::SelectRecordStatement(), db::schema::kNumberColumn,
                           changes.WrittenKeys());
    } catch (const std::exception&) {
        // Partly patched at worst: the full read puts everything right, and
        // reports what fails.
        return false;
    }
}

void GridCommands::refresh(const db::RowChanges& changes) {
    if (!patch(changes)) return reload();
    db::Dataset& query = grid_.dataset();
    // A load leaves the cursor on the first row.
    query.First();
    arrangeColumns();
    status_.setText(0, recordCountText(query.RecordCount()));
}

void GridCommands::showAdded(db::RowBlock& rows) {
    db::Dataset& query = grid_.dataset();
    bool added = false;
    if (rows.Rows() > 0 && showsAllRecords()) {
        try {
            added = query.GetDatabase().DataVersion() == query.LoadedVersion() && query.Append(rows);
        } catch (const std::exception&) {
            added = false;
        }
    }
    rows.Clear();
    if (!added) return reload();
    status_.setText(0, recordCountText(query.RecordCount()));
}

void GridCommands::catchUp() {
    db::Dataset& query = grid_.dataset();
    db::Database& database = query.GetDatabase();
    // In the middle of a command (its transaction, a statement calling out
    // to the window) the command itself shows what it leaves.
    if (!query.Active() || database.InTransaction() || database.StatementRunning()) return;
    // Unknown (the file locked by another program just now): the command
    // itself waits for the lock and says so.
    const long long version = database.DataVersion();
    if (version < 0 || version == query.LoadedVersion()) return;
    if (showsAllRecords()) return reload();
    // A search result is read again with its own statement and count.
    query.Close();
    query.Open();
    arrangeColumns();
    status_.setText(0, texts::FoundCount(query.RecordCount()));
}

void GridCommands::followChanges(const db::RowChanges& changes) {
    db::Dataset& query = grid_.dataset();
    if (!query.Active()) return;
    if (showsAllRecords()) {
        if (patch(changes)) {
            status_.setText(0, recordCountText(query.RecordCount()));
            return;
        }
        const int row = query.RecNo();
        reload();
        if (row > 1) query.MoveBy(std::min(row, query.RecordCount()) - 1);
        return;
    }
    const int row = query.RecNo();
    query.Close();
    query.Open();
    arrangeColumns();
    status_.setText(0, texts::FoundCount(query.RecordCount()));
    if (row > 1) query.MoveBy(std::min(row, query.RecordCount()) - 1);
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
