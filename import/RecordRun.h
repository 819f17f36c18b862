#pragma once
// Checked records kept back to back on their way from the reading thread to
// the writing one: every field's bytes one after another in one buffer, the
// end of each, and a bit for each null. Every cache line a record touches
// crosses between the two cores, twice when its storage goes back to be
// filled again: here a record takes the few lines its bytes fill, where a
// record object takes fifteen and each longer text a block of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/CustomerRecord.h"

namespace importing {

class RecordRun {
public:
    static constexpr int kFields = db::CustomerRecord::kFieldCount;

    // One record of the run, valid until the run changes.
    class Record {
    public:
        // The field's bytes; nothing for a null.
        std::optional<std::string_view> Stored(int field) const {
            if (nulls_ >> field & 1) return std::nullopt;
            const std::uint32_t begin = field == 0 ? begin_ : ends_[field - 1];
            return std::string_view(bytes_ + begin, ends_[field] - begin);
        }

    private:
        friend class RecordRun;
        Record(const char* bytes, const std::uint32_t* ends, std::uint32_t begin, std::uint32_t nulls)
            : bytes_(bytes), ends_(ends), begin_(begin), nulls_(nulls) {}
        const char* bytes_;          // the run's bytes
        const std::uint32_t* ends_;  // this record's fields' ends
        std::uint32_t begin_;        // where its first field begins
        std::uint32_t nulls_;        // bit per field
    };

    // Empties the run, keeping its storage.
    void clear() {
        bytes_.clear();
        ends_.clear();
        nulls_.clear();
    }
    // Adds a copy of the record's stored bytes.
    void add(const db::CustomerRecord& record);

    std::size_t size() const { return nulls_.size(); }
    Record operator[](std::size_t i) const {
        const std::uint32_t* ends = ends_.data() + i * kFields;
        return Record(bytes_.data(), ends, i == 0 ? 0 : ends[-1], nulls_[i]);
    }

private:
    static_assert(kFields <= 32, "a record's nulls are bits of one word");
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
    std::vector<std::uint32_t> nulls_;
};

}  // namespace importing
