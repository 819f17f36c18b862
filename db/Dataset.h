#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/Field.h"
#include "db/Params.h"
#include "db/ResultBuffer.h"
#include "db/Value.h"

namespace db {

class Database;
class RowBlock;

// A view bound to a dataset (the record grid) is told when the dataset opens,
// closes or moves its current row.
class DatasetObserver {
public:
    virtual ~DatasetObserver() = default;
    virtual void DatasetOpened() = 0;
    virtual void DatasetClosed() = 0;
    virtual void CurrentRowChanged() = 0;
    // False for a view that need not follow a walk over every row (see
    // Dataset::Walk): it is told of the current row once, when the walk ends.
    virtual bool FollowsEveryMove() const { return true; }
    // Rows of an open result changed in place (Dataset::Patch): told before
    // and after a row comes or goes, and after rows changed their values.
    // The rows are 0-based; the current row is told of afterwards, if it moved.
    virtual void RowsAboutToBeInserted(int /*row*/, int /*count*/) {}
    virtual void RowsInserted() {}
    virtual void RowsAboutToBeRemoved(int /*row*/, int /*count*/) {}
    virtual void RowsRemoved() {}
    virtual void RowsChanged(int /*first*/, int /*last*/) {}
};

// One SQL text on a Database with every row of its last result held in memory
// and a cursor over them. Rows are stored compactly: one byte arena per result
// and an offset per cell; values are converted by kind when they are read.
class Dataset {
public:
    Dataset(Database& database, std::string name);
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const std::string& Name() const { return name_; }
    Database& GetDatabase() const { return *database_; }

    // The statement text as lines. Every change closes the dataset and empties Params.
    void SetSQL(std::string_view text);  // replaces all lines; the text is split at CR LF, LF or CR
    void ClearSQL();
    void AddSQL(std::string_view line);
    const std::vector<std::string>& SQL() const { return sql_; }
    std::string SQLText() const;  // the lines, each followed by CR LF

    void SetParams(Params params) { params_ = std::move(params); }
    const Params& GetParams() const { return params_; }

    bool Active() const { return active_; }
    void Open();     // no effect when active; runs the first statement of the text
    void Close();    // no effect when inactive
    void ExecSQL();  // Close, then Open

    // Reads the rows with the given keys again and puts them into the open
    // result in place: a row read replaces the row with its key, or goes
    // where its key belongs when there is none; a key read without a row
    // removes its row. `reread` gives the one row with the key bound to its
    // placeholder, with the same columns as the result; the result's column
    // `keyColumn` holds whole-number keys in ascending order, as a scan of a
    // table in key order gives them. Observers are told of every row that
    // comes, goes or changes; the cursor stays on its row (on the next one
    // when its row went). False, with nothing changed, when the result cannot
    // be patched that way (closed, other columns, keys out of order): then
    // only opening it again shows the rows as stored. Engine failures throw,
    // and may leave part of the keys patched.
    // `written` (ascending) are keys that must be read back: when one is not
    // found, the statement does not read what was written, and nothing changes.
    bool Patch(const std::vector<long long>& keys, std::string_view reread, int keyColumn,
               const std::vector<long long>& written = {});

    // Adds the block's rows at the end of the open result, as if they had
    // been read after its last row, and leaves the block empty: for rows a
    // command has just written, as a read of them would give them, to a
    // result of every row of their table in key order. Observers are told of
    // the rows that come; the cursor stays on its row. False, with nothing
    // changed, when the result cannot take them that way: closed, other
    // columns, keys not ascending from above its last row's, cut at its hold
    // limits or would be, past 4 GiB of values.
    bool Append(RowBlock& block);

    // Opens the dataset with the result `from` holds (read by another
    // connection, on another thread, with this dataset's statement), moved
    // over without a copy; `from` is left closed. `version` is this
    // database's DataVersion for which the result is what is stored.
    void Adopt(Dataset& from, long long version);

    // The database's DataVersion when the result was read: another
    // connection has written since when it differs from the one now.
    long long LoadedVersion() const { return loadedVersion_; }

    // At most this many rows and about this many bytes of values are held;
    // the statement still runs to its end, the rows past the limit are
    // stepped over. Unlimited unless set.
    void SetHoldLimits(int rows, std::uint64_t bytes);
    // Whether the last result had rows past the limits, not held.
    bool Cut() const { return cut_; }

