/*
 * Adds, saves and deletes customer records, and tells the panel when the record it shows has
 * changed elsewhere. Each write runs in one transaction that first checks the table's columns;
 * save and delete also compare the stored row with the record as it was loaded. A ChangeWatch
 * opened before the statement supplies the changes from which the grid is refreshed: inside the
 * transaction for an add, after the commit for a save or delete. A command that cannot go on shows
 * a message and then returns or throws SilentAbort, and both leave the table as it was.
 */
#include "editor/RecordCommands.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "db/CustomerRecord.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "editor/EditorTexts.h"
#include "text/Gbk.h"
#include "ui/Clock.h"
#include "ui/Handlers.h"
#include "ui/Messages.h"
#include "ui/Platform.h"
#include "ui/RecordsView.h"
#include "ui/StatusPanels.h"
#include "ui/UiTexts.h"

namespace editor {

namespace {

// Rolls the command's transaction back unless it was committed; whatever
// failed first is what the user hears of.
class Transaction {
public:
    // If the start throws, the object was never constructed, so its destructor does not run and
    // nothing is rolled back.
    explicit Transaction(db::Database& database) : database_(database) { database_.StartWriteTransaction(); }
    ~Transaction() {
        if (open_) {
            // The destructor may run while another exception unwinds; a second one escaping here
            // would end the program.
            try {
                database_.RollBack();
            } catch (...) {
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        database_.Commit();
        // Cleared only once Commit has returned, so a commit that throws is still followed by a
        // rollback.
        open_ = false;
    }

private:
    db::Database& database_;
    bool open_ = true;
};

}  // namespace

RecordCommands::RecordCommands(EditorPanel& panel, db::Database& database, ui::RecordsView& view,
                               ui::StatusPanels& status, const ui::Clock& clock)
    : panel_(panel), database_(database), view_(view), status_(status), clock_(clock) {}

void RecordCommands::add() {
    using namespace db::schema;
    const std::uint32_t start = ui::currentPlatform().tickCount();
    if (panel_.fieldText(kNameColumn).isEmpty()) {
        ui::showMessage(texts::kNameEmpty);
        return;
    }
    if (panel_.fieldText(kSexColumn).isEmpty()) {
        ui::showMessage(texts::kSexEmpty);
        return;
    }
    if (panel_.fieldText(kBalanceColumn).isEmpty()) {
        ui::showMessage(texts::kBalanceEmpty);
        // The user is stopped once, but the field now holds 0, so repeating the command gets past
        // this check.
        panel_.setFieldText(kBalanceColumn, QStringLiteral("0"));
        return;
    }
    const db::CustomerRecord record = typedRecordOrAbort();
    view_.catchUp();
    const std::optional<std::string> today = text::toGbk(clock_.todayText());
    if (!today) {
        ui::showMessage(texts::kUnsavable.arg(EditorPanel::fieldLabel(kJoinDateColumn)));
        throw ui::SilentAbort{};
    }

    // Set before the refresh rather than after it, so a refresh that fails halfway also leads to
    // the reload below.
    bool reloaded = false;
    try {
        // Declared inside the try block so that the rollback has run before the catch block
        // starts; the reload there then reads the table without the new row.
        Transaction transaction(database_);
        requireColumns();
        db::Database::ChangeWatch written(database_, std::string(kInfo), ui::RecordsView::kMostRowsPatched);
        database_.InsertRow(InsertRecordStatement(), record.InsertValues(*today), kInfo, kNumber);
        // Refresh shows every record with the new one last.
        reloaded = true;
        // Still before the commit: if the grid cannot be refreshed or moved, the insert is undone
        // as well.
        view_.refresh(written.Changes());
        view_.moveToLast();
        transaction.commit();
    } catch (...) {
        // Undone: the grid must not go on showing the row that is not there.
        if (reloaded) {
            try {
                view_.reload();
            } catch (...) {
            }
        }
        // The time is shown for a failed add too; the bare throw then passes on the original
        // error, not one from the reload.
        report(start);
        throw;
    }
    report(start);
}

void RecordCommands::save() {
    const std::uint32_t start = ui::currentPlatform().tickCount();
    const QString selected = panel_.selectedNumber();
    if (selected.isEmpty()) {
        ui::showMessage(texts::kCannotEdit);
        return;
    }
    // The fields go to the record they were loaded from and to no other: a
    // click on another row since then moves the selection, not the fields.
    const std::optional<EditorPanel::ShownRecord> shown = panel_.shownRecord();
    if (!shown) {
        ui::showMessage(texts::newRecordNotSaved(selected));
        return;
    }
    // With the fields loaded from record 12 and record 15 selected, Yes writes to 12 and No, the
    // default button, writes nothing.
    if (shown->number != selected &&
        !ui::askYesNo(texts::kWarning, texts::saveLoadedRecordQuestion(shown->number, selected), ui::Icon::Warning,
                      ui::Button::No, true)) {
        return;
    }
    const long long number = recordNumber(shown->number);
    const db::CustomerRecord record = typedRecordOrAbort();
    view_.catchUp();
    db::Database::ChangeWatch written(database_, std::string(db::schema::kInfo), ui::RecordsView::kMostRowsPatched);
    {
        Transaction transaction(database_);
        requireColumns();
        // Compared inside the same transaction as the update, against the record as loaded and not
        // as typed.
        requireUnchanged(number, shown->stored);
        database_.Execute(db::schema::UpdateRecordStatement(), record.UpdateValues(number));
        database_.NameWrittenRow(db::schema::kInfo, number, db::RowChangeKind::Updated);
        // Read back from the table instead of reusing the typed record, because the next save or
        // delete is compared with what the table holds.
        std::optional<db::CustomerRecord> stored = storedRecord(number);
        transaction.commit();
        // What is stored now is what a later save or delete must find; a
        // commit that failed stored nothing, and a retry must still find
        // the record as it was loaded.
        panel_.recordSaved(stored);
    }
    // The transaction's block has ended, so an error in the refresh can no longer undo the save.
    view_.refresh(written.Changes());
    view_.moveToRow(ui::strToInt(panel_.loadedRow()));
    panel_.hide();
    report(start);
}

void RecordCommands::remove() {
    const std::uint32_t start = ui::currentPlatform().tickCount();
    const QString id = panel_.selectedNumber();
    if (id.isEmpty()) {
        ui::showMessage(texts::kCannotDelete);
        return;
    }
    if (!ui::askYesNo(texts::kWarning, texts::kDeleteQuestion.arg(id), ui::Icon::Warning, ui::Button::No, true)) {
        return;
    }
    const long long number = recordNumber(id);
    view_.catchUp();
    db::Database::ChangeWatch written(database_, std::string(db::schema::kInfo), ui::RecordsView::kMostRowsPatched);
    {
        Transaction transaction(database_);
        requireColumns();
        // Delete checks the selected record, which may differ from the one in the fields. If the
        // selection carries no record, the check refuses the delete.
        requireUnchanged(number, panel_.selectedRecord());
        database_.Execute(db::schema::DeleteRecordStatement(), {db::Param(std::in_place_type<long long>, number)});
        database_.NameWrittenRow(db::schema::kInfo, number, db::RowChangeKind::Deleted);
        transaction.commit();
    }
    view_.refresh(written.Changes());
    panel_.hide();
    status_.setText(3, QString());
    report(start);
}

void RecordCommands::noticeChangesElsewhere(const db::RowChanges& changes) {
    const std::optional<EditorPanel::ShownRecord>& shown = panel_.shownRecord();
    if (!shown || database_.InTransaction()) return;
    bool ok = false;
    const long long number = shown->number.toLongLong(&ok, 10);
    if (!ok) return;
    // An incomplete change list may lack this record's key, so only a complete one can rule the
    // record out; otherwise the row is read and compared.
    if (changes.complete) {
        // The binary search relies on the keys being in ascending order.
        const std::vector<long long> keys = changes.Keys();
        if (!std::binary_search(keys.begin(), keys.end(), number)) return;
    }
    try {
        const std::optional<db::CustomerRecord> stored = storedRecord(number, false);
        // A missing row counts as deleted, and a different one, or one with no loaded record to
        // compare, as changed. An equal row raises no notice.
        if (!stored)
            panel_.noticeStoredChanged(true);
        else if (!shown->stored || !stored->SameStored(*shown->stored))
            panel_.noticeStoredChanged(false);
    } catch (const std::exception&) {
        // Unreadable now (the connection broke): the save's own check still
        // stands guard.
    }
}

void RecordCommands::loadStored() {
    const std::optional<EditorPanel::ShownRecord> shown = panel_.shownRecord();
    if (!shown) return;
    const std::optional<db::CustomerRecord> stored = storedRecord(recordNumber(shown->number), false);
    if (!stored) {
        panel_.noticeStoredChanged(true);
        return;
    }
    panel_.load(*stored, ui::strToInt(panel_.loadedRow()));
}

db::CustomerRecord RecordCommands::typedRecordOrAbort() const {
    QString unsavable;
    std::optional<db::CustomerRecord> record = panel_.typedRecord(&unsavable);
    if (!record) {
        ui::showMessage(texts::kUnsavable.arg(unsavable));
        throw ui::SilentAbort{};
    }
    return *record;
}

long long RecordCommands::recordNumber(const QString& id) {
    bool ok = false;
    // An empty id fails the conversion, so front() and back() are never called on one. An id of "
    // 12" converts to 12 but is still refused for its blank.
    const long long number = id.toLongLong(&ok, 10);
    // toLongLong forgives surrounding blanks; a record number never has them.
    if (!ok || id.front().isSpace() || id.back().isSpace()) throw ui::HandlerError(ui::texts::NotAnInteger(id));
    return number;
}

// Gives nothing when no row has this number. The notice and the loading of stored values pass
// false for locking and so use the plain select.
std::optional<db::CustomerRecord> RecordCommands::storedRecord(long long number, bool locking) const {
    db::Dataset row(database_, "RecordCheck");
    row.SetSQL(locking ? database_.StaleRowStatement() : db::schema::SelectRecordStatement());
    row.SetParams({db::Param(std::in_place_type<long long>, number)});
    row.Open();
    if (row.RecordCount() == 0) return std::nullopt;
    return db::CustomerRecord::FromRow(row, 0);
}

void RecordCommands::requireUnchanged(long long number, const std::optional<db::CustomerRecord>& expected) const {
    const std::optional<db::CustomerRecord> stored = storedRecord(number);
    // Both records must exist and match; a record loaded without its stored values therefore can
    // be neither saved nor deleted.
    if (expected && stored && stored->SameStored(*expected)) return;
    // Another program, another tool or the SQL editor changed or removed the
    // row since it was loaded: writing now would undo that change unseen.
    ui::showMessage(texts::kChangedElsewhere);
    throw ui::SilentAbort{};
}

void RecordCommands::requireColumns() const {
    std::vector<std::string> columns;
    database_.GetFieldNames(db::schema::kInfo, columns);
    // No column list at all: the statement itself reports what is wrong.
    if (!columns.empty()) db::CustomerRecord::RequireColumns(columns);
}

void RecordCommands::report(std::uint32_t start) {
    // The start is taken on entry to the command, so for save and delete the time includes any
    // wait for the user's answer.
    const std::uint32_t elapsed = ui::ElapsedTicks(start, ui::currentPlatform().tickCount());
    status_.setText(1, texts::kElapsed.arg(elapsed));
}

}  // namespace editor
