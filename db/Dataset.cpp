#include "db/Dataset.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>

#include "db/Connection.h"
#include "db/Convert.h"
#include "db/Database.h"
#include "db/CellStorage.h"
#include "db/DatabaseError.h"
#include "db/RowBlock.h"
#include "db/Schema.h"

namespace db {

namespace {

using detail::ReadKey;

// DrawRowScope's mark for "a row that does not exist": Fields then read no row.
constexpr int kNoDrawRow = -2;

bool IsBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// A date field keeps the day, a time field the time of day on the zero date.
DateTime KeepPart(DateTime v, FieldKind kind) {
    if (kind == FieldKind::Date) {
        v.hour = v.minute = v.second = v.msec = 0;
    } else if (kind == FieldKind::Time) {
        const DateTime zero = DateTime::Zero();
        v.year = zero.year;
        v.month = zero.month;
        v.day = zero.day;
    }
    return v;
}

}  // namespace

Dataset::Dataset(Database& database, std::string name)
    : database_(&database), name_(std::move(name)) {
    database_->Attach(this);
}

Dataset::~Dataset() {
    if (database_) database_->Detach(this);
}

// --- SQL text --------------------------------------------------------------

void Dataset::SetSQL(std::string_view text) {
    Close();
    params_.clear();
    sql_.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = start;
        while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n') ++stop;
        sql_.emplace_back(text.substr(start, stop - start));
        if (stop < text.size() && text[stop] == '\r' && stop + 1 < text.size() &&
            text[stop + 1] == '\n')
            ++stop;
        start = stop + 1;
    }
}

void Dataset::ClearSQL() {
    Close();
    params_.clear();
    sql_.clear();
}

void Dataset::AddSQL(std::string_view line) {
    Close();
    params_.clear();
    sql_.emplace_back(line);
}

