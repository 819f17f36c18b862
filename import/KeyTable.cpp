#include "import/KeyTable.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace importing {

namespace {

// The places are 32 bits, so a table's bytes stay below 4 GiB. They are cut
// in spans of this size; each block starts at a span's start, and a block
// bigger than a span (a key longer than a span) takes several.
constexpr unsigned kSpanBits = 18;
constexpr std::size_t kSpan = std::size_t{1} << kSpanBits;
// The last span stays unused: a block's end is a place too.
constexpr std::size_t kSpans = (std::size_t{1} << (32 - kSpanBits)) - 1;
// The first block is small, for the few rows of a preview; each next one is
// twice the last, up to a span.
constexpr std::size_t kFirstBlock = 4096;
// At most four fifths of the slots hold a key. Measured with a million
// random keys in a table that full: a key lies two slots past its first
// slot on average, and the lookup of a missing key passes twelve slots
// (at three quarters full one and a half, and seven and a half): with eight
// slots to a cache line, one or two lines, and only hashes compared.
constexpr std::size_t kLoadNumerator = 4, kLoadDenominator = 5;
constexpr std::size_t kFewestSlots = 64;
// A length or a row number takes at most this many bytes, seven bits a byte.
constexpr std::size_t kNumberBytes = 10;

char* putNumber(char* out, std::uint64_t n) {
    while (n >= 0x80) {
        *out++ = static_cast<char>(n | 0x80);
        n >>= 7;
    }
    *out++ = static_cast<char>(n);
    return out;
}

const char* getNumber(const char* in, std::uint64_t& n) {
    n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*in++);
        n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return in;
    }
}

}  // namespace

KeyTable::KeyTable(bool withRows) : withRows_(withRows) {}

std::uint32_t KeyTable::hashOf(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

const char* KeyTable::bytesAt(std::uint32_t place) const {
    return spans_[place >> kSpanBits] + (place & (kSpan - 1));
}

bool KeyTable::holds(std::uint32_t place, std::string_view key) const {
    std::uint64_t length = 0;
    const char* bytes = getNumber(bytesAt(place), length);
    return length == key.size() && (key.empty() || std::memcmp(bytes, key.data(), key.size()) == 0);
}

std::size_t KeyTable::slotOf(std::string_view key, std::uint32_t hash) const {
    const std::size_t count = slots_.size();
    std::size_t slot = home(hash);
    while (slots_[slot].place != 0) {
        if (slots_[slot].hash == hash && holds(slots_[slot].place, key)) return slot;
        if (++slot == count) slot = 0;
    }
    return slot;
}

std::int64_t KeyTable::find(std::string_view key, std::uint32_t hash) const {
    if (slots_.empty()) return -1;
    const std::uint32_t place = slots_[slotOf(key, hash)].place;
    if (place == 0) return -1;
    if (!withRows_) return 0;
    std::uint64_t length = 0, row = 0;
    getNumber(getNumber(bytesAt(place), length) + length, row);
    return static_cast<std::int64_t>(row);
}

void KeyTable::prefetch(std::uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(hash)]);
}

void KeyTable::addBlock(std::size_t need) {
    // Place 0 marks a free slot: the first block leaves its first byte out.
    const std::size_t skip = blocks_.empty() ? 1 : 0;
    std::size_t size = blocks_.empty()
                           ? kFirstBlock
                           : std::min(kSpan, 2 * static_cast<std::size_t>(limit_ - blocks_.back().bytes.get()));
    size = std::max(size, need + skip);
    const std::size_t spans = (size + kSpan - 1) / kSpan;
    if (spans_.size() + spans > kSpans) throw std::bad_alloc();
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 1);
    if (spans_.size() + spans > spans_.capacity()) spans_.reserve(2 * spans_.size() + spans);
    std::unique_ptr<char[]> bytes(new char[size]);
    const auto begin = static_cast<std::uint32_t>((spans_.size() << kSpanBits) + skip);
    for (std::size_t s = 0; s < spans; ++s) spans_.push_back(bytes.get() + s * kSpan);
    next_ = bytes.get() + skip;
    limit_ = bytes.get() + size;
    blocks_.push_back({std::move(bytes), begin, begin});
}

