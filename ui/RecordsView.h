#pragma once
// What the commands that change records ask of the record grid. The main
// window hands them the grid's; the commands never reach its widgets.
namespace ui {

class RecordsView {
public:
    virtual ~RecordsView() = default;
    // Reloads every record of `info` with the fixed column widths and the
    // record count. Throws DatabaseError when the load fails (the grid then
    // shows no rows).
    virtual void reload() = 0;
    virtual void moveToLast() = 0;
    // The cursor to the 1-based row (the last row when there are fewer), the
    // first data column current.
    virtual void moveToRow(int row) = 0;
};

}  // namespace ui