std::string Dataset::SQLText() const {
    std::string text;
    for (const std::string& line : sql_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// --- open and close --------------------------------------------------------

void Dataset::ClearResult(bool release) {
    fields_.clear();
    ClearPatches();
    if (release) {
        arena_.Release();
        ends_.Release();
        nulls_.Release();
    } else {
        arena_.clear();
        ends_.clear();
        nulls_.clear();
    }
    rows_ = 0;
    cut_ = false;
    current_ = -1;
    bof_ = true;
    eof_ = true;
}

// Makes room for a result like the last one, plus a little for rows added
// since. The room is address space only: a page costs memory, and a fault,
// when it is first written, and pages kept from the last result are written
// again without either. Growing past the room moves the mapping without
// copying, so a wrong guess costs a system call, never a copy.
void Dataset::ReserveStorage() {
    std::size_t arenaHint = arenaHint_;
    std::size_t cellHint = cellHint_;
    if (arenaHint == 0 && cellHint == 0 && params_.empty()) {
        // A first result is sized by the file: a query over a whole table
        // holds about as many text bytes as the file has. A statement with
        // values picks rows (a record by its number, the rows holding a
        // keyword) and starts small: room for a whole table would cost
        // fresh pages for one row.
        arenaHint = database_->FileSize();
        cellHint = arenaHint / 12;
    }
    const std::size_t cells = cellHint + cellHint / 16;
    arena_.Reserve(arenaHint + arenaHint / 16);
    ends_.Reserve(cells);
    nulls_.Reserve(cells / 64 + 1);
}

// --- a result as the engine reads it -----------------------------------------

// Stores the rows as the engine hands them, one at a time, into the compact
// storage: every cell's bytes back to back, an end offset per cell, a null
// mark per cell.
class Dataset::ResultRows final : public RowSink {
public:
    explicit ResultRows(Dataset& dataset) : d_(dataset) { d_.keysAscend_ = true; }

    // Whether the engine found a statement to run.
    bool Begun() const { return begun_; }

    void BeginResult(const std::vector<ColumnInfo>& columns) override {
        begun_ = true;
        d_.fields_.reserve(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c)
            d_.fields_.emplace_back(d_, static_cast<int>(c), columns[c].name, columns[c].kind);
    }

    void AppendCell(const char* data, std::size_t size) override {
        if (column_++ == 0) skipping_ = !BeginRow(data, size);
        if (!skipping_) Store(data, size);
    }

    void EndRow() override {
        if (!skipping_) ++d_.rows_;
        skipping_ = false;
        column_ = 0;
    }

    void AppendRow(const CellView* cells, std::size_t count) override {
        if (!BeginRow(count ? cells[0].data : nullptr, count ? cells[0].size : 0)) return;
        for (std::size_t c = 0; c < count; ++c) Store(cells[c].data, cells[c].size);
        ++d_.rows_;
    }

private:
    // False for a row past the hold limits: it is stepped over.
    bool BeginRow(const char* key, std::size_t size) {
        if (d_.rows_ >= d_.holdRows_ || d_.arena_.size() >= d_.holdBytes_) {
            d_.cut_ = true;
            return false;
        }
        if (d_.rows_ == INT_MAX) throw DatabaseError("The result has too many rows to hold in memory");
        if (d_.keysAscend_) {
            // Only a result whose first column holds keys in a table scan's
            // order can be patched by key (see Patch).
            keys_.Add(key, size);
            d_.keysAscend_ = keys_.ascending;
        }
        return true;
    }

    void Store(const char* data, std::size_t size) {
        detail::StoreCell(d_.arena_, d_.ends_, d_.nulls_, data, size, d_.arenaLimit_);
    }

    Dataset& d_;
    std::size_t column_ = 0;
    bool skipping_ = false;
    bool begun_ = false;
    detail::KeyOrder keys_;
};

void Dataset::Open() {
    if (active_) return;
    try {
        Load();
    } catch (...) {
        // A failed Open holds nothing, not even storage kept from before.
        ClearResult(true);
        throw;
    }
    // Every row held is the result's own until a patch.
    loadedRows_ = rows_;
    active_ = true;
    current_ = rows_ > 0 ? 0 : -1;
    bof_ = true;
    eof_ = rows_ == 0;
    Notify(&DatasetObserver::DatasetOpened);
}

void Dataset::Load() {
    const std::string text = SQLText();
    if (IsBlankText(text)) throw DatabaseError("no query specified");
    if (!database_) throw DatabaseError(name_ + ": the database is gone");
    Connection& engine = database_->Engine();
    // Taken before the read: a commit of another connection made while the
    // rows are read shows as a change afterwards, never the other way round.
    const long long version = engine.DataVersion();

    ClearResult(false);
    ReserveStorage();
    ResultRows rows(*this);
    // Only the first statement runs; the rest of the text is not looked at.
    engine.Query(text, params_, rows);
    if (!rows.Begun()) throw DatabaseError("no query specified");
    loadedVersion_ = version;

    // A held result costs what it holds: the room reserved past its end is
    // given back in place.
    arena_.Fit();
    ends_.Fit();
    nulls_.Fit();
    arenaHint_ = arena_.size();
    cellHint_ = ends_.size();
}

void Dataset::Adopt(Dataset& from, long long version) {
    if (!from.active_) throw DatabaseError(from.name_ + ": Cannot perform this operation on a closed dataset");
    Close();
    ClearResult(true);
    arena_.Swap(from.arena_);
    ends_.Swap(from.ends_);
    nulls_.Swap(from.nulls_);
    fields_.reserve(from.fields_.size());
    for (const Field& f : from.fields_) fields_.emplace_back(*this, f.Index(), f.FieldName(), f.Kind());
    rows_ = from.rows_;
    loadedRows_ = from.loadedRows_;
    keysAscend_ = from.keysAscend_;
    arenaHint_ = from.arenaHint_;
    cellHint_ = from.cellHint_;
    loadedVersion_ = version;
    from.Close();
    from.ClearResult(true);
    active_ = true;
    current_ = rows_ > 0 ? 0 : -1;
    bof_ = true;
    eof_ = rows_ == 0;
    Notify(&DatasetObserver::DatasetOpened);
}

bool Dataset::Append(RowBlock& block) {
    if (!active_ || block.Columns() != FieldCount() || cut_) return false;
    const int count = block.Rows();
    if (count == 0) return true;
    if (count > holdRows_ - rows_ || count > INT_MAX - rows_) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(arena_.size()) + block.arena_.size();
    if (bytes > arenaLimit_ || bytes > holdBytes_) return false;

    // The rows must belong after the last one: their keys ascend from above its key.
    if (!block.KeysAscend()) return false;
    if (rows_ > 0) {
        const std::optional<long long> last = ReadKey(RawAt(rows_ - 1, 0));
        if (!last || *last >= block.FirstKey()) return false;
    }

    const bool adopt = loadedRows_ == 0 && arena_.size() == 0 && ends_.size() == 0;
    if (!adopt) {
        // Room first: running out of memory leaves the result as it was.
        arena_.Reserve(arena_.size() + block.arena_.size());
        ends_.Reserve(ends_.size() + block.ends_.size());
        nulls_.Reserve((ends_.size() + block.ends_.size()) / 64 + 1);
        if (!order_.empty()) order_.reserve(order_.size() + static_cast<std::size_t>(count));
    }
    for (DatasetObserver* o : std::vector<DatasetObserver*>(observers_)) o->RowsAboutToBeInserted(rows_, count);
    const int previousCurrent = current_;
    const int firstNew = loadedRows_;
    if (adopt) {
        // Nothing loaded: the block's storage becomes the result's.
        arena_.Swap(block.arena_);
        ends_.Swap(block.ends_);
        nulls_.Swap(block.nulls_);
    } else {
        for (std::size_t i = 0; i < block.ends_.size(); ++i) {
            const std::uint32_t start = i == 0 ? 0 : block.ends_[i - 1];
            const bool null = (block.nulls_[i >> 6] >> (i & 63)) & 1;
            detail::StoreCell(arena_, ends_, nulls_, null ? nullptr : block.arena_.data() + start,
                              block.ends_[i] - start, arenaLimit_);
        }
    }
    block.Clear();
    if (!order_.empty()) {
        // Patched rows are held past the arena's rows: they move up by the
        // rows the arena took, and the new rows take their places at the end.
        for (std::uint32_t& where : order_)
            if (where >= static_cast<std::uint32_t>(firstNew)) where += static_cast<std::uint32_t>(count);
        for (int i = 0; i < count; ++i) order_.push_back(static_cast<std::uint32_t>(firstNew + i));
    }
    loadedRows_ += count;
    rows_ += count;
    arenaHint_ = arena_.size();
    cellHint_ = ends_.size();
    if (current_ < 0) current_ = 0;
    eof_ = eof_ && current_ == rows_ - 1;
    bof_ = bof_ && current_ == 0;
    for (DatasetObserver* o : std::vector<DatasetObserver*>(observers_)) o->RowsInserted();
    if (current_ != previousCurrent) Notify(&DatasetObserver::CurrentRowChanged);
    return true;
}

void Dataset::Close() {
    if (!active_) return;
    // The storage stays for the next Open: a refresh closes and reopens at once.
    ClearResult(false);
    active_ = false;
    Notify(&DatasetObserver::DatasetClosed);
}

void Dataset::SetHoldLimits(int rows, std::uint64_t bytes) {
    holdRows_ = rows < 0 ? 0 : rows;
    holdBytes_ = bytes;
}

void Dataset::ExecSQL() {
    Close();
    Open();
}

// --- cursor ----------------------------------------------------------------

int Dataset::RecordCount() const { return active_ ? rows_ : 0; }

int Dataset::RecNo() const { return active_ && current_ >= 0 ? current_ + 1 : 0; }

void Dataset::RequireActive() const {
    if (!active_) throw DatabaseError(name_ + ": Cannot perform this operation on a closed dataset");
}

void Dataset::First() {
    RequireActive();
    const int previous = current_;
    current_ = rows_ > 0 ? 0 : -1;
    bof_ = true;
    eof_ = rows_ == 0;
    if (current_ != previous) Notify(&DatasetObserver::CurrentRowChanged);
}

void Dataset::Last() {
    RequireActive();
    const int previous = current_;
    current_ = rows_ - 1;
    eof_ = true;
    bof_ = rows_ == 0;
    if (current_ != previous) Notify(&DatasetObserver::CurrentRowChanged);
}

void Dataset::Next() { MoveBy(1); }

int Dataset::MoveBy(int distance) {
    RequireActive();
    if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
    if (rows_ == 0) {
        bof_ = eof_ = true;
        return 0;
    }
    bof_ = eof_ = false;
    int moved;
    if (distance > 0) {
        const int room = rows_ - 1 - current_;
        moved = distance > room ? room : distance;
        eof_ = distance > room;
    } else {
        const int room = current_;
        moved = -static_cast<long long>(distance) > room ? -room : distance;
        bof_ = -static_cast<long long>(distance) > room;
    }
    current_ += moved;
    if (moved != 0) Notify(&DatasetObserver::CurrentRowChanged);
    return moved;
}

// --- fields ----------------------------------------------------------------

Field& Dataset::Fields(int index) {
    if (index < 0 || index >= FieldCount())
        throw DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    return fields_[static_cast<std::size_t>(index)];
}

const Field& Dataset::Fields(int index) const {
    return const_cast<Dataset*>(this)->Fields(index);
}

Field* Dataset::FindField(std::string_view name) {
    for (Field& f : fields_) {
        if (schema::SameName(f.FieldName(), name)) return &f;
    }
    return nullptr;
}

Field& Dataset::FieldByName(std::string_view name) {
    if (Field* f = FindField(name)) return *f;
    throw DatabaseError(name_ + ": Field '" + std::string(name) + "' not found");
}

// --- cells -----------------------------------------------------------------

std::string_view Dataset::RawAt(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= FieldCount()) return {};
    const std::uint32_t at = Where(row);
    if (at >= static_cast<std::uint32_t>(loadedRows_)) {
        const PatchedRow& patched = patched_[at - static_cast<std::uint32_t>(loadedRows_)];
        const std::uint32_t start = column == 0 ? 0 : patched.ends[column - 1];
        return std::string_view(patched.bytes.data() + start, patched.ends[column] - start);
    }
    const std::size_t cell =
        static_cast<std::size_t>(at) * fields_.size() + static_cast<std::size_t>(column);
    const std::uint32_t start = cell == 0 ? 0 : ends_[cell - 1];
    return std::string_view(arena_.data() + start, ends_[cell] - start);
}

bool Dataset::IsNullAt(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= FieldCount()) return true;
    const std::uint32_t at = Where(row);
    if (at >= static_cast<std::uint32_t>(loadedRows_))
        return patched_[at - static_cast<std::uint32_t>(loadedRows_)].nulls[static_cast<std::size_t>(column)];
    const std::size_t cell =
        static_cast<std::size_t>(at) * fields_.size() + static_cast<std::size_t>(column);
    return (nulls_[cell >> 6] >> (cell & 63)) & 1;
}

