#include "db/RowBlock.h"

#include <charconv>
#include <climits>

#include "db/DatabaseError.h"

namespace db {

void RowBlock::AddRow(const CellView* cells) {
    if (rows_ == INT_MAX) throw DatabaseError("The result has too many rows to hold in memory");
    if (columns_ == 0) {
        ++rows_;
        return;
    }
    long long key = 0;
    const CellView& first = cells[0];
    const auto read = first.data ? std::from_chars(first.data, first.data + first.size, key) : std::from_chars_result{};
    keysAscend_ = keysAscend_ && first.data != nullptr && first.size != 0 && read.ec == std::errc() &&
                  read.ptr == first.data + first.size && (rows_ == 0 || key > lastKey_);
    if (rows_ == 0) firstKey_ = key;
    lastKey_ = key;
    for (int c = 0; c < columns_; ++c) {
        const std::size_t cell = ends_.size();
        if ((cell & 63) == 0) nulls_.push_back(0);
        if (cells[c].data == nullptr) {
            nulls_.back() |= std::uint64_t{1} << (cell & 63);
        } else if (cells[c].size != 0) {
            if (arena_.size() + cells[c].size > UINT32_MAX)
                throw DatabaseError("The result is too large to hold in memory: its values pass 4 GiB");
            arena_.append(cells[c].data, cells[c].size);
        }
        ends_.push_back(static_cast<std::uint32_t>(arena_.size()));
    }
    ++rows_;
}

void RowBlock::Clear() {
    arena_.Release();
    ends_.Release();
    nulls_.Release();
    rows_ = 0;
    keysAscend_ = true;
    firstKey_ = lastKey_ = 0;
}

}  // namespace db
