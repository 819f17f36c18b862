// The duplicate search's hash tables: a key is found only by its own bytes
// (never by its hash alone), with the row it was first added with, whatever
// its length, however the table grew, and through keys read all at once
// before their slots are sized as well as through keys added one by one.
#include <gtest/gtest.h>

#include <cstdint>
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

// Two mobile numbers of the same 32-bit hash, found by trying numbers in turn.
std::pair<std::string, std::string> keysOfOneHash() {
    std::unordered_map<std::uint32_t, std::string> seen;
    for (long long n = 0;; ++n) {
        std::string key = "138" + std::to_string(10000000 + n);
        const auto [at, added] = seen.emplace(KeyTable::hashOf(key), key);
        if (!added) return {at->second, key};
    }
}

TEST(KeyTable, KeysOfOneHashKeptApartByTheirBytes) {
    const auto [first, second] = keysOfOneHash();
    ASSERT_NE(first, second);
    ASSERT_EQ(KeyTable::hashOf(first), KeyTable::hashOf(second));
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored, then placed" : "inserted");
        KeyTable table(true);
        if (stored) {
            table.store(first, 3);
            table.placeStored();
        } else {
            table.insert(first, 3);
        }
        EXPECT_EQ(table.find(second, KeyTable::hashOf(second)), -1);
        table.insert(second, 9);
        EXPECT_EQ(table.find(first, KeyTable::hashOf(first)), 3);
        EXPECT_EQ(table.find(second, KeyTable::hashOf(second)), 9);
        EXPECT_EQ(table.size(), 2u);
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
            EXPECT_EQ(withRows.find(c.key, KeyTable::hashOf(c.key)), c.row);
            EXPECT_EQ(withoutRows.find(c.key, KeyTable::hashOf(c.key)), 0);
            // One byte more or less is another key.
            const std::string longer = c.key + 'z';
            EXPECT_EQ(withRows.find(longer, KeyTable::hashOf(longer)), -1);
            const std::string shorter = c.key.substr(0, c.key.empty() ? 0 : c.key.size() - 1);
            if (!isCase(shorter)) EXPECT_EQ(withRows.find(shorter, KeyTable::hashOf(shorter)), -1);
        }
    }
}

// A table filled as the duplicate search fills one: the keys of the
// existing records stored and placed at once (repeats among them, a second
// reading onto a full table), or the rows of a file added one by one, the
// table growing many times; each key keeps the row it came with first.
TEST(KeyTable, ManyKeysKeepTheirFirstRowsThroughGrowth) {
    constexpr std::int64_t kKeys = 60000;
    const auto key = [](std::int64_t n) { return "k" + std::to_string(n * 7919 % 1000003); };
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored, then placed" : "inserted");
        KeyTable table(true);
        // Every key twice, the repeat with a later row; in two readings.
        for (const std::int64_t half : {0, 1}) {
            for (std::int64_t n = half * kKeys / 2; n < (half + 1) * kKeys / 2; ++n) {
                for (const std::int64_t row : {n + 1, n + 1 + kKeys}) {
                    if (stored) {
                        table.store(key(n), row);
                    } else {
                        table.insert(key(n), row);
                    }
                }
            }
            table.placeStored();
            ASSERT_EQ(table.size(), static_cast<std::size_t>((half + 1) * kKeys / 2));
        }
        for (std::int64_t n = 0; n < kKeys; ++n) {
            if (table.find(key(n), KeyTable::hashOf(key(n))) != n + 1) {
                ADD_FAILURE() << "key " << n << " lost its first row";
                break;
            }
        }
        EXPECT_EQ(table.find(key(kKeys), KeyTable::hashOf(key(kKeys))), -1);
        // Forgotten, then used again from the start.
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.find(key(0), KeyTable::hashOf(key(0))), -1);
        table.insert(key(0), 5);
        EXPECT_EQ(table.find(key(0), KeyTable::hashOf(key(0))), 5);
        EXPECT_EQ(table.find(key(1), KeyTable::hashOf(key(1))), -1);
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