// Conversion by kind happens here, when a cell is read.
std::string Dataset::TextAt(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= FieldCount()) return {};
    const std::string_view raw = RawAt(row, column);
    const FieldKind kind = fields_[column].Kind();
    switch (kind) {
        case FieldKind::Integer:
            return detail::FormatInteger(detail::ReadInteger(raw));
        case FieldKind::Float:
            return detail::FormatFloat(detail::ReadFloat(raw));
        case FieldKind::Date: {
            const DateTimeFormats& formats = database_->Formats();
            return formats.ShortDate(KeepPart(detail::ReadDateOrTime(raw, formats), kind));
        }
        case FieldKind::Time: {
            const DateTimeFormats& formats = database_->Formats();
            return formats.LongTime(KeepPart(detail::ReadDateOrTime(raw, formats), kind));
        }
        case FieldKind::DateTime:
            return detail::FormatDateTime(detail::ReadDateTimeByPosition(raw), database_->Formats());
        case FieldKind::Text:
            break;
    }
    return std::string(raw);
}

db::Value Dataset::ValueAt(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= FieldCount()) return {};
    const std::string_view raw = RawAt(row, column);
    const FieldKind kind = fields_[column].Kind();
    switch (kind) {
        case FieldKind::Integer:
            return db::Value::FromInteger(detail::ReadInteger(raw));
        case FieldKind::Float:
            return db::Value::FromFloat(detail::ReadFloat(raw));
        case FieldKind::Date:
        case FieldKind::Time:
            return db::Value::FromDateTime(
                KeepPart(detail::ReadDateOrTime(raw, database_->Formats()), kind));
        case FieldKind::DateTime:
            return db::Value::FromDateTime(detail::ReadDateTimeByPosition(raw));
        case FieldKind::Text:
            break;
    }
    return db::Value::FromText(std::string(raw));
}

