#pragma once
// How a held result keeps its cells, internal to the data-access layer:
// every cell's bytes back to back, an end offset per cell, one null bit per
// cell. A loaded result (Dataset) and rows built apart from one (RowBlock)
// hold them alike.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "db/DatabaseError.h"
#include "db/ResultBuffer.h"

namespace db::detail {

// Appends the next cell; `data` is null for an SQL null. Throws
// DatabaseError when the values would pass `arenaLimit` bytes (the offsets
// are 32-bit: a larger result is refused, never wrapped).
inline void StoreCell(ResultBuffer<char>& arena, ResultBuffer<std::uint32_t>& ends, ResultBuffer<std::uint64_t>& nulls,
                      const char* data, std::size_t size, std::uint64_t arenaLimit) {
    const std::size_t cell = ends.size();
    if ((cell & 63) == 0) nulls.push_back(0);
    if (data == nullptr) {
        nulls.back() |= std::uint64_t{1} << (cell & 63);
    } else if (size != 0) {
        if (arena.size() + size > arenaLimit)
            throw DatabaseError("The result is too large to hold in memory: its values pass 4 GiB");
        arena.append(data, size);
    }
    ends.push_back(static_cast<std::uint32_t>(arena.size()));
}

// A row's key as a cell holds it: a whole number, written out in full.
inline std::optional<long long> ReadKey(std::string_view text) {
    long long key = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return key;
}

// Follows the keys of rows as they come: whether each is a whole number above
// the one before, the order a table scan gives its keys in (only rows in
// that order can be patched or added to by key).
struct KeyOrder {
    bool ascending = true;
    long long first = 0;
    long long last = 0;
    bool any = false;

    // The next row's key cell; nothing more is read once the order broke.
    void Add(const char* key, std::size_t size) {
        if (!ascending) return;
        const std::optional<long long> number = key ? ReadKey(std::string_view(key, size)) : std::nullopt;
        ascending = number && (!any || *number > last);
        if (!ascending) return;
        if (!any) first = *number;
        last = *number;
        any = true;
    }
};

}  // namespace db::detail
