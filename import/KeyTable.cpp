#include "import/KeyTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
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
// twice the last, up to a span; once the blocks hold as much as cleared
// memory takes from the system, each is a huge page.
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargeBlock = ClearedBytes::kHugePage;
static_assert(kLargeBlock % kSpan == 0);
// At most four fifths of the slots hold a key. Measured with a million
// random keys in a table that full: a key lies two slots past its first
// slot on average, and the lookup of a missing key passes twelve slots
// (one and a half and seven and a half at three quarters full); with eight
// slots to a cache line that is one or two lines, and only hashes are
// compared on the way. The keys of a file of 100,000 rows then fit in
// 131,072 slots (1 MB for each kind of key) rather than in twice as many.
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

// A key is kept in a form of two parts: its bytes up to the longest run of
// digits, "x" and "X" that ends it, as they are, and that run two
// characters to a byte (an identity number of 18 takes 9 bytes, a mobile
// number of 11 takes 6, a name with its tel keeps the name and packs the
// tel). The lengths stand first:
//   only a run:  (run << 1 | 1), the run
//   else:        (first part << 1), run, the first part, the run
// A key has one form, and the key can be read back from its form: keys are
// equal exactly when their forms are, and a packed key never equals a key
// kept as it is.
constexpr unsigned char kUnpacked = 0xFF;
struct Codes {
    unsigned char of[256] = {};
    constexpr Codes() {
        for (unsigned char& code : of) code = kUnpacked;
        for (int digit = 0; digit < 10; ++digit) of['0' + digit] = static_cast<unsigned char>(digit);
        of[static_cast<unsigned char>('x')] = 10;
        of[static_cast<unsigned char>('X')] = 11;
    }
};
constexpr Codes kCodes;

unsigned codeOf(char c) { return kCodes.of[static_cast<unsigned char>(c)]; }

// Eight digits at a time, read as one number, the first lowest: most keys
// are digits alone.
constexpr bool kEightAtOnce = std::endian::native == std::endian::little;

std::uint64_t eightAt(const char* at) {
    std::uint64_t eight;
    std::memcpy(&eight, at, sizeof eight);
    return eight;
}

bool eightDigits(std::uint64_t eight) {
    // Each byte 0x30 to 0x39: 0x3_, and still 0x3_ with 6 added.
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0, kThrees = 0x3030303030303030, kSixes = 0x0606060606060606;
    return (eight & kHigh) == kThrees && ((eight + kSixes) & kHigh) == kThrees;
}

// How many of eight characters come up to the last that is not a digit
// (0: all are digits).
std::size_t upToLastNonDigit(std::uint64_t eight) {
    constexpr std::uint64_t kLow = 0x0F0F0F0F0F0F0F0F, kHigh = ~kLow, kSeven = 0x7F7F7F7F7F7F7F7F;
    // A byte not 0 where the character is no digit: its high half is not 3,
    // or its low half is 10 or more.
    const std::uint64_t off = ((eight & kHigh) ^ 0x3030303030303030) | (((eight & kLow) + 0x0606060606060606) & kHigh);
    const std::uint64_t stops = (((off & kSeven) + kSeven) | off) & ~kSeven;
    return stops == 0 ? 0 : static_cast<std::size_t>(64 - std::countl_zero(stops)) / 8;
}

// Eight digits as four packed bytes, in the order they are written.
std::uint32_t packEight(std::uint64_t eight) {
    const std::uint64_t digits = eight & 0x0F0F0F0F0F0F0F0F;
    std::uint64_t pairs = ((digits << 4) + (digits >> 8)) & 0x00FF00FF00FF00FF;
    pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFF;
    return static_cast<std::uint32_t>(pairs | pairs >> 16);
}

void putFour(char* out, std::uint32_t four) { std::memcpy(out, &four, sizeof four); }

struct Run {
    std::size_t size;  // the packable characters that end the key
    bool digits;       // all of them digits
};

