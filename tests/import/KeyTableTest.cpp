// The duplicate search's hash tables: a key is found only by its own bytes
// (never by its hash alone, nor by the packed form of its digits), with the
// row it was first added with, whatever its length, however the table grew,
// and through keys read all at once before their slots are sized as well as
// through keys added one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/CustomerRecord.h"
#include "db/Schema.h"
#include "import/DuplicateIndex.h"
#include "import/KeyTable.h"

namespace {

namespace s = db::schema;
using importing::KeyTable;

// Two keys of the same 32-bit hash, found by trying keys in turn.
template <class KeyOf>
std::pair<std::string, std::string> keysOfOneHash(KeyOf keyOf) {
    std::unordered_map<std::uint32_t, std::string> seen;
    for (long long n = 0;; ++n) {
        std::string key = keyOf(n);
        const auto [at, added] = seen.emplace(KeyTable::Key(key).hash(), key);
        if (!added) return {at->second, key};
    }
}

// Adds a key one by one, or stores it and places it.
void addKey(KeyTable& table, bool stored, const std::string& key, std::int64_t row) {
    if (stored) {
        table.store(key, row);
        table.placeStored();
    } else {
        table.insert(key, row);
    }
}

TEST(KeyTable, KeysOfOneHashKeptApartByTheirBytes) {
    // Mobile numbers, whose digits are kept two to a byte; and names with a
    // tel, which differ only in the bytes kept as they are.
    const std::pair<std::string, std::string> pairs[] = {
        keysOfOneHash([](long long n) { return "138" + std::to_string(10000000 + n); }),
        keysOfOneHash([](long long n) { return "N" + std::to_string(1000000 + n) + '\0' + "01087654321"; }),
    };
    for (const auto& [first, second] : pairs) {
        ASSERT_NE(first, second);
        ASSERT_EQ(KeyTable::Key(first).hash(), KeyTable::Key(second).hash());
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(stored ? "stored, then placed" : "inserted");
            KeyTable table(true);
            const auto add = [&](const std::string& key, std::int64_t row) { addKey(table, stored, key, row); };
            add(first, 3);
            EXPECT_EQ(table.find(second), -1);
            add(second, 9);
            EXPECT_EQ(table.find(first), 3);
            EXPECT_EQ(table.find(second), 9);
            EXPECT_EQ(table.size(), 2u);
        }
    }
}

// Digits, "x" and "X" at a key's end are kept two to a byte: keys that such
// a form could confuse stay apart, each found with its own row.
TEST(KeyTable, PackedKeysNeverMeetOtherKeys) {
    const std::string id = "11010119900307123";
    const struct {
        std::string first, second;
    } pairs[] = {
        {"12", "\x12"},                      // packed, and the raw byte it packs to
        {"12", std::string("\x05\x12", 2)},  // ... and the raw bytes of its whole form
        {"a5", "a\x50"},                     // a packed end after raw bytes
        {"123", "1230"},                     // odd and even lengths
        {"1", "10"},
        {"", "0"},  // the empty key
        {id + "x", id + "X"},  // identity numbers ending in x, X, a digit
        {id + "x", id + "0"},
        {"x1", "X1"},
        {std::string("N\0" "13800000000", 13), std::string("N\0" "1380000000", 12)},  // a name with a tel
        {std::string("N\0" "5", 3), "N5"},
        {std::string(300, '7'), std::string(299, '7')},  // lengths of more than a byte
        {std::string(300, '7'), std::string(299, '7') + 'x'},
        {std::string(300000, '9'), std::string(300000, '9') + '0'},  // longer than a block
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE("keys of " + std::to_string(first.size()) + " and " + std::to_string(second.size()) + " bytes");
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(stored ? "stored, then placed" : "inserted");
            KeyTable table(true);
            const auto add = [&](const std::string& key, std::int64_t row) { addKey(table, stored, key, row); };
            add(first, 4);
            EXPECT_EQ(table.find(first), 4);
            EXPECT_EQ(table.find(second), -1);
            add(second, 6);
            add(first, 8);
            EXPECT_EQ(table.find(first), 4);
            EXPECT_EQ(table.find(second), 6);
            EXPECT_EQ(table.size(), 2u);
        }
    }
}