// --- observers and drawing -------------------------------------------------

void Dataset::AddObserver(DatasetObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void Dataset::RemoveObserver(DatasetObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Dataset::Notify(void (DatasetObserver::*event)()) {
    const bool move = event == &DatasetObserver::CurrentRowChanged;
    // An open or a close tells every observer where things stand.
    if (!move) walkMissed_ = false;
    // An observer may remove itself, or another one, while being told.
    const std::vector<DatasetObserver*> observers = observers_;
    for (DatasetObserver* o : observers) {
        if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) continue;
        if (move && walks_ > 0 && !o->FollowsEveryMove()) {
            walkMissed_ = true;
            continue;
        }
        (o->*event)();
    }
}

Dataset::Walk::Walk(Dataset& dataset) : dataset_(dataset) { ++dataset_.walks_; }

Dataset::Walk::~Walk() {
    if (--dataset_.walks_ > 0 || !dataset_.walkMissed_) return;
    dataset_.walkMissed_ = false;
    const std::vector<DatasetObserver*> observers = dataset_.observers_;
    for (DatasetObserver* o : observers) {
        if (std::find(dataset_.observers_.begin(), dataset_.observers_.end(), o) != dataset_.observers_.end() &&
            !o->FollowsEveryMove())
            o->CurrentRowChanged();
    }
}

Dataset::DrawRowScope::DrawRowScope(Dataset& dataset, int row)
    : dataset_(dataset), previous_(dataset.drawRow_) {
    dataset_.drawRow_ = row < 0 ? kNoDrawRow : row;
}

Dataset::DrawRowScope::~DrawRowScope() { dataset_.drawRow_ = previous_; }

int Dataset::ReadRow() const {
    if (drawRow_ == -1) return current_;
    return drawRow_ >= 0 && drawRow_ < rows_ ? drawRow_ : -1;
}

std::size_t Dataset::MemoryBytes() const {
    std::size_t patched = order_.capacity() * sizeof(std::uint32_t) + patched_.capacity() * sizeof(PatchedRow);
    for (const PatchedRow& row : patched_)
        patched += row.bytes.capacity() + row.ends.capacity() * sizeof(std::uint32_t) + row.nulls.capacity() / 8;
    return arena_.MappedBytes() + ends_.MappedBytes() + nulls_.MappedBytes() + patched;
}

// --- patching ----------------------------------------------------------------

void Dataset::ClearPatches() {
    keysAscend_ = false;
    // Storage of patched rows goes back at once: a result patched many times
    // never holds more than its rows.
    std::vector<std::uint32_t>().swap(order_);
    std::vector<PatchedRow>().swap(patched_);
    std::vector<std::uint32_t>().swap(freePatched_);
    loadedRows_ = 0;
}

bool Dataset::KeysAscend(int keyColumn) const {
    long long last = 0;
    for (int r = 0; r < rows_; ++r) {
        const std::optional<long long> key = ReadKey(RawAt(r, keyColumn));
        if (!key || (r > 0 && *key <= last)) return false;
        last = *key;
    }
    return true;
}

bool Dataset::FindKey(long long key, int keyColumn, int& row, bool& found) const {
    int low = 0, high = rows_;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const std::optional<long long> at = ReadKey(RawAt(middle, keyColumn));
        if (!at) return false;
        if (*at < key)
            low = middle + 1;
        else
            high = middle;
    }
    row = low;
    found = false;
    if (low < rows_) {
        const std::optional<long long> at = ReadKey(RawAt(low, keyColumn));
        if (!at || *at < key) return false;
        found = *at == key;
    }
    if (low > 0) {
        const std::optional<long long> before = ReadKey(RawAt(low - 1, keyColumn));
        if (!before || *before >= key) return false;
    }
    return true;
}