Run runOf(std::string_view key) {
    const char* bytes = key.data();
    const std::size_t size = key.size();
    std::size_t at = size;  // the characters from here on are digits
    if (kEightAtOnce && size >= 8) {
        // Eight at a time, the first eight last (over some seen already);
        // in the eight where the digits stop, where they stop.
        while (at >= 8 && eightDigits(eightAt(bytes + at - 8))) at -= 8;
        if (at >= 8) {
            at = at - 8 + upToLastNonDigit(eightAt(bytes + at - 8));
        } else if (at > 0) {
            at = upToLastNonDigit(eightAt(bytes));
        }
    } else {
        while (at > 0 && codeOf(bytes[at - 1]) < 10) --at;
    }
    // Then "x" and "X" as well.
    bool digits = true;
    for (unsigned code; at > 0 && (code = codeOf(bytes[at - 1])) != kUnpacked; --at) digits = digits && code < 10;
    return {size - at, digits};
}

// Packs the run's characters two to a byte; returns the end of the bytes
// written.
char* putRun(char* out, const char* run, Run of) {
    const std::size_t size = of.size;
    std::size_t i = 0;
    if (kEightAtOnce && of.digits && size >= 8) {
        for (; i + 8 <= size; i += 8) putFour(out + i / 2, packEight(eightAt(run + i)));
        if (i + 1 < size) {
            // The last ones among eight that begin two by two from the first,
            // over some packed already.
            i = (size - 8) & ~std::size_t{1};
            putFour(out + i / 2, packEight(eightAt(run + i)));
            i += 8;
        }
    }
    for (; i + 1 < size; i += 2) out[i / 2] = static_cast<char>(codeOf(run[i]) << 4 | codeOf(run[i + 1]));
    if (i < size) out[i / 2] = static_cast<char>(codeOf(run[i]) << 4);
    return out + (size + 1) / 2;
}

// The bytes a key's form can take at most.
std::size_t mostBytes(std::string_view key) { return key.size() + 2 * kNumberBytes; }

char* putKey(char* out, std::string_view key) {
    const Run run = runOf(key);
    const std::size_t whole = key.size() - run.size;
    if (whole == 0) {
        out = putNumber(out, run.size << 1 | 1);
    } else {
        out = putNumber(out, whole << 1);
        out = putNumber(out, run.size);
        std::memcpy(out, key.data(), whole);
        out += whole;
    }
    return putRun(out, key.data() + whole, run);
}

// Where the form that begins at `at` ends.
const char* formEnd(const char* at) {
    std::uint64_t head = 0, run = 0;
    at = getNumber(at, head);
    if (head & 1) {
        run = head >> 1;
        head = 0;
    } else {
        at = getNumber(at, run);
    }
    return at + (head >> 1) + (run + 1) / 2;
}

// The low and the high half of the product of two numbers.
struct Product {
    std::uint64_t low, high;
};
constexpr Product multiply(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(product), static_cast<std::uint64_t>(product >> 64)};
}
constexpr std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    const Product product = multiply(a, b);
    return product.low ^ product.high;
}

std::uint64_t fourAt(const char* at) {
    std::uint32_t four;
    std::memcpy(&four, at, sizeof four);
    return four;
}