// Keys of digits of every length up to 40, each also with one character
// changed at each place to "x", "X", a byte of a Chinese character, a NUL or
// a letter: each is found with its own row, and no key is taken for another.
TEST(KeyTable, KeysOfDigitsWithAnyCharacterAnywhereKeptApart) {
    std::map<std::string, std::int64_t> rows;
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string digits;
        for (std::size_t i = 0; i < length; ++i) digits += static_cast<char>('0' + (i * 7 + length) % 10);
        rows.emplace(digits, 0);
        for (std::size_t at = 0; at < length; ++at) {
            for (const char other : {'x', 'X', '\xd5', '\0', 'a'}) {
                std::string key = digits;
                key[at] = other;
                rows.emplace(key, 0);
            }
        }
    }
    std::int64_t row = 0;
    for (auto& [key, keyRow] : rows) keyRow = ++row;
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored, then placed" : "inserted");
        KeyTable table(true);
        for (const auto& [key, keyRow] : rows) {
            if (stored) {
                table.store(key, keyRow);
            } else {
                table.insert(key, keyRow);
            }
        }
        table.placeStored();
        EXPECT_EQ(table.size(), rows.size());
        for (const auto& [key, keyRow] : rows) {
            ASSERT_EQ(table.find(key), keyRow) << "a key of " << key.size() << " bytes";
            // The key with its last character changed is another key or none.
            if (key.empty()) continue;
            std::string changed = key;
            changed.back() = changed.back() == '9' ? '8' : '9';
            const auto other = rows.find(changed);
            ASSERT_EQ(table.find(changed), other == rows.end() ? -1 : other->second) << "a key of " << key.size() << " bytes";
        }
    }
}

TEST(KeyTable, KeysOfEveryLengthWithRowsOfEverySize) {
    // Lengths and rows around the places where their stored form takes one
    // more byte, a name with a long tel, and a key longer than a block.
    const std::string longNameAndTel = std::string(200, 'N') + '\0' + std::string(300, '7');
    const struct {
        std::string key;
        std::int64_t row;
    } cases[] = {
        {"", 2},
        {"1", 127},
        {std::string(127, 'a'), 128},
        {std::string(128, 'a'), 16383},
        {longNameAndTel, 16384},
        {std::string(16383, 'b'), 4294967295LL},
        {std::string(16384, 'b'), 4294967296LL},
        {std::string(300000, 'c'), 1LL << 40},
        {std::string(5, 'c'), 0},
    };
    const auto isCase = [&](const std::string& key) {
        for (const auto& c : cases)
            if (c.key == key) return true;
        return false;
    };
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored, then placed" : "inserted");
        KeyTable withRows(true), withoutRows(false);
        for (const auto& c : cases) {
            if (stored) {
                withRows.store(c.key, c.row);
                withoutRows.store(c.key, c.row);
            } else {
                withRows.insert(c.key, c.row);
                withoutRows.insert(c.key, c.row);
            }
        }
        withRows.placeStored();
        withoutRows.placeStored();
        EXPECT_EQ(withRows.size(), std::size(cases));
        for (const auto& c : cases) {
            SCOPED_TRACE("a key of " + std::to_string(c.key.size()) + " bytes");
            EXPECT_EQ(withRows.find(c.key), c.row);
            EXPECT_EQ(withoutRows.find(c.key), 0);
            // One byte more or less is another key.
            const std::string longer = c.key + 'z';
            EXPECT_EQ(withRows.find(longer), -1);
            const std::string shorter = c.key.substr(0, c.key.empty() ? 0 : c.key.size() - 1);
            if (!isCase(shorter)) {
                EXPECT_EQ(withRows.find(shorter), -1);
            }
        }
    }
}

