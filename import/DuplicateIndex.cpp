#include "import/DuplicateIndex.h"

#include <functional>
#include <limits>
#include <new>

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

// --- the hash table ------------------------------------------------------------

std::uint32_t DuplicateIndex::KeySet::hashOf(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t DuplicateIndex::KeySet::slotOf(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot].entry != 0) {
        if (slots_[slot].hash == hash) {
            const Entry& e = entries_[slots_[slot].entry - 1];
            if (e.length == key.size() && std::string_view(arena_.data() + e.offset, e.length) == key) return slot;
        }
        slot = (slot + 1) & mask;
    }
    return slot;
}

void DuplicateIndex::KeySet::grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2, Slot{0, 0});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& moved : old) {
        if (moved.entry == 0) continue;
        std::size_t slot = moved.hash & mask;
        while (slots_[slot].entry != 0) slot = (slot + 1) & mask;
        slots_[slot] = moved;
    }
}

std::int64_t DuplicateIndex::KeySet::find(std::string_view key, std::uint32_t hash) const {
    if (slots_.empty()) return -1;
    const std::uint32_t at = slots_[slotOf(key, hash)].entry;
    if (at == 0) return -1;
    return rows_.empty() ? 0 : rows_[at - 1];
}

void DuplicateIndex::KeySet::prefetch(std::uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

void DuplicateIndex::KeySet::insert(std::string_view key, std::uint32_t hash, std::int64_t row) {
    // At most three quarters full, so a probe ends soon.
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t slot = slotOf(key, hash);
    if (slots_[slot].entry != 0) return;
    if (arena_.size() + key.size() > std::numeric_limits<std::uint32_t>::max() ||
        entries_.size() + 1 >= std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    if (row != 0 && rows_.empty()) rows_.assign(entries_.size(), 0);
    entries_.push_back({static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(key.size())});
    if (!rows_.empty()) rows_.push_back(row);
    arena_.append(key);
    slots_[slot] = {hash, static_cast<std::uint32_t>(entries_.size())};
}

void DuplicateIndex::KeySet::clear() {
    arena_.clear();
    entries_.clear();
    rows_.clear();
    slots_.clear();
}

// --- the index -----------------------------------------------------------------

DuplicateIndex::DuplicateIndex() = default;

std::string_view DuplicateIndex::keyOf(const db::CustomerRecord& record, int column) {
    const auto& stored = record.Stored(column);
    return stored ? std::string_view(*stored) : std::string_view();
}

bool DuplicateIndex::nameAndTel(const db::CustomerRecord& record, std::string& key) {
    const std::string_view name = keyOf(record, s::kNameColumn);
    const std::string_view tel = keyOf(record, s::kTelColumn);
    if (name.empty() || tel.empty()) return false;
    // A NUL never stands in a name the editor wrote; it keeps "ab"+"1" apart
    // from "a"+"b1".
    key.assign(name);
    key += '\0';
    key.append(tel);
    return true;
}

void DuplicateIndex::loadExisting(db::Database& database) {
    // Only the four key columns, straight from the engine's rows: nothing of
    // the records is held but their keys.
    const std::string sql = "select " + s::QuoteIdentifier(s::kName) + ", " + s::QuoteIdentifier(s::kTel) + ", " +
                            s::QuoteIdentifier(s::kMobile) + ", " + s::QuoteIdentifier(s::kCard) + " from " +
                            std::string(s::kInfo);
    std::size_t rows = 0;
    database.ForEachRow(sql, {}, [&](const std::vector<std::string_view>& keys) {
        ++rows;
        const std::string_view name = keys[0], tel = keys[1], mobile = keys[2], card = keys[3];
        const bool pair = !name.empty() && !tel.empty();
        if (pair) {
            scratch_.assign(name);
            scratch_ += '\0';
            scratch_.append(tel);
        }
        // Each table's slot is far from the others' in memory: ask for all
        // three before the first is needed.
        KeySet& cards = sets_[0][0];
        KeySet& mobiles = sets_[0][1];
        KeySet& pairs = sets_[0][2];
        const std::uint32_t cardHash = card.empty() ? 0 : KeySet::hashOf(card);
        const std::uint32_t mobileHash = mobile.empty() ? 0 : KeySet::hashOf(mobile);
        const std::uint32_t pairHash = pair ? KeySet::hashOf(scratch_) : 0;
        if (!card.empty()) cards.prefetch(cardHash);
        if (!mobile.empty()) mobiles.prefetch(mobileHash);
        if (pair) pairs.prefetch(pairHash);
        if (!card.empty()) cards.insert(card, cardHash, 0);
        if (!mobile.empty()) mobiles.insert(mobile, mobileHash, 0);
        if (pair) pairs.insert(scratch_, pairHash, 0);
    });
    existing_ += rows;
}

void DuplicateIndex::clearFileRows() {
    for (KeySet& set : sets_[1]) set.clear();
}

DuplicateIndex::Keys DuplicateIndex::keysOf(const db::CustomerRecord& record) const {
    Keys keys;
    keys.key[0] = keyOf(record, s::kCardColumn);
    keys.key[1] = keyOf(record, s::kMobileColumn);
    if (nameAndTel(record, scratch_)) keys.key[2] = scratch_;
    for (int kind = 0; kind < 3; ++kind) {
        if (keys.key[kind].empty()) continue;
        keys.hash[kind] = KeySet::hashOf(keys.key[kind]);
        for (const auto& layer : sets_) layer[kind].prefetch(keys.hash[kind]);
    }
    return keys;
}

Duplicate DuplicateIndex::find(const Keys& keys) const {
    constexpr DuplicateKind kKinds[3] = {DuplicateKind::Card, DuplicateKind::Mobile, DuplicateKind::NameAndTel};
    for (const auto& layer : sets_) {
        for (int kind = 0; kind < 3; ++kind) {
            if (keys.key[kind].empty()) continue;
            if (const auto row = layer[kind].find(keys.key[kind], keys.hash[kind]); row >= 0) return {kKinds[kind], row};
        }
    }
    return {};
}

void DuplicateIndex::add(const Keys& keys, std::int64_t row) {
    for (int kind = 0; kind < 3; ++kind) {
        if (!keys.key[kind].empty()) sets_[1][kind].insert(keys.key[kind], keys.hash[kind], row);
    }
}

Duplicate DuplicateIndex::find(const db::CustomerRecord& record) const { return find(keysOf(record)); }

void DuplicateIndex::add(const db::CustomerRecord& record, std::int64_t row) { add(keysOf(record), row); }

Duplicate DuplicateIndex::findThenAdd(const db::CustomerRecord& record, std::int64_t row, bool addRepeated) {
    const Keys keys = keysOf(record);
    const Duplicate found = find(keys);
    if (!found || addRepeated) add(keys, row);
    return found;
}

}  // namespace importing