std::uint32_t Dataset::StorePatchedRow(PatchedRow row) {
    std::size_t slot;
    if (!freePatched_.empty()) {
        slot = freePatched_.back();
        freePatched_.pop_back();
        patched_[slot] = std::move(row);
    } else {
        slot = patched_.size();
        if (slot >= UINT32_MAX - static_cast<std::uint32_t>(loadedRows_))
            throw DatabaseError("The result has too many rows to hold in memory");
        patched_.push_back(std::move(row));
    }
    return static_cast<std::uint32_t>(loadedRows_) + static_cast<std::uint32_t>(slot);
}

void Dataset::DropPatchedRow(std::uint32_t where) {
    if (where < static_cast<std::uint32_t>(loadedRows_)) return;  // the arena's bytes stay until the next load
    const std::uint32_t slot = where - static_cast<std::uint32_t>(loadedRows_);
    patched_[slot] = PatchedRow{};
    freePatched_.push_back(slot);
}

namespace {

bool SameColumns(const std::vector<Field>& fields, int count, const std::function<std::string(int)>& name) {
    if (count != static_cast<int>(fields.size())) return false;
    for (int c = 0; c < count; ++c)
        if (fields[static_cast<std::size_t>(c)].FieldName() != name(c)) return false;
    return true;
}

}  // namespace

