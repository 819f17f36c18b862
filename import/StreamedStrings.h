#pragma once
// A workbook's shared strings read as the sheet asks for them, in the
// table's order, each held only until the last use the sheet was counted to
// make of it (countStringUses). Spreadsheet programs write the table in the
// order the sheet first uses its strings, so what waits in memory is the
// piece of the table read last and the strings still to be used again: a
// small part of a customer list's table, whose strings are mostly used once.
// A string asked for that is no longer held (its uses counted short, the
// sheet read again, a table in another order) makes the table be read whole
// from its start, and every lookup from then on is answered from it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/SheetRows.h"
#include "import/StringUses.h"

namespace importing {

class SheetInput;

class StreamedStrings final : public SharedStrings {
public:
    // `input`: the table's part from its start, to be read by this object
    // alone until it goes (on a thread of its own, `ahead`); `xmlSize` its
    // size unpacked (0: not known); `uses`: the count of each string's uses,
    // or none: every string read is held (for a reader of the first rows,
    // which reads no further into the table than they need).
    StreamedStrings(SheetInput& input, std::uint64_t xmlSize, std::optional<std::vector<std::uint8_t>> uses,
                    bool ahead);
    ~StreamedStrings() override;
    StreamedStrings(const StreamedStrings&) = delete;
    StreamedStrings& operator=(const StreamedStrings&) = delete;

    bool lookUp(std::uint64_t index, std::string_view& text) override;

    // Whether the table is now held whole.
    bool whole() const { return whole_ != nullptr; }
    // How many strings wait for a use now.
    std::size_t held() const;

private:
    struct Piece;
    struct Pieces;
    class Held;
    // Reads the next piece of the table; false when it was read whole instead.
    bool readPiece();
    void readWhole();
    // The uses still to come of a string not read yet or in the piece read
    // last; nothing when it has no count.
    std::uint8_t* usesOf(std::uint64_t index) const;

    static constexpr std::size_t kUseBlock = 64 * 1024;

    SheetInput& input_;
    const std::uint64_t xmlSize_;
    const bool holdAll_;                     // no counts: every string read is held
    mutable std::uint8_t many_ = kManyUses;  // the uses of each string then
    const std::uint64_t strings_;            // how many have counted uses
    // The counts in blocks, each let go once the table has been read past
    // it; the held strings keep their own.
    std::vector<std::unique_ptr<std::uint8_t[]>> uses_;
    std::unique_ptr<Pieces> pieces_;
    std::unique_ptr<Piece> piece_;  // the piece last read: strings first_ to read_ - 1
    std::unique_ptr<Held> held_;
    std::uint64_t first_ = 0;
    std::uint64_t read_ = 0;  // strings read so far
    bool end_ = false;        // the table has been read to its end
    std::unique_ptr<StringTable> whole_;
};

}  // namespace importing