// The hash of a key is the hash of its form: the keys read for placing are
// hashed where they lie, as they were written. Forms are short (an identity
// number's takes 10 bytes): they are read in two numbers of 8 bytes at most,
// after 16 bytes at a time for longer ones, and each mixed by one wide
// product (as wyhash does, whose constants these are).
std::uint32_t hashOfForm(std::string_view form) {
    constexpr std::uint64_t kSecret[2] = {0xa0761d6478bd642f, 0xe7037ed1a0b428db};
    const char* at = form.data();
    std::size_t left = form.size();
    std::uint64_t seed = mix(kSecret[0], kSecret[1]), a = 0, b = 0;
    if (left <= 16) {
        if (left >= 4) {
            const std::size_t step = (left >> 3) << 2;
            a = fourAt(at) << 32 | fourAt(at + step);
            b = fourAt(at + left - 4) << 32 | fourAt(at + left - 4 - step);
        } else if (left > 0) {
            a = std::uint64_t{static_cast<unsigned char>(at[0])} << 16 |
                std::uint64_t{static_cast<unsigned char>(at[left >> 1])} << 8 | static_cast<unsigned char>(at[left - 1]);
        }
    } else {
        for (; left > 16; left -= 16, at += 16) seed = mix(eightAt(at) ^ kSecret[1], eightAt(at + 8) ^ seed);
        a = eightAt(at + left - 16);
        b = eightAt(at + left - 8);
    }
    const Product product = multiply(a ^ kSecret[1], b ^ seed);
    const std::uint64_t hash = mix(product.low ^ kSecret[0] ^ form.size(), product.high ^ kSecret[1]);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

void KeyTable::Key::assign(std::string_view key) {
    // The string only grows, and is not filled each time.
    if (bytes_.size() < mostBytes(key)) bytes_.resize(mostBytes(key));
    size_ = static_cast<std::size_t>(putKey(bytes_.data(), key) - bytes_.data());
    hash_ = hashOfForm(form());
}

KeyTable::KeyTable(bool withRows) : withRows_(withRows) {}

const char* KeyTable::bytesAt(std::uint32_t place) const {
    return spans_[place >> kSpanBits] + (place & (kSpan - 1));
}

std::string_view KeyTable::formAt(std::uint32_t place) const {
    const char* begin = bytesAt(place);
    return {begin, static_cast<std::size_t>(formEnd(begin) - begin)};
}

std::size_t KeyTable::slotOf(std::string_view form, std::uint32_t hash) const {
    const std::size_t count = slots_.size();
    std::size_t slot = home(hash);
    while (slots_[slot].place != 0) {
        // One key has one form, and one form one key.
        if (slots_[slot].hash == hash && formAt(slots_[slot].place) == form) return slot;
        if (++slot == count) slot = 0;
    }
    return slot;
}

std::int64_t KeyTable::find(const Key& key) const {
    if (slots_.empty()) return -1;
    const std::uint32_t place = slots_[slotOf(key.form(), key.hash())].place;
    if (place == 0) return -1;
    if (!withRows_) return 0;
    std::uint64_t row = 0;
    getNumber(formEnd(bytesAt(place)), row);
    return static_cast<std::int64_t>(row);
}

void KeyTable::prefetch(const Key& key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(key.hash())]);
}

void KeyTable::addBlock(std::size_t need) {
    // Place 0 marks a free slot: the first block leaves its first byte out.
    const std::size_t skip = blocks_.empty() ? 1 : 0;
    std::size_t size = blocks_.empty()                                   ? kFirstBlock
                       : spans_.size() * kSpan >= ClearedBytes::kHugeFrom ? kLargeBlock
                                                                          : std::min(kSpan, 2 * static_cast<std::size_t>(limit_ - blocks_.back().bytes.data()));
    size = std::max(size, need + skip);
    const std::size_t spans = (size + kSpan - 1) / kSpan;
    if (spans_.size() + spans > kSpans) throw std::bad_alloc();
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 1);
    if (spans_.size() + spans > spans_.capacity()) spans_.reserve(2 * spans_.size() + spans);
    ClearedBytes bytes = size >= kLargeBlock ? ClearedBytes(size, ClearedBytes::InHugePages::Yes) : ClearedBytes(size);
    const auto begin = static_cast<std::uint32_t>((spans_.size() << kSpanBits) + skip);
    for (std::size_t s = 0; s < spans; ++s) spans_.push_back(bytes.data() + s * kSpan);
    next_ = bytes.data() + skip;
    limit_ = bytes.data() + size;
    blocks_.push_back({std::move(bytes), begin, begin});
}

template <class Put>
std::uint32_t KeyTable::write(std::size_t most, Put put, std::int64_t row) {
    const std::size_t need = most + kNumberBytes;
    if (static_cast<std::size_t>(limit_ - next_) < need) addBlock(need);
    Block& block = blocks_.back();
    const std::uint32_t place = block.end;
    char* out = put(next_);
    if (withRows_) out = putNumber(out, static_cast<std::uint64_t>(row));
    block.end += static_cast<std::uint32_t>(out - next_);
    next_ = out;
    return place;
}