std::uint32_t KeyTable::write(std::string_view key, std::int64_t row) {
    const std::size_t need = key.size() + 2 * kNumberBytes;
    if (static_cast<std::size_t>(limit_ - next_) < need) addBlock(need);
    Block& block = blocks_.back();
    const std::uint32_t place = block.end;
    char* out = putNumber(next_, key.size());
    if (!key.empty()) std::memcpy(out, key.data(), key.size());
    out += key.size();
    if (withRows_) out = putNumber(out, static_cast<std::uint64_t>(row));
    block.end += static_cast<std::uint32_t>(out - next_);
    next_ = out;
    return place;
}

void KeyTable::rehash(std::size_t count) {
    // The home of a hash is the hash scaled to the number of slots: beyond
    // 2^32 slots it would not reach them all.
    if (count > (std::size_t{1} << 32)) throw std::bad_alloc();
    std::vector<Slot> old(count, Slot{0, 0});
    old.swap(slots_);
    for (const Slot& moved : old) {
        if (moved.place == 0) continue;
        std::size_t slot = home(moved.hash);
        while (slots_[slot].place != 0) {
            if (++slot == count) slot = 0;
        }
        slots_[slot] = moved;
    }
}

void KeyTable::reserve(std::size_t keys) {
    if (keys * kLoadDenominator <= slots_.size() * kLoadNumerator) return;
    rehash(std::max({kFewestSlots, 2 * slots_.size(), keys * kLoadDenominator / kLoadNumerator + 1}));
}

void KeyTable::insert(std::string_view key, std::uint32_t hash, std::int64_t row) {
    reserve(size_ + 1);
    const std::size_t slot = slotOf(key, hash);
    if (slots_[slot].place != 0) return;
    slots_[slot] = {hash, write(key, row)};
    ++size_;
}

void KeyTable::store(std::string_view key, std::int64_t row) {
    if (stored_ == 0) {
        // The keys to place begin where the arena ends now.
        storedBlock_ = blocks_.empty() ? 0 : blocks_.size() - 1;
        storedPlace_ = blocks_.empty() ? 0 : blocks_.back().end;
    }
    write(key, row);
    ++stored_;
}

void KeyTable::placeStored() {
    if (stored_ == 0) return;
    reserve(size_ + stored_);
    // The keys are hashed a few ahead of their placing, and their slots
    // asked for meanwhile: the slots are spread over far more memory than
    // the processor's caches hold.
    constexpr std::size_t kAhead = 16;
    struct Ahead {
        std::string_view key;
        std::uint32_t place;
        std::uint32_t hash;
    } ahead[kAhead];
    std::size_t waiting = 0, first = 0;
    const auto place = [&](const Ahead& a) {
        Slot& slot = slots_[slotOf(a.key, a.hash)];
        if (slot.place != 0) return;  // stored before: the first stays
        slot = {a.hash, a.place};
        ++size_;
    };
    std::uint32_t at = storedPlace_;
    for (std::size_t b = storedBlock_; b < blocks_.size(); ++b) {
        at = std::max(at, blocks_[b].begin);
        while (at < blocks_[b].end) {
            const char* entry = bytesAt(at);
            std::uint64_t length = 0;
            const char* bytes = getNumber(entry, length);
            const char* after = bytes + length;
            if (withRows_) {
                std::uint64_t row = 0;
                after = getNumber(after, row);
            }
            Ahead next{std::string_view(bytes, length), at, hashOf(std::string_view(bytes, length))};
            prefetch(next.hash);
            at += static_cast<std::uint32_t>(after - entry);
            if (waiting == kAhead) {
                place(ahead[first]);
                ahead[first] = next;
                first = (first + 1) % kAhead;
            } else {
                ahead[(first + waiting++) % kAhead] = next;
            }
        }
    }
    for (; waiting > 0; --waiting, first = (first + 1) % kAhead) place(ahead[first]);
    stored_ = 0;
}

void KeyTable::clear() {
    std::vector<Block>().swap(blocks_);
    std::vector<char*>().swap(spans_);
    std::vector<Slot>().swap(slots_);
    next_ = limit_ = nullptr;
    size_ = stored_ = storedBlock_ = 0;
    storedPlace_ = 0;
}

}  // namespace importing
