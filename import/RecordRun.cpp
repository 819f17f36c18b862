#include "import/RecordRun.h"

#include <cstring>
#include <new>

namespace importing {

void RecordRun::add(const db::CustomerRecord& record) {
    // The record's bytes are sized once, then copied field by field.
    std::size_t size = 0;
    for (int field = 0; field < kFields; ++field) {
        if (const auto& stored = record.Stored(field)) size += stored->size();
    }
    // A run holds a few hundred records: far below 4 GiB unless a field
    // is, which no 32-bit end could name.
    if (size > UINT32_MAX - bytes_.size()) throw std::bad_alloc();
    std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    std::uint32_t nulls = 0;
    for (int field = 0; field < kFields; ++field) {
        const db::CustomerRecord::Bytes& stored = record.Stored(field);
        if (stored) {
            // An empty field copies nothing.
            if (!stored->empty()) std::memcpy(bytes_.data() + at, stored->data(), stored->size());
            at += stored->size();
        } else {
            nulls |= std::uint32_t{1} << field;
        }
        ends_.push_back(static_cast<std::uint32_t>(at));
    }
    nulls_.push_back(nulls);
}

}  // namespace importing