// A table filled as the duplicate search fills one: the keys of the
// existing records stored and placed at once (repeats among them, a second
// reading onto a full table), or the rows of a file added one by one, the
// table growing many times, or made room in for all of them part way, as
// the import does once it has reckoned the file's rows; each key keeps the
// row it came with first.
TEST(KeyTable, ManyKeysKeepTheirFirstRowsThroughGrowth) {
    constexpr std::int64_t kKeys = 60000;
    const auto key = [](std::int64_t n) { return "k" + std::to_string(n * 7919 % 1000003); };
    enum class Way { Inserted, RoomMadePartWay, Stored };
    for (const Way way : {Way::Inserted, Way::RoomMadePartWay, Way::Stored}) {
        const bool stored = way == Way::Stored;
        SCOPED_TRACE(stored ? "stored, then placed" : way == Way::Inserted ? "inserted" : "inserted, room made part way");
        KeyTable table(true);
        // Every key three times, the repeats with later rows: right after it,
        // and after all the keys of its reading; in two readings.
        const auto add = [&](std::int64_t n, std::int64_t row) {
            if (stored) {
                table.store(key(n), row);
            } else {
                table.insert(key(n), row);
            }
        };
        for (const std::int64_t half : {0, 1}) {
            const std::int64_t first = half * kKeys / 2, end = (half + 1) * kKeys / 2;
            if (way == Way::RoomMadePartWay) {
                // Less room than it has changes nothing; then room for all.
                table.reserve(1);
                if (half == 1) table.reserve(kKeys + kKeys / 8);
            }
            for (std::int64_t n = first; n < end; ++n) {
                add(n, n + 1);
                add(n, n + 1 + kKeys);
            }
            for (std::int64_t n = first; n < end; ++n) add(n, n + 1 + 2 * kKeys);
            table.placeStored();
            ASSERT_EQ(table.size(), static_cast<std::size_t>((half + 1) * kKeys / 2));
        }
        for (std::int64_t n = 0; n < kKeys; ++n) {
            if (table.find(key(n)) != n + 1) {
                ADD_FAILURE() << "key " << n << " lost its first row";
                break;
            }
        }
        EXPECT_EQ(table.find(key(kKeys)), -1);
        // Forgotten, then used again from the start.
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.find(key(0)), -1);
        table.insert(key(0), 5);
        EXPECT_EQ(table.find(key(0)), 5);
        EXPECT_EQ(table.find(key(1)), -1);
    }
}

// Tables whose keys fill many megabytes take their blocks in huge pages
// from the system: keys on both sides of that change, and a key longer than
// such a block, are found with their rows, in a table with rows and in one
// stored and placed at once.
TEST(KeyTable, KeysInTheLargeBlocksAreFoundLikeTheFirst) {
    constexpr std::int64_t kKeys = 50000;  // 200 bytes each: 10 MB of keys
    const auto key = [](std::int64_t n) { return std::string(190, static_cast<char>('a' + n % 26)) + std::to_string(n); };
    const std::string longest = std::string(3 << 20, 'L') + "1";
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored, then placed" : "inserted");
        KeyTable table(true);
        for (std::int64_t n = 0; n < kKeys; ++n) {
            if (n == kKeys / 2) addKey(table, stored, longest, 7);
            if (stored) table.store(key(n), n + 1);
            else table.insert(key(n), n + 1);
        }
        table.placeStored();
        ASSERT_EQ(table.size(), static_cast<std::size_t>(kKeys + 1));
        for (std::int64_t n = 0; n < kKeys; ++n) {
            if (table.find(key(n)) != n + 1) {
                ADD_FAILURE() << "key " << n << " not found with its row";
                break;
            }
        }
        EXPECT_EQ(table.find(longest), 7);
        EXPECT_EQ(table.find(longest.substr(1)), -1);
        EXPECT_EQ(table.find(key(kKeys)), -1);
    }
}

db::CustomerRecord customer(const std::string& name, const std::string& tel, const std::string& mobile) {
    db::CustomerRecord record;
    record.Set(s::kNameColumn, name);
    record.Set(s::kTelColumn, tel);
    record.Set(s::kMobileColumn, mobile);
    return record;
}

TEST(DuplicateIndex, RowsOfTheFileForgottenAndAddedAgain) {
    const std::string longName(250, 'N'), longTel(300, '7');
    importing::DuplicateIndex index;
    EXPECT_FALSE(index.findThenAdd(customer(longName, longTel, "13800000001"), 2, false));
    EXPECT_FALSE(index.findThenAdd(customer("a", "b1", ""), 3, false));
    // The name and the tel are kept apart: "ab" with "1" is not "a" with "b1".
    EXPECT_FALSE(index.find(customer("ab", "1", "")));
    const auto repeat = index.find(customer(longName, longTel, ""));
    EXPECT_EQ(repeat.kind, importing::DuplicateKind::NameAndTel);
    EXPECT_EQ(repeat.row, 2);
    EXPECT_FALSE(index.find(customer(longName, longTel + "7", "")));

    index.clearFileRows();
    EXPECT_FALSE(index.find(customer(longName, longTel, "13800000001")));
    index.add(customer("c", "", "13800000001"), 7);
    const auto again = index.find(customer(longName, longTel, "13800000001"));
    EXPECT_EQ(again.kind, importing::DuplicateKind::Mobile);
    EXPECT_EQ(again.row, 7);
}

}  // namespace
