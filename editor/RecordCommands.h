#pragma once
// The three commands that change customer records: add the editor's fields as
// a new record, save them over the selected record, delete the selected
// record. Each ends by reloading all records (a click of Refreshdata) and
// writes the elapsed-time report into status panel 1 when it has done its work.
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "db/Params.h"

class QAbstractButton;
class QAbstractItemView;
class QWidget;

namespace db {
class Database;
class Dataset;
}  // namespace db

namespace ui {
class Clock;
class StatusPanels;
}  // namespace ui

namespace editor {

class EditorPanel;

class RecordCommands : public QObject {
    Q_OBJECT
public:
    // `database` is ASQLite3DB1, `query` the grid's dataset ASQLite3Query1;
    // `refreshdata` and `lastrecord` are the search strip's buttons whose clicks
    // reload all records and move to the last row; `grid` is DBGrid1.
    // Connects the panel's Insertrecord, Editrecord and Deleterecord.
    RecordCommands(EditorPanel& panel, db::Database& database, db::Dataset& query, QAbstractButton& refreshdata,
                   QAbstractButton& lastrecord, QAbstractItemView& grid, ui::StatusPanels& status,
                   const ui::Clock& clock, QObject* parent = nullptr);

    void InsertrecordClick();
    void EditrecordClick();
    void DeleterecordClick();

private:
    // The bytes of the fields in the given order; nothing after telling the
    // user which field holds a character code page 936 cannot store.
    std::optional<db::Params> FieldBytes(std::initializer_list<QWidget*> fields) const;
    // The selected record's number, from the text of ID.
    long long SelectedNumber() const;
    // Clicks Refreshdata; when the reload failed, Refresh has already shown
    // its error and the command ends quietly.
    void RefreshOrAbort();
    void MakeFirstColumnCurrent();
    void Report(std::uint32_t start);

    EditorPanel& panel_;
    db::Database& database_;
    db::Dataset& query_;
    QAbstractButton& refreshdata_;
    QAbstractButton& lastrecord_;
    QAbstractItemView& grid_;
    ui::StatusPanels& status_;
    const ui::Clock& clock_;
};

}  // namespace editor
