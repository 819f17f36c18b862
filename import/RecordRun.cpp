#include "import/RecordRun.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace importing {

char* RecordRun::room(std::size_t more) {
    // A run holds a few hundred records: far below 4 GiB unless a field
    // is, which no 32-bit end could name.
    if (more > UINT32_MAX - size_) throw std::bad_alloc();
    if (size_ + more > capacity_) {
        const std::size_t capacity = std::max(size_ + more, 2 * capacity_);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }
    return bytes_.get() + size_;
}

void RecordRun::add(const db::CustomerRecord& record) {
    std::size_t size = 0;
    for (int field = 0; field < kFields; ++field) {
        if (const auto& stored = record.Stored(field)) size += stored->size();
    }
    char* out = room(size);
    const std::size_t at = ends_.size();
    ends_.resize(at + kFields);
    std::uint32_t* ends = ends_.data() + at;
    std::uint32_t nulls = 0;
    for (int field = 0; field < kFields; ++field) {
        const db::CustomerRecord::Bytes& stored = record.Stored(field);
        if (stored) {
            // An empty field copies nothing (and the buffer may not exist yet).
            if (!stored->empty()) std::memcpy(out, stored->data(), stored->size());
            out += stored->size();
        } else {
            nulls |= std::uint32_t{1} << field;
        }
        ends[field] = static_cast<std::uint32_t>(out - bytes_.get());
    }
    size_ = static_cast<std::size_t>(out - bytes_.get());
    nulls_.push_back(nulls);
}

}  // namespace importing
