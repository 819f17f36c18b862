#pragma once
// The grid's own commands: reload every record (Refresh), the fixed column
// widths, moving the cursor, and the cell click that selects a record for the
// editor's commands.
#include <QObject>
#include <QString>
#include <optional>

#include "db/CustomerRecord.h"
#include "ui/RecordsView.h"

namespace ui {
class StatusPanels;
}

namespace browse {

class RecordGrid;

class GridCommands : public QObject, public ui::RecordsView {
    Q_OBJECT
public:
    GridCommands(RecordGrid& grid, ui::StatusPanels& status, QObject* parent);

    // ui::RecordsView
    void reload() override;
    void refresh(const db::RowChanges& changes) override;
    void showAdded(db::RowBlock& rows) override;
    void catchUp() override;
    void moveToLast() override;
    void moveToRow(int row) override;

    // Other clients changed the rows named (incomplete: rows not named):
    // shows the table as stored now, reading only those rows again where
    // that gives the same as a full read. Unlike Refresh the cursor stays on
    // its record while the record stays; a search result is searched again.
    void followChanges(const db::RowChanges& changes);

    void arrangeColumns();
    void moveToFirst();
    void moveToPrevious();
    void moveToNext();
    // The record under the cursor becomes the selected one: announced with
    // its number and, where the table still has every column, the record.
    void selectCurrentRecord();

signals:
    void recordSelected(const QString& number, const std::optional<db::CustomerRecord>& record);

private:
    // The dataset holds every record of `info`, as Refresh reads them.
    bool showsAllRecords() const;
    bool patch(const db::RowChanges& changes);

    RecordGrid& grid_;
    ui::StatusPanels& status_;
};

// "共有" N " 条记录".
QString recordCountText(int count);

}  // namespace browse
