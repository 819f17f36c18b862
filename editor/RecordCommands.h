#pragma once
// The three commands that change customer records: add the editor's record as
// a new one, save it over the selected record, delete the selected record.
// Each returns when done or throws (DatabaseError, or ui::SilentAbort after a
// message of its own); the window's slots run them guarded. Each ends with the
// grid reloaded and writes the elapsed-time report into status panel 1 when it
// has done its work.
#include <cstdint>
#include <optional>

#include "db/RowChanges.h"

class QString;

namespace db {
class CustomerRecord;
class Database;
}  // namespace db

namespace ui {
class Clock;
class RecordsView;
class StatusPanels;
}  // namespace ui

namespace editor {

class EditorPanel;

class RecordCommands {
public:
    // `view` is the record grid, reloaded after every change.
    RecordCommands(EditorPanel& panel, db::Database& database, ui::RecordsView& view, ui::StatusPanels& status,
                   const ui::Clock& clock);

    void add();
    void save();
    void remove();

    // Other clients changed the rows named (incomplete: any row may have
    // changed): when the record the editor shows is stored otherwise now, or
    // no more, the panel says so. The fields keep what was typed.
    void noticeChangesElsewhere(const db::RowChanges& changes);
    // The user's answer to that notice: the stored record into the fields.
    void loadStored();

private:
    // The panel's record; a message and SilentAbort when a field holds a
    // character code page 936 cannot hold.
    db::CustomerRecord typedRecordOrAbort() const;
    // A record's number from its text (the text of ID).
    static long long recordNumber(const QString& id);
    // Inside the command's transaction: the row still holds `expected` (the
    // record as it was loaded or selected), else a message and SilentAbort.
    void requireUnchanged(long long number, const std::optional<db::CustomerRecord>& expected) const;
    // The record as stored; `locking` reads it for the command's transaction
    // (see Database::StaleRowStatement), else as committed now.
    std::optional<db::CustomerRecord> storedRecord(long long number, bool locking = true) const;
    void requireColumns() const;
    void report(std::uint32_t start);

    EditorPanel& panel_;
    db::Database& database_;
    ui::RecordsView& view_;
    ui::StatusPanels& status_;
    const ui::Clock& clock_;
};

}  // namespace editor