// Reads rows by key for Patch: the statement run with the key bound, its one
// row kept when it has the result's columns.
class Dataset::KeyReader final : private RowSink {
public:
    KeyReader(const Dataset& dataset, Connection& engine, std::string_view reread)
        : d_(dataset), engine_(engine), reread_(reread) {}

    // False when the statement does not give the result's columns (or more
    // than one row); an empty `row` when no row has the key.
    bool Read(long long key, std::optional<PatchedRow>& row) {
        row_ = &row;
        begun_ = false;
        sameColumns_ = true;
        rows_ = 0;
        engine_.Query(reread_, {Param(std::in_place_type<long long>, key)}, *this);
        // A key names one row at most.
        return begun_ && sameColumns_ && rows_ <= 1;
    }

private:
    void BeginResult(const std::vector<ColumnInfo>& columns) override {
        // The engine prepares a statement again when the schema changed: its
        // columns must still be the result's.
        begun_ = true;
        sameColumns_ = SameColumns(d_.fields_, static_cast<int>(columns.size()),
                                   [&columns](int c) { return columns[static_cast<std::size_t>(c)].name; });
    }
    void AppendCell(const char* data, std::size_t size) override {
        if (!sameColumns_ || rows_ > 0) return;
        if (!*row_) {
            row_->emplace();
            (*row_)->ends.reserve(d_.fields_.size());
            (*row_)->nulls.reserve(d_.fields_.size());
        }
        AppendPatchedCell(**row_, data, size);
    }
    void EndRow() override { ++rows_; }

    const Dataset& d_;
    Connection& engine_;
    std::string_view reread_;
    std::optional<PatchedRow>* row_ = nullptr;
    bool begun_ = false;
    bool sameColumns_ = true;
    int rows_ = 0;
};