    int RecordCount() const;
    int RecNo() const;  // 1-based current row, 0 without rows
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    void First();
    void Last();
    void Next();
    int MoveBy(int distance);  // returns the signed number of rows moved

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field& Fields(int index);
    const Field& Fields(int index) const;
    Field& FieldByName(std::string_view name);
    Field* FindField(std::string_view name);

    // Direct cell access for views and exports; does not move the cursor.
    std::string_view RawAt(int row, int column) const;  // 0-based row and column
    bool IsNullAt(int row, int column) const;
    std::string TextAt(int row, int column) const;
    db::Value ValueAt(int row, int column) const;

    void AddObserver(DatasetObserver* observer);
    void RemoveObserver(DatasetObserver* observer);

    // While a view draws a row, Fields read that row; the cursor does not move
    // and no observer is told.
    class DrawRowScope {
    public:
        DrawRowScope(Dataset& dataset, int row);  // 0-based
        ~DrawRowScope();
        DrawRowScope(const DrawRowScope&) = delete;
        DrawRowScope& operator=(const DrawRowScope&) = delete;

    private:
        Dataset& dataset_;
        int previous_;
    };

    // While a Walk lives (an export going through every row), observers that
    // do not follow every move are not told of each one; when the outermost
    // Walk ends, those that missed a move are told once of where the cursor
    // is. Opening or closing the dataset meanwhile tells them as always.
    class Walk {
    public:
        explicit Walk(Dataset& dataset);
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        Dataset& dataset_;
    };

    // The 0-based row that Fields read now, or -1.
    int ReadRow() const;
    // Bytes held for results (arena, offsets, null marks), for benchmarks. A
    // closed dataset keeps its last result's storage for the next Open.
    std::size_t MemoryBytes() const;

private:
    friend class Database;
    friend struct DatasetTestPeer;  // lowers the arena limit in tests
    void Load();  // Open's work; leaves the result in place or throws
    class ResultRows;
    friend class ResultRows;
    void ClearResult(bool release);
    void ReserveStorage();
    void Notify(void (DatasetObserver::*event)());
    void RequireActive() const;
    // A row read again by Patch, in the place of a loaded one or as a new one.
    struct PatchedRow {
        std::string bytes;
        std::vector<std::uint32_t> ends;
        std::vector<bool> nulls;
    };
    std::uint32_t Where(int row) const { return order_.empty() ? static_cast<std::uint32_t>(row) : order_[row]; }
    // The 0-based position of the first row whose key is not below `key`,
    // and whether that row has the key; false when a key on the way cannot
    // be read or the keys around the place are out of order.
    bool FindKey(long long key, int keyColumn, int& row, bool& found) const;
    bool KeysAscend(int keyColumn) const;
    static void AppendPatchedCell(PatchedRow& row, const char* bytes, std::size_t size);
    class KeyReader;
    std::uint32_t StorePatchedRow(PatchedRow row);
    void DropPatchedRow(std::uint32_t where);
    void ClearPatches();

    Database* database_;  // null once the database itself is destroyed
    std::string name_;
    std::vector<std::string> sql_;
    Params params_;
    bool active_ = false;

    std::vector<Field> fields_;
    detail::ResultBuffer<char> arena_;           // every cell's bytes, back to back
    detail::ResultBuffer<std::uint32_t> ends_;   // per cell, end offset into arena_
    detail::ResultBuffer<std::uint64_t> nulls_;  // one bit per cell
    int rows_ = 0;
    bool cut_ = false;
    // The offsets are 32-bit: a larger result is refused, never wrapped.
    std::uint64_t arenaLimit_ = UINT32_MAX;
    int holdRows_ = INT_MAX;
    std::uint64_t holdBytes_ = UINT64_MAX;
    // Sizes of the last result: reopening (a refresh) reserves them up front
    // instead of growing step by step.
    std::size_t arenaHint_ = 0;
    std::size_t cellHint_ = 0;

    // Rows patched since the load: position -> where the row is held, below
    // loadedRows_ a row of the arena, at or above it patched_[at - loadedRows_].
    // Empty while every row is the arena's own, in order.
    std::vector<std::uint32_t> order_;
    std::vector<PatchedRow> patched_;
    std::vector<std::uint32_t> freePatched_;  // slots of patched_ to use again
    int loadedRows_ = 0;
    long long loadedVersion_ = -1;
    bool keysAscend_ = false;  // the first column's whole numbers ascend, row by row

    int current_ = -1;  // 0-based, -1 without rows
    int drawRow_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    std::vector<DatasetObserver*> observers_;
    int walks_ = 0;             // Walks alive
    bool walkMissed_ = false;   // a move was kept from an observer during them
};

}  // namespace db
