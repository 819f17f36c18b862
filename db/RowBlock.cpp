/*
 * Packs cells into one byte arena, with an end offset and a null bit for each, until Clear
 * releases the storage.
 */
#include "db/RowBlock.h"

#include <climits>

#include "db/CellStorage.h"
#include "db/DatabaseError.h"

namespace db {

void RowBlock::AddRow(const CellView* cells) {
    if (rows_ == INT_MAX) throw DatabaseError("The result has too many rows to hold in memory");
    if (columns_ > 0) keys_.Add(cells[0].data, cells[0].size);
    // Offsets in ends_ have 32 bits, which sets the arena's limit.
    for (int c = 0; c < columns_; ++c) detail::StoreCell(arena_, ends_, nulls_, cells[c].data, cells[c].size, UINT32_MAX);
    ++rows_;
}

void RowBlock::Reserve(std::size_t rows, std::size_t valueBytes) {
    const auto columns = static_cast<std::size_t>(columns_);
    arena_.ReserveToWrite(arena_.size() + valueBytes);
    ends_.ReserveToWrite(ends_.size() + rows * columns);
    // 64 null bits share a word: 130 cells reserve 130 / 64 + 1 = 3 words.
    nulls_.Reserve((ends_.size() + rows * columns) / 64 + 1);
}

void RowBlock::Fit() {
    arena_.Fit();
    ends_.Fit();
    nulls_.Fit();
}

void RowBlock::Clear() {
    arena_.Release();
    ends_.Release();
    nulls_.Release();
    rows_ = 0;
    keys_ = {};
}

}  // namespace db