void Dataset::AppendPatchedCell(PatchedRow& row, const char* bytes, std::size_t size) {
    if (bytes) row.bytes.append(bytes, size);
    if (row.bytes.size() > UINT32_MAX)
        throw DatabaseError("The result is too large to hold in memory: its values pass 4 GiB");
    row.ends.push_back(static_cast<std::uint32_t>(row.bytes.size()));
    row.nulls.push_back(bytes == nullptr);
}

bool Dataset::Patch(const std::vector<long long>& keys, std::string_view reread, int keyColumn,
                    const std::vector<long long>& written) {
    if (!active_ || !database_ || keyColumn < 0 || keyColumn >= FieldCount()) return false;
    if (keyColumn == 0 ? !keysAscend_ : !KeysAscend(keyColumn)) return false;
    std::vector<long long> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.empty()) return true;

    KeyReader reader(*this, database_->Engine(), reread);
    const int columns = FieldCount();

    // Every row is read, and its place found, before anything changes: a
    // result that cannot take them stays as it was.
    std::vector<std::optional<PatchedRow>> reads;
    reads.reserve(sorted.size());
    for (const long long key : sorted) {
        std::optional<PatchedRow> row;
        if (!reader.Read(key, row)) return false;
        if (row) {
            if (static_cast<int>(row->ends.size()) != columns) return false;
            const std::size_t start = keyColumn == 0 ? 0 : row->ends[static_cast<std::size_t>(keyColumn) - 1];
            const std::string_view stored(row->bytes.data() + start, row->ends[static_cast<std::size_t>(keyColumn)] - start);
            if (ReadKey(stored) != key) return false;
        }
        if (!row && std::binary_search(written.begin(), written.end(), key)) return false;
        int place = 0;
        bool found = false;
        if (!FindKey(key, keyColumn, place, found)) return false;
        reads.push_back(std::move(row));
    }

    const int previousCurrent = current_;
    const auto materialize = [this] {
        if (!order_.empty() || rows_ == 0) return;
        order_.resize(static_cast<std::size_t>(rows_));
        std::iota(order_.begin(), order_.end(), 0u);
    };
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        int place = 0;
        bool found = false;
        if (!FindKey(sorted[i], keyColumn, place, found)) return false;
        std::optional<PatchedRow>& row = reads[i];
        if (row && found) {
            const std::uint32_t where = Where(place);
            if (where >= static_cast<std::uint32_t>(loadedRows_)) {
                patched_[where - static_cast<std::uint32_t>(loadedRows_)] = std::move(*row);
            } else {
                materialize();
                order_[static_cast<std::size_t>(place)] = StorePatchedRow(std::move(*row));
            }
            for (DatasetObserver* o : std::vector<DatasetObserver*>(observers_)) o->RowsChanged(place, place);
        } else if (row) {
            if (rows_ == INT_MAX) throw DatabaseError("The result has too many rows to hold in memory");
            const std::uint32_t where = StorePatchedRow(std::move(*row));
            for (DatasetObserver* o : std::vector<DatasetObserver*>(observers_)) o->RowsAboutToBeInserted(place, 1);
            materialize();
            order_.insert(order_.begin() + place, where);
            ++rows_;
            if (current_ >= place) ++current_;
            if (current_ < 0) current_ = 0;
            for (DatasetObserver* o : std::vector<DatasetObserver*>(observers_)) o->RowsInserted();
        } else if (found) {
            for (DatasetObserver* o : std::vector<DatasetObserver*>(observers_)) o->RowsAboutToBeRemoved(place, 1);
            materialize();
            DropPatchedRow(order_[static_cast<std::size_t>(place)]);
            order_.erase(order_.begin() + place);
            --rows_;
            if (current_ > place || current_ == rows_) --current_;
            for (DatasetObserver* o : std::vector<DatasetObserver*>(observers_)) o->RowsRemoved();
        }
    }
    if (rows_ == 0) {
        current_ = -1;
        bof_ = eof_ = true;
    } else {
        eof_ = eof_ && current_ == rows_ - 1;
        bof_ = bof_ && current_ == 0;
    }
    if (current_ != previousCurrent) Notify(&DatasetObserver::CurrentRowChanged);
    return true;
}

}  // namespace db
