#include "import/DuplicateIndex.h"

#include <functional>

#include "db/Database.h"
#include "db/Dataset.h"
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

std::size_t DuplicateIndex::KeySet::slotOf(std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != 0) {
        const Entry& e = entries_[slots_[slot] - 1];
        if (e.length == key.size() && std::string_view(arena_.data() + e.offset, e.length) == key) return slot;
        slot = (slot + 1) & mask;
    }
    return slot;
}

void DuplicateIndex::KeySet::grow() {
    std::vector<std::uint32_t> old(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        std::size_t slot = std::hash<std::string_view>{}(std::string_view(arena_.data() + e.offset, e.length)) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

std::int64_t DuplicateIndex::KeySet::find(std::string_view key) const {
    if (slots_.empty()) return -1;
    const std::uint32_t at = slots_[slotOf(key, std::hash<std::string_view>{}(key))];
    return at == 0 ? -1 : entries_[at - 1].row;
}

void DuplicateIndex::KeySet::insert(std::string_view key, std::int64_t row) {
    // At most half full, so a probe ends soon.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t slot = slotOf(key, std::hash<std::string_view>{}(key));
    if (slots_[slot] != 0) return;
    entries_.push_back({arena_.size(), static_cast<std::uint32_t>(key.size()), row});
    arena_.append(key);
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
}

void DuplicateIndex::KeySet::clear() {
    arena_.clear();
    entries_.clear();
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
    db::Dataset keys(database, "import keys");
    keys.SetSQL("select " + s::QuoteIdentifier(s::kName) + ", " + s::QuoteIdentifier(s::kTel) + ", " +
                s::QuoteIdentifier(s::kMobile) + ", " + s::QuoteIdentifier(s::kCard) + " from " +
                std::string(s::kInfo));
    keys.Open();
    const int rows = keys.RecordCount();
    for (int row = 0; row < rows; ++row) {
        const std::string_view name = keys.RawAt(row, 0);
        const std::string_view tel = keys.RawAt(row, 1);
        const std::string_view mobile = keys.RawAt(row, 2);
        const std::string_view card = keys.RawAt(row, 3);
        if (!card.empty()) sets_[0][0].insert(card, 0);
        if (!mobile.empty()) sets_[0][1].insert(mobile, 0);
        if (!name.empty() && !tel.empty()) {
            scratch_.assign(name);
            scratch_ += '\0';
            scratch_.append(tel);
            sets_[0][2].insert(scratch_, 0);
        }
    }
    existing_ += static_cast<std::size_t>(rows);
    keys.Close();
}

void DuplicateIndex::clearFileRows() {
    for (KeySet& set : sets_[1]) set.clear();
}

Duplicate DuplicateIndex::find(const db::CustomerRecord& record) const {
    const std::string_view card = keyOf(record, s::kCardColumn);
    const std::string_view mobile = keyOf(record, s::kMobileColumn);
    const bool pair = nameAndTel(record, scratch_);
    for (const auto& layer : sets_) {
        if (!card.empty()) {
            if (const auto row = layer[0].find(card); row >= 0) return {DuplicateKind::Card, row};
        }
        if (!mobile.empty()) {
            if (const auto row = layer[1].find(mobile); row >= 0) return {DuplicateKind::Mobile, row};
        }
        if (pair) {
            if (const auto row = layer[2].find(scratch_); row >= 0) return {DuplicateKind::NameAndTel, row};
        }
    }
    return {};
}

void DuplicateIndex::add(const db::CustomerRecord& record, std::int64_t row) {
    const std::string_view card = keyOf(record, s::kCardColumn);
    const std::string_view mobile = keyOf(record, s::kMobileColumn);
    if (!card.empty()) sets_[1][0].insert(card, row);
    if (!mobile.empty()) sets_[1][1].insert(mobile, row);
    if (nameAndTel(record, scratch_)) sets_[1][2].insert(scratch_, row);
}

}  // namespace importing
