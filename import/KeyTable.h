#pragma once
// A set of byte strings for the duplicate search: open addressing over a
// byte arena, each slot the key's hash beside the place of its bytes, so a
// probe compares bytes only when the hashes agree, and growing never reads
// a key again. Every match compares the whole key.
//
// The arena is a chain of blocks that never move: a key is written once,
// as its lengths and its bytes, the digits (and "x", "X") that end it two
// to a byte (and, in a table with rows, the row number after them, as many
// bytes as it needs), and a 32-bit place names it. Every key has one form
// and every form one key, so keys are compared, and hashed, in their forms.
// Keys can also be stored first and placed in the slots afterwards, all at
// once: the slots are then sized once for all of them, and a million keys
// cost no growing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/ClearedMemory.h"

namespace importing {

class KeyTable {
public:
    // `withRows`: each key keeps the row it was inserted with; else every
    // key found gives row 0.
    explicit KeyTable(bool withRows);
    KeyTable(KeyTable&&) noexcept = default;
    KeyTable& operator=(KeyTable&&) noexcept = default;

    // A key in the form the tables keep it, with its hash: made once to be
    // looked for in several tables and added.
    class Key {
    public:
        Key() = default;
        explicit Key(std::string_view key) { assign(key); }
        // Becomes the key given, keeping the memory it has.
        void assign(std::string_view key);
        std::uint32_t hash() const { return hash_; }
        std::string_view form() const { return {bytes_.data(), size_}; }

    private:
        std::string bytes_;  // the form, then room
        std::size_t size_ = 0;
        std::uint32_t hash_ = 0;
    };

    // The row stored with the key (0 in a table without rows), or -1.
    // Keys stored with `store` are found only once they are placed.
    std::int64_t find(const Key& key) const;
    std::int64_t find(std::string_view key) const { return find(Key(key)); }
    // Adds the key with its row (not negative) unless it is there already:
    // the first row stays.
    void insert(const Key& key, std::int64_t row);
    void insert(std::string_view key, std::int64_t row) { insert(Key(key), row); }
    // Keeps the key's bytes for `placeStored`; a key stored twice is kept
    // twice but found once, with the first row.
    void store(std::string_view key, std::int64_t row);
    // Sizes the slots once for every stored key, then places them.
    void placeStored();

    // Makes room for `keys` keys in all, so that the table does not grow
    // again until it holds more.
    void reserve(std::size_t keys);

    // Asks the processor for the slot the key goes to, so that
    // the lookups of several tables wait for memory together.
    void prefetch(const Key& key) const;
    // Forgets every key and gives the memory back.
    void clear();
    // The keys that can be found.
    std::size_t size() const { return size_; }

private:
    struct Slot {
        std::uint32_t hash;
        std::uint32_t place;  // where the key's bytes begin; 0 is free
    };
    struct Block {
        ClearedBytes bytes;
        std::uint32_t begin;  // the place of its first byte
        std::uint32_t end;    // the place past its last written byte
    };

    // The first slot of a hash: the hash scaled to the number of slots.
    std::size_t home(std::uint32_t hash) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slots_.size()) >> 32);
    }
    const char* bytesAt(std::uint32_t place) const;
    // The key's form at the place, without its row.
    std::string_view formAt(std::uint32_t place) const;
    // The slot holding the key of this form, or the free slot where it would go.
    std::size_t slotOf(std::string_view form, std::uint32_t hash) const;
    // Writes a key's form (at most `most` bytes, put(out) returning where it
    // ends) and its row; returns its place.
    template <class Put>
    std::uint32_t write(std::size_t most, Put put, std::int64_t row);
    void addBlock(std::size_t need);
    // Calls visit(form, place) for each key stored and not placed yet.
    template <class Visit>
    void forEachStored(Visit&& visit) const;
    void rehash(std::size_t slots);

    bool withRows_;
    std::vector<Block> blocks_;
    // The start of each span of the places, a big block taking several.
    std::vector<char*> spans_;
    char* next_ = nullptr;  // where the next key is written, in the last block
    char* limit_ = nullptr;
    ClearedArray<Slot> slots_;
    std::size_t size_ = 0;
    // The keys stored and not placed yet: how many, and where the first is.
    std::size_t stored_ = 0;
    std::size_t storedBlock_ = 0;
    std::uint32_t storedPlace_ = 0;
};

}  // namespace importing
