#pragma once
// Rows in a result's compact form, built apart from any dataset: the records
// a command has just written, as a read of them would give them, added to
// the dataset that shows the table (Dataset::Append) without reading them.
#include <cstddef>
#include <cstdint>

#include "db/CellStorage.h"
#include "db/Connection.h"
#include "db/ResultBuffer.h"

namespace db {

class RowBlock {
public:
    explicit RowBlock(int columns = 0) : columns_(columns) {}
    RowBlock(const RowBlock&) = delete;
    RowBlock& operator=(const RowBlock&) = delete;

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    // Bytes of values held.
    std::size_t ValueBytes() const { return arena_.size(); }

    // A row of Columns() cells; a cell without data is an SQL null. The
    // first cell is the row's key. Throws DatabaseError when the block
    // cannot take it (more rows or bytes than a result can hold).
    void AddRow(const CellView* cells);
    // Whether every row's key is a whole number above the one before it;
    // then the first and last key.
    bool KeysAscend() const { return keys_.ascending; }
    long long FirstKey() const { return keys_.first; }
    long long LastKey() const { return keys_.last; }

    // Room for `rows` more rows whose values take about `valueBytes`, taken
    // at once: a large block is then held in huge pages made ready ahead of
    // the rows, not faulted in a small page at a time as it grows. Throws
    // std::bad_alloc; the rows held stay as they are either way.
    void Reserve(std::size_t rows, std::size_t valueBytes);
    // Gives back the storage past the last row (reserved or made ready in vain).
    void Fit();

    // Empties the block and gives its storage back; Reset also sets the
    // number of columns the next rows have.
    void Clear();
    void Reset(int columns) {
        Clear();
        columns_ = columns;
    }

private:
    friend class Dataset;

    int columns_;
    int rows_ = 0;
    detail::ResultBuffer<char> arena_;           // every cell's bytes, back to back
    detail::ResultBuffer<std::uint32_t> ends_;   // per cell, end offset into arena_
    detail::ResultBuffer<std::uint64_t> nulls_;  // one bit per cell
    detail::KeyOrder keys_;
};

}  // namespace db
