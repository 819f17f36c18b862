#include "import/DuplicateIndex.h"

#include "db/Database.h"
#include "db/Schema.h"
#include "import/ImportTexts.h"

namespace importing {

namespace s = db::schema;

QString Duplicate::text() const {
    QString what;
    switch (kind) {
        case DuplicateKind::Card: what = texts::kMatchCard; break;
        case DuplicateKind::Mobile: what = texts::kMatchMobile; break;
        case DuplicateKind::NameAndTel: what = texts::kMatchNameTel; break;
        case DuplicateKind::None: return {};
    }
    return what + (row == 0 ? texts::kMatchExisting : texts::kMatchEarlierRow.arg(row));
}

// --- the index -----------------------------------------------------------------

DuplicateIndex::DuplicateIndex() = default;

namespace {

// A field of a record object or of a run, empty for a null.
template <class Record>
std::string_view keyOf(const Record& record, int column) {
    const auto& stored = record.Stored(column);
    return stored ? std::string_view(*stored) : std::string_view();
}

}  // namespace

bool DuplicateIndex::nameAndTel(std::string_view name, std::string_view tel, std::string& key) {
    if (name.empty() || tel.empty()) return false;
    // A NUL never stands in a name the editor wrote; it keeps "ab"+"1" apart
    // from "a"+"b1".
    key.assign(name);
    key += '\0';
    key.append(tel);
    return true;
}

DuplicateIndex::Written DuplicateIndex::writtenTo(db::Database& database) {
    return {&database, database.DataVersion(), database.SchemaVersion(), database.TotalChanges()};
}

bool DuplicateIndex::holdsCurrentKeys(db::Database& database) const {
    return loads_ == 1 && loadedAt_.known() && writtenTo(database) == loadedAt_;
}

void DuplicateIndex::loadExisting(db::Database& database) {
    // Taken before the read: a commit made while the keys are read shows as
    // a change afterwards, never the other way round.
    loadedAt_ = writtenTo(database);
    ++loads_;
    // Only the four key columns, straight from the engine's rows: nothing of
    // the records is held but their keys.
    const std::string sql = "select " + s::QuoteIdentifier(s::kName) + ", " + s::QuoteIdentifier(s::kTel) + ", " +
                            s::QuoteIdentifier(s::kMobile) + ", " + s::QuoteIdentifier(s::kCard) + " from " +
                            std::string(s::kInfo);
    std::size_t rows = 0;
    KeyTable& cards = sets_[0][0];
    KeyTable& mobiles = sets_[0][1];
    KeyTable& pairs = sets_[0][2];
    // The keys are only stored while the rows come; their slots are sized
    // and filled once all are read.
    database.ForEachRow(sql, {}, [&](const std::vector<std::string_view>& keys) {
        ++rows;
        const std::string_view name = keys[0], tel = keys[1], mobile = keys[2], card = keys[3];
        if (!card.empty()) cards.store(card, 0);
        if (!mobile.empty()) mobiles.store(mobile, 0);
        if (nameAndTel(name, tel, scratch_)) pairs.store(scratch_, 0);
    });
    for (KeyTable& set : sets_[0]) set.placeStored();
    existing_ += rows;
}

void DuplicateIndex::clearFileRows() {
    for (KeyTable& set : sets_[1]) set.clear();
}

void DuplicateIndex::expectFileRows(std::size_t rows) {
    for (KeyTable& set : sets_[1]) set.reserve(rows);
}

template <class Record>
void DuplicateIndex::makeKeys(const Record& record, Keys& made) const {
    std::string_view keys[3] = {keyOf(record, s::kCardColumn), keyOf(record, s::kMobileColumn), {}};
    if (nameAndTel(keyOf(record, s::kNameColumn), keyOf(record, s::kTelColumn), scratch_)) keys[2] = scratch_;
    for (int kind = 0; kind < 3; ++kind) {
        made.has[kind] = !keys[kind].empty();
        if (made.has[kind]) made.key[kind].assign(keys[kind]);
    }
}

void DuplicateIndex::prefetch(const Keys& keys) const {
    for (int kind = 0; kind < 3; ++kind) {
        if (!keys.has[kind]) continue;
        for (const auto& layer : sets_) layer[kind].prefetch(keys.key[kind]);
    }
}

const DuplicateIndex::Keys& DuplicateIndex::keysOf(const db::CustomerRecord& record) const {
    makeKeys(record, keys_);
    prefetch(keys_);
    return keys_;
}

Duplicate DuplicateIndex::find(const Keys& keys) const {
    constexpr DuplicateKind kKinds[3] = {DuplicateKind::Card, DuplicateKind::Mobile, DuplicateKind::NameAndTel};
    for (const auto& layer : sets_) {
        for (int kind = 0; kind < 3; ++kind) {
            if (!keys.has[kind]) continue;
            if (const auto row = layer[kind].find(keys.key[kind]); row >= 0) return {kKinds[kind], row};
        }
    }
    return {};
}

void DuplicateIndex::add(const Keys& keys, std::int64_t row) {
    for (int kind = 0; kind < 3; ++kind) {
        if (keys.has[kind]) sets_[1][kind].insert(keys.key[kind], row);
    }
}

Duplicate DuplicateIndex::find(const db::CustomerRecord& record) const { return find(keysOf(record)); }

void DuplicateIndex::add(const db::CustomerRecord& record, std::int64_t row) { add(keysOf(record), row); }

Duplicate DuplicateIndex::findThenAdd(const Keys& keys, std::int64_t row, bool addRepeated) {
    const Duplicate found = find(keys);
    if (!found || addRepeated) add(keys, row);
    return found;
}

Duplicate DuplicateIndex::findThenAdd(const db::CustomerRecord& record, std::int64_t row, bool addRepeated) {
    return findThenAdd(keysOf(record), row, addRepeated);
}

void DuplicateIndex::findThenAdd(const RecordRun& run, const std::vector<qint64>& rows, bool addRepeated,
                                 std::vector<Duplicate>& found) {
    // A record's probes take about as long as memory takes to answer: asked
    // this many records ahead, its slots are there when it comes.
    constexpr std::size_t kAhead = 8;
    const std::size_t count = run.size();
    if (runKeys_.size() < count) runKeys_.resize(count);
    for (std::size_t i = 0; i < count; ++i) makeKeys(run[i], runKeys_[i]);
    for (std::size_t i = 0; i < count && i < kAhead; ++i) prefetch(runKeys_[i]);
    found.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) prefetch(runKeys_[i + kAhead]);
        found[i] = findThenAdd(runKeys_[i], rows[i], addRepeated);
    }
}

}  // namespace importing
