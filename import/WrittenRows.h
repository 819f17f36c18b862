#pragma once
// The records an import writes, kept as a read of the table would give them
// back, so that the grid can show them without reading the table again.
// Kept only where the engine tells how the table keeps inserted text and
// numbers new rows (db::Database::InsertedTextKept), and while every value
// written is one that reads back as written; otherwise the rows are given
// up, and the grid reads the table.
#include <string>
#include <vector>

#include "db/InsertedText.h"
#include "db/RowBlock.h"
#include "import/RecordRun.h"

namespace db {
class Database;
}  // namespace db

namespace importing {

class WrittenRows {
public:
    // In the import's write transaction, before its first insert: the
    // table's columns and its highest key.
    void begin(db::Database& database);
    // The next record inserted, in the order of the inserts.
    void add(const RecordRun::Record& record);
    // About this many records will be inserted in all, as reckoned from
    // the part of the file read so far: room for them is made at once.
    void expect(std::size_t records);
    // After the last of `created` inserts, before the commit: whether the
    // engine numbered the rows one above another from the highest key.
    void end(db::Database& database, int created);
    // Nothing was written after all (the import was cancelled or failed).
    void discard();

    // Every record written, as read back; empty when given up.
    db::RowBlock& rows() { return rows_; }

private:
    void giveUp();

    bool keeping_ = false;
    std::vector<int> recordColumns_;  // per column of the table, the record's column
    std::vector<db::InsertedText> kept_;
    std::string keyName_;
    long long highestKey_ = 0;
    db::RowBlock rows_;
    std::vector<db::CellView> cells_;
};

}  // namespace importing
