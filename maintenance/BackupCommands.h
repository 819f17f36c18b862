#pragma once
// The database menu's backup ("备份数据库", N4) and clear-all
// ("清空数据库所有信息", DelAllDateInfo). Both name their copies after today's
// date and write them beside the open database file.
#include <QObject>
#include <QString>
#include <string>


namespace db {
class Database;
class Dataset;
}  // namespace db

namespace ui {
class Clock;
class RecordsView;
class StatusPanels;
}  // namespace ui

namespace maintenance {

class BackupCommands : public QObject {
    Q_OBJECT
public:
    // `query` is the grid's dataset; `view` is the grid, reloaded after a
    // clear-all; `status` receives the elapsed-time report; `clock` gives backupStem.
    BackupCommands(db::Database& database, db::Dataset& query, ui::RecordsView& view, ui::StatusPanels& status,
                   const ui::Clock& clock, QObject* parent);

    void backUp();
    // Deletes every record, after a complete copy of them and a question.
    void clearAll();

    // The full file name (bytes as the file system takes them) of today's
    // copy with the given ending, beside the open database. Copies after the
    // first of a day carry their number before the ending's extension:
    // "<stem>DelAllInfo.dat", "<stem>DelAllInfo-2.dat", "<stem>DelAllInfo-3.dat".
    std::string copyPath(const QString& suffix, int number = 1) const;

    // Writes a complete copy of the open database under the first of today's
    // names with the given ending that no file has yet, and returns that
    // name; earlier copies stay as they are. Throws db::DatabaseError (the
    // system's or the engine's reason) when no complete copy could be made;
    // nothing is left behind then.
    std::string keepNewCopy(const QString& suffix);

private:
    void deleteAllKeeping(const std::string& copy);

    db::Database& database_;
    db::Dataset& query_;
    ui::RecordsView& view_;
    ui::StatusPanels& status_;
    const ui::Clock& clock_;
};

}  // namespace maintenance
