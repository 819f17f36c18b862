#include "db/Dataset.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

#include "db/Connection.h"
#include "db/Convert.h"
#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Engine.h"

namespace db {

namespace {

// DrawRowScope's mark for "a row that does not exist": Fields then read no row.
constexpr int kNoDrawRow = -2;

bool IsBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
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
    if (arenaHint == 0 && cellHint == 0) {
        // A first result is sized by the file: a query over a whole table
        // holds about as many text bytes as the file has.
        arenaHint = database_->FileSize();
        cellHint = arenaHint / 12;
    }
    const std::size_t cells = cellHint + cellHint / 16;
    arena_.Reserve(arenaHint + arenaHint / 16);
    ends_.Reserve(cells);
    nulls_.Reserve(cells / 64 + 1);
}

void Dataset::BuildFields(sqlite3_stmt* statement) {
    const int columns = sqlite3_column_count(statement);
    fields_.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(statement, c);
        const char* declared = sqlite3_column_decltype(statement, c);
        fields_.emplace_back(*this, c, name ? name : "", KindFromDeclaredType(declared ? declared : ""));
    }
}

void Dataset::AppendRows(sqlite3_stmt* statement) {
    sqlite3* connection = database_->Handle();
    // When another connection changed the schema since this connection last
    // read it, the first step prepares the statement again: only then are its
    // columns certain.
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(connection));
    BuildFields(statement);
    const int columns = FieldCount();
    std::size_t cell = 0;
    for (;; rc = sqlite3_step(statement)) {
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw DatabaseError(sqlite3_errmsg(connection));
        if (rows_ >= holdRows_ || arena_.size() >= holdBytes_) {
            cut_ = true;
            continue;
        }
        if (rows_ == INT_MAX)
            throw DatabaseError("The result has too many rows to hold in memory");
        for (int c = 0; c < columns; ++c, ++cell) {
            if ((cell & 63) == 0) nulls_.push_back(0);
            // A cell costs two engine calls only: the text pointer is null exactly for a null value
            // (or when the engine ran out of memory converting it).
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
            if (bytes == nullptr) {
                if (sqlite3_errcode(connection) == SQLITE_NOMEM)
                    throw DatabaseError(sqlite3_errmsg(connection));
                nulls_.back() |= std::uint64_t{1} << (cell & 63);
            } else if (size != 0) {
                if (arena_.size() + size > arenaLimit_)
                    throw DatabaseError(
                        "The result is too large to hold in memory: its values pass 4 GiB");
                arena_.append(bytes, size);
            }
            ends_.push_back(static_cast<std::uint32_t>(arena_.size()));
        }
        ++rows_;
    }
}

void Dataset::Open() {
    if (active_) return;
    try {
        Load();
    } catch (...) {
        // A failed Open holds nothing, not even storage kept from before.
        ClearResult(true);
        throw;
    }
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
    database_->EnsureOpen();
    if (database_->server_) {
        LoadFromServer(text);
        return;
    }
    sqlite3* connection = database_->Handle();

    // Only the first statement runs; the rest of the text is not looked at.
    const char* pos = text.data();
    detail::PreparedStatement statement;
    if (!detail::PrepareNext(connection, pos, text.data() + text.size(), statement.handle))
        throw DatabaseError("no query specified");
    detail::BindParams(connection, statement.handle, params_);

    ClearResult(false);
    ReserveStorage();
    AppendRows(statement.handle);
    const int rc = sqlite3_finalize(statement.handle);
    statement.handle = nullptr;
    if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(connection));

    // A held result costs what it holds: the room reserved past its end is
    // given back in place.
    arena_.Fit();
    ends_.Fit();
    nulls_.Fit();
    arenaHint_ = arena_.size();
    cellHint_ = ends_.size();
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
        if (EqualsIgnoringAsciiCase(f.FieldName(), name)) return &f;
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
    const std::size_t cell =
        static_cast<std::size_t>(row) * fields_.size() + static_cast<std::size_t>(column);
    const std::uint32_t start = cell == 0 ? 0 : ends_[cell - 1];
    return std::string_view(arena_.data() + start, ends_[cell] - start);
}

bool Dataset::IsNullAt(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= FieldCount()) return true;
    const std::size_t cell =
        static_cast<std::size_t>(row) * fields_.size() + static_cast<std::size_t>(column);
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

// --- a result from the server ------------------------------------------------

// Stores the rows as the server sends them, one at a time, into the same
// compact storage as a result of the file.
class Dataset::ServerRows final : public RowSink {
public:
    explicit ServerRows(Dataset& dataset) : d_(dataset) {}

    void BeginResult(const std::vector<ColumnInfo>& columns) override {
        d_.fields_.reserve(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c)
            d_.fields_.emplace_back(d_, static_cast<int>(c), columns[c].name, columns[c].kind);
    }

    void AppendCell(const char* data, std::size_t size) override {
        if (skipping_) return;
        if (column_ == 0) {
            // Rows past the hold limits are stepped over, as on the file.
            if (d_.rows_ >= d_.holdRows_ || d_.arena_.size() >= d_.holdBytes_) {
                skipping_ = true;
                return;
            }
            if (d_.rows_ == INT_MAX) throw DatabaseError("The result has too many rows to hold in memory");
        }
        if ((cell_ & 63) == 0) d_.nulls_.push_back(0);
        if (data == nullptr) {
            d_.nulls_.back() |= std::uint64_t{1} << (cell_ & 63);
        } else if (size != 0) {
            if (d_.arena_.size() + size > d_.arenaLimit_)
                throw DatabaseError("The result is too large to hold in memory: its values pass 4 GiB");
            d_.arena_.append(data, size);
        }
        d_.ends_.push_back(static_cast<std::uint32_t>(d_.arena_.size()));
        ++cell_;
        ++column_;
    }

    void EndRow() override {
        if (!skipping_) ++d_.rows_;
        skipping_ = false;
        column_ = 0;
    }

private:
    Dataset& d_;
    std::size_t cell_ = 0;
    std::size_t column_ = 0;
    bool skipping_ = false;
};

void Dataset::LoadFromServer(const std::string& text) {
    ClearResult(false);
    ReserveStorage();
    ServerRows rows(*this);
    database_->server_->Query(text, params_, rows);
    arena_.Fit();
    ends_.Fit();
    nulls_.Fit();
    arenaHint_ = arena_.size();
    cellHint_ = ends_.size();
}

std::size_t Dataset::MemoryBytes() const {
    return arena_.MappedBytes() + ends_.MappedBytes() + nulls_.MappedBytes();
}

}  // namespace db
