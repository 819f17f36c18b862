#pragma once
// The database menu's backup ("备份数据库", N4) and clear-all
// ("清空数据库所有信息", DelAllDateInfo). Both name their copies after today's
// date and write them beside the open database file.
#include <QObject>
#include <QString>
#include <string>

class QAbstractButton;

namespace db {
class Database;
class Dataset;
}  // namespace db

namespace services {
class Clock;
class StatusPanels;
}  // namespace services

namespace maintenance {

class BackupCommands : public QObject {
    Q_OBJECT
public:
    // `query` is the grid's dataset (ASQLite3Query1); `refreshdata` reloads the
    // grid; `status` receives the elapsed-time report; `clock` gives BackupStem.
    BackupCommands(db::Database& database, db::Dataset& query, QAbstractButton& refreshdata,
                   services::StatusPanels& status, const services::Clock& clock, QObject* parent);

    void N4Click();              // backup
    void DelAllDateInfoClick();  // clear-all

    // The full file name (bytes as the file system takes them) of today's
    // copy with the given ending, beside the open database. Copies after the
    // first of a day carry their number before the ending's extension:
    // "<stem>DelAllInfo.dat", "<stem>DelAllInfo-2.dat", "<stem>DelAllInfo-3.dat".
    std::string CopyPath(const QString& suffix, int number = 1) const;

    // Writes a complete copy of the open database under the first of today's
    // names with the given ending that no file has yet, and returns that
    // name; earlier copies stay as they are. Throws db::DatabaseError (the
    // system's or the engine's reason) when no complete copy could be made;
    // nothing is left behind then.
    std::string KeepNewCopy(const QString& suffix);

private:
    db::Database& database_;
    db::Dataset& query_;
    QAbstractButton& refreshdata_;
    services::StatusPanels& status_;
    const services::Clock& clock_;
};

}  // namespace maintenance