void KeyTable::rehash(std::size_t count) {
    // The home of a hash is the hash scaled to the number of slots: beyond
    // 2^32 slots it would not reach them all.
    if (count > (std::size_t{1} << 32)) throw std::bad_alloc();
    ClearedArray<Slot> old(count);
    old.swap(slots_);
    for (std::size_t i = 0; i < old.size(); ++i) {
        const Slot& moved = old[i];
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

void KeyTable::insert(const Key& key, std::int64_t row) {
    reserve(size_ + 1);
    const std::string_view form = key.form();
    const std::size_t slot = slotOf(form, key.hash());
    if (slots_[slot].place != 0) return;
    const auto copy = [form](char* out) { return std::copy(form.begin(), form.end(), out); };
    slots_[slot] = {key.hash(), write(form.size(), copy, row)};
    ++size_;
}

void KeyTable::store(std::string_view key, std::int64_t row) {
    if (stored_ == 0) {
        // The keys to place begin where the arena ends now.
        storedBlock_ = blocks_.empty() ? 0 : blocks_.size() - 1;
        storedPlace_ = blocks_.empty() ? 0 : blocks_.back().end;
    }
    write(mostBytes(key), [key](char* out) { return putKey(out, key); }, row);
    ++stored_;
}

template <class Visit>
void KeyTable::forEachStored(Visit&& visit) const {
    std::uint32_t at = storedPlace_;
    for (std::size_t b = storedBlock_; b < blocks_.size(); ++b) {
        at = std::max(at, blocks_[b].begin);
        while (at < blocks_[b].end) {
            const char* entry = bytesAt(at);
            const char* after = formEnd(entry);
            const std::string_view form(entry, static_cast<std::size_t>(after - entry));
            if (withRows_) {
                std::uint64_t row = 0;
                after = getNumber(after, row);
            }
            visit(form, at);
            at += static_cast<std::uint32_t>(after - entry);
        }
    }
}

void KeyTable::placeStored() {
    if (stored_ == 0) return;
    reserve(size_ + stored_);
    // The slots are spread over far more memory than the processor's caches
    // hold, and a key's first slot grows with its hash: the keys are placed
    // in the order of their hashes' first bits, so that the slots are
    // written a stretch at a time rather than all over: a million keys took
    // about a quarter of the time it took to place them in the order they
    // were stored, each slot asked for sixteen keys ahead. The keys are read
    // and hashed once, then moved into that order where they are.
    constexpr unsigned kOrderBits = 8;
    constexpr std::size_t kGroups = std::size_t{1} << kOrderBits;
    const auto groupOf = [](std::uint32_t hash) { return hash >> (32 - kOrderBits); };
    std::size_t next[kGroups + 1] = {};
    std::vector<Slot> ordered;
    ordered.reserve(stored_);
    forEachStored([&](std::string_view form, std::uint32_t place) {
        const std::uint32_t hash = hashOfForm(form);
        ++next[groupOf(hash) + 1];
        ordered.push_back({hash, place});
    });
    for (std::size_t g = 1; g <= kGroups; ++g) next[g] += next[g - 1];
    // Where each group ends: where the next one begins before any moves.
    std::size_t end[kGroups];
    std::copy(next + 1, next + kGroups + 1, end);
    // Keys written in this reading have places from here on.
    const std::uint32_t firstPlace = ordered.front().place;
    // Each key goes to the next free place of its group, the one there goes on
    // to its own group, until a key of this group comes back.
    for (std::size_t g = 0; g < kGroups; ++g) {
        while (next[g] < end[g]) {
            Slot moving = ordered[next[g]];
            for (std::uint32_t to = groupOf(moving.hash); to != g; to = groupOf(moving.hash))
                std::swap(moving, ordered[next[to]++]);
            ordered[next[g]++] = moving;
        }
    }
    const std::size_t count = slots_.size();
    for (const Slot& key : ordered) {
        std::size_t slot = home(key.hash);
        for (; slots_[slot].place != 0; slot = slot + 1 == count ? 0 : slot + 1) {
            // The same key: the first stays. Places grow as keys are written,
            // and the order within a group is not that of the writing.
            if (slots_[slot].hash == key.hash && formAt(slots_[slot].place) == formAt(key.place)) {
                if (slots_[slot].place >= firstPlace && key.place < slots_[slot].place) slots_[slot].place = key.place;
                break;
            }
        }
        if (slots_[slot].place != 0) continue;
        slots_[slot] = key;
        ++size_;
    }
    stored_ = 0;
}

void KeyTable::clear() {
    std::vector<Block>().swap(blocks_);
    std::vector<char*>().swap(spans_);
    ClearedArray<Slot>().swap(slots_);
    next_ = limit_ = nullptr;
    size_ = stored_ = storedBlock_ = 0;
    storedPlace_ = 0;
}

}  // namespace importing
