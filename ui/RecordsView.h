#pragma once
// What the commands that change records ask of the record grid. The main
// window hands them the grid's; the commands never reach its widgets.
#include <cstddef>

#include "db/RowChanges.h"

namespace db {
class RowBlock;
}

namespace ui {

class RecordsView {
public:
    // A command that changed more rows than this has them all read again: a
    // row read by its key costs about what a thousandth of a full read of
    // a million rows does, and a row that comes or goes in the middle moves
    // the grid's rows behind it.
    static constexpr std::size_t kMostRowsPatched = 1000;

    virtual ~RecordsView() = default;
    // Reloads every record of `info` with the fixed column widths and the
    // record count. Throws DatabaseError when the load fails (the grid then
    // shows no rows).
    virtual void reload() = 0;
    // After a command that changed the rows named: shows what reload shows,
    // by reading only those rows again where that gives the same (the grid
    // holds every record as read by this connection, and the list names every
    // row that changed); otherwise by reload.
    virtual void refresh(const db::RowChanges& /*changes*/) { reload(); }
    // After a command that added `rows` at the end of the table, as a read
    // of them gives them (empty when it could not tell): shows what reload
    // shows, by adding them to the grid where that gives the same (the grid
    // holds every record as read by this connection, and no other connection
    // has written since); otherwise by reload. The block is left empty.
    virtual void showAdded(db::RowBlock& /*rows*/) { reload(); }
    // Before a command: when another program has written the file since the
    // grid was loaded, the grid is loaded again, so that nothing is based on
    // rows no longer stored.
    virtual void catchUp() {}
    virtual void moveToLast() = 0;
    // The cursor to the 1-based row (the last row when there are fewer), the
    // first data column current.
    virtual void moveToRow(int row) = 0;
};

}  // namespace ui
