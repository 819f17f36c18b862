/*
 * Builds, beside the inserts of an import, the rows the table is expected to hold afterwards.
 * begin() matches the table's columns to the record's and takes the highest key, add() reckons
 * each new key from that and the rows already held, and end() compares the outcome with the table.
 * Any doubt leads to giveUp(), after which add(), expect() and end() do nothing until the next
 * begin().
 */
#include "import/WrittenRows.h"

#include <charconv>
#include <climits>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "db/CustomerRecord.h"
#include "db/Database.h"
#include "db/Schema.h"

namespace importing {

namespace s = db::schema;

namespace {

// An empty text, or a whole number as the engine writes one: no sign but a
// leading '-', no leading zero, not "-0", within 64 bits.
bool readsBackAsWritten(std::string_view text) {
    if (text.empty()) return true;
    const std::string_view digits = text.front() == '-' ? text.substr(1) : text;
    // Eighteen digits fit 64 bits whatever they are, so no overflow test is needed; longer numbers
    // are turned down even where they would fit. A lone "-" leaves no digits and fails too.
    if (digits.empty() || digits.size() > 18) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // "0" passes, while "007" fails on its first digit and "-0" because the text is longer than
    // its digits.
    return digits.front() != '0' || (digits.size() == 1 && digits.size() == text.size());
}

int recordColumnNamed(std::string_view name) {
    for (int c = 0; c < s::kInfoColumnCount; ++c)
        if (s::SameName(s::kInfoColumns[static_cast<std::size_t>(c)], name)) return c;
    return -1;
}

// Gives 0 for an empty table, where max() yields one row holding null, so that the first key
// expected is 1. Gives nothing when the query delivered no row at all.
std::optional<long long> highestKey(db::Database& database, std::string_view keyColumn) {
    std::optional<long long> highest;
    bool read = false;
    database.ForEachRow("select max(" + s::QuoteIdentifier(keyColumn) + ") from " + std::string(s::kInfo), {},
                        [&](const std::vector<std::string_view>& cells) {
                            read = true;
                            if (cells.empty() || cells[0].data() == nullptr) return;  // no rows yet
                            long long key = 0;
                            const auto [end, error] =
                                std::from_chars(cells[0].data(), cells[0].data() + cells[0].size(), key);
                            if (error == std::errc() && end == cells[0].data() + cells[0].size()) highest = key;
                        });
    if (read && !highest) highest = 0;
    return highest;
}

}  // namespace

void WrittenRows::begin(db::Database& database) {
    // Clearing first means that each early return below leaves the rows empty and the keeping off.
    giveUp();
    const std::vector<db::InsertedColumn> columns = database.InsertedTextKept(s::kInfo);
    if (columns.size() != s::kInfoColumns.size()) return;
    std::vector<bool> seen(s::kInfoColumns.size(), false);
    recordColumns_.clear();
    kept_.clear();
    for (const db::InsertedColumn& column : columns) {
        const int c = recordColumnNamed(column.name);
        // With the column counts equal, refusing unknown and repeated names means each of the
        // record's columns is matched exactly once.
        if (c < 0 || seen[static_cast<std::size_t>(c)]) return;
        seen[static_cast<std::size_t>(c)] = true;
        // The engine numbers the record; every other column is written.
        if ((c == s::kNumberColumn) != (column.kept == db::InsertedText::NewKey)) return;
        if (c == s::kNumberColumn) keyName_ = column.name;
        recordColumns_.push_back(c);
        kept_.push_back(column.kept);
    }
    const std::optional<long long> highest = highestKey(database, keyName_);
    if (!highest) return;
    highestKey_ = *highest;
    rows_.Reset(static_cast<int>(columns.size()));
    cells_.assign(columns.size(), db::CellView{nullptr, 0});
    keeping_ = true;
}

void WrittenRows::add(const RecordRun::Record& record) {
    if (!keeping_) return;
    // The limit is lowered instead of the key raised, so the test itself cannot overflow. With a
    // highest key of 41 and two rows held, the next key is 44.
    if (highestKey_ > LLONG_MAX - 1 - rows_.Rows()) return giveUp();
    // Room for the longest 64-bit number, 20 characters with its sign, so to_chars cannot run out.
    // The cell made from it points into this local buffer and is of use only during this call.
    char key[24];
    const auto written = std::to_chars(key, key + sizeof key, highestKey_ + 1 + rows_.Rows());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (kept_[i] == db::InsertedText::NewKey) {
            cells_[i] = {key, static_cast<std::size_t>(written.ptr - key)};
            continue;
        }
        const std::optional<std::string_view> stored = record.Stored(recordColumns_[i]);
        if (!stored) {
            cells_[i] = {nullptr, 0};
            continue;
        }
        // One value such as "007" in a whole-number column ends the keeping for the whole import,
        // not just for its row.
        if (kept_[i] == db::InsertedText::WholeNumber && !readsBackAsWritten(*stored)) return giveUp();
        cells_[i] = {stored->data(), stored->size()};
    }
    try {
        rows_.AddRow(cells_.data());
    } catch (const std::exception&) {
        // More than the grid could hold: it reads the table instead.
        giveUp();
    }
}

void WrittenRows::expect(std::size_t records) {
    const auto held = static_cast<std::size_t>(rows_.Rows());
    // No rows held would mean a division by zero below, and fewer records than rows would wrap the
    // unsigned difference.
    if (!keeping_ || held == 0 || records <= held) return;
    // The records to come as long, on the whole, as those so far.
    const std::size_t more = records - held;
    try {
        // The average is rounded up by one: 10 rows with 205 bytes and 100 records expected ask
        // for 90 more rows and 21 * 90 = 1890 bytes.
        rows_.Reserve(more, (rows_.ValueBytes() / held + 1) * more);
    } catch (const std::bad_alloc&) {
        // The rows then take their room as they come.
    }
}

void WrittenRows::end(db::Database& database, int created) {
    if (!keeping_) return;
    // From a highest key of 41, three inserts must leave three rows here and 44 as the table's new
    // maximum. A query that gives no key compares unequal and gives up as well.
    if (rows_.Rows() != created || highestKey(database, keyName_) != highestKey_ + created) return giveUp();
    rows_.Fit();
}

void WrittenRows::discard() { giveUp(); }

void WrittenRows::giveUp() {
    keeping_ = false;
    rows_.Clear();
}

}  // namespace importing
