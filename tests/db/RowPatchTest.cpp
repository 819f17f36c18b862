// The rows a connection names as changed, and a held result patched with them.
#include <climits>
#include <cstring>
#include <functional>

#include "db/RowBlock.h"

#include "tests/db/DbTestSupport.h"

namespace {

using db::Dataset;
using db::RowChangeKind;
using dbtest::DbTest;

// Patch runs this for a key it is given, and its columns must match those of the held result; the
// 0 passed beside it in the tests is the index of the key column, n.
constexpr std::string_view kReread = "select * from t where n=?";

// t(n integer primary key, s text, v): keys 1, 2, 3; row 2 holds a null.
class RowPatchTest : public DbTest {
protected:
    void SetUp() override {
        // Column v has no declared type, so it can hold 10 in one row and 'x' in another. The
        // table other is there only to be written to beside t.
        database.Execute(
            "create table t(n integer primary key, s text, v);"
            "insert into t values(1,'a',10); insert into t values(2,null,20); insert into t values(3,'c',30);"
            "create table other(x);");
        ds.SetSQL("select * from t");
        ds.Open();
    }

    // Every cell of both results, null marked, row by row.
    static std::vector<std::string> Cells(const Dataset& d) {
        std::vector<std::string> out;
        for (int r = 0; r < d.RecordCount(); ++r) {
            std::string row;
            // A null prints as "<null>|" and an empty text as "|", so a patch that mixes up the
            // two fails the comparison.
            for (int c = 0; c < d.FieldCount(); ++c)
                row += d.IsNullAt(r, c) ? "<null>|" : std::string(d.RawAt(r, c)) + "|";
            out.push_back(row);
        }
        return out;
    }
    std::vector<std::string> Fresh() {
        // A second dataset on the same connection, so it also sees rows written in a transaction
        // that is still open and later rolled back.
        Dataset fresh(database, "Fresh");
        fresh.SetSQL("select * from t");
        fresh.Open();
        return Cells(fresh);
    }

    Dataset ds{database, "Q"};
};

// Each case writes inside a transaction that is rolled back, so the next one starts again with
// keys 1, 2 and 3. The watch has ended before the rollback.
TEST_F(RowPatchTest, WatchNamesTheRowsOrSaysItCannot) {
    struct Case {
        const char* sql;
        std::size_t limit;
        bool complete;
        std::vector<long long> keys;
    };
    // An empty key list has two meanings, told apart by complete: the select changed nothing and
    // is complete, while a write to another table or a change of schema makes the list unusable.
    // The limit is inclusive: three updated rows fit a limit of 3 and overrun a limit of 2.
    const Case cases[] = {
        {"insert into t(s) values('x')", 100, true, {4}},
        {"update t set s='z' where n=2", 100, true, {2}},
        {"delete from t where n in (1,3)", 100, true, {1, 3}},
        {"insert or replace into t values(2,'r',0)", 100, true, {2}},
        {"update t set v=v+1", 3, true, {1, 2, 3}},
        // Past the limit the rows are not named.
        {"update t set v=v+1", 2, false, {}},
        // A whole table emptied in one step names no row.
        {"delete from t", 100, false, {}},
        {"alter table t add column w", 100, false, {}},
        {"insert into other values(1)", 100, false, {}},
        {"create unique index u on t(s); insert into t(s) values('y')", 100, false, {}},
        {"select * from t", 100, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        database.Execute("begin");
        db::RowChanges changes;
        {
            // The table is created as t and watched as T, so the name must be matched without
            // regard to case.
            db::Database::ChangeWatch watch(database, "T", c.limit);
            database.Execute(c.sql);
            changes = watch.Changes();
        }
        database.Execute("rollback");
        EXPECT_EQ(changes.complete, c.complete);
        EXPECT_EQ(changes.Keys(), c.keys);
    }
}

// A write inside the inner scope counts for both watches: the inner one sees only the update of
// key 1, the outer one that update and the later delete of key 3. Ending the inner watch must not
// stop the outer one.
TEST_F(RowPatchTest, WatchesNestAndEndWithTheirScope) {
    db::Database::ChangeWatch outer(database, "t", 100);
    {
        db::Database::ChangeWatch inner(database, "t", 100);
        database.Execute("update t set v=1 where n=1");
        ASSERT_EQ(inner.Changes().rows.size(), 1u);
        EXPECT_EQ(inner.Changes().rows[0].kind, RowChangeKind::Updated);
    }
    database.Execute("delete from t where n=3");
    const db::RowChanges changes = outer.Changes();
    ASSERT_TRUE(changes.complete);
    EXPECT_EQ(changes.Keys(), (std::vector<long long>{1, 3}));
    EXPECT_EQ(changes.rows.back().kind, RowChangeKind::Deleted);
}

// A watch hears only its own connection, so after the other one writes row 2 it still names key 1
// alone. The data version is the opposite: it stays put for this connection's write and moves for
// the other's. A caller needs both to know whether a held result can be patched.
TEST_F(RowPatchTest, OtherConnectionsWritesShowInTheDataVersionOnly) {
    const long long before = database.DataVersion();
    db::Database::ChangeWatch watch(database, "t", 100);
    database.Execute("update t set v=5 where n=1");
    EXPECT_EQ(database.DataVersion(), before) << "this connection's own write";
    db::Database other;
    other.SetFileName(database.FileName());
    // No transaction is open here, so the write is committed before the data version is read
    // again.
    other.Execute("update t set v=6 where n=2");
    EXPECT_NE(database.DataVersion(), before);
    EXPECT_EQ(watch.Changes().Keys(), (std::vector<long long>{1}));
}

// Event positions count from 0 and RecNo from 1. In the sixth case key 1 leaves row 0, key 2 has
// then moved up to row 0 and leaves it too, and key 9 goes in behind key 3 at row 1. "row" is
// expected just where the record number changes: deleting the current row 2 of 3 puts the next row
// in its place, still as number 2, and sends none.
TEST_F(RowPatchTest, PatchedResultEqualsAFreshLoad) {
    struct Case {
        const char* sql;
        int recNoBefore, recNoAfter;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"insert into t(s,v) values('d',40)", 3, 3, {"insert 3"}},
        {"insert into t values(0,'first',0)", 2, 3, {"insert 0", "row"}},
        {"update t set s=null, v='x' where n=1", 1, 1, {"change 0"}},
        {"delete from t where n=2", 2, 2, {"remove 1"}},
        {"delete from t where n=3", 3, 2, {"remove 2", "row"}},
        {"delete from t where n<3; insert into t values(9,'z',null)", 3, 1, {"remove 0", "remove 0", "insert 1", "row"}},
        {"delete from t where n>0", 1, 0, {"remove 0", "remove 0", "remove 0", "row"}},
        {"update t set v=v where n=7", 1, 1, {}},
    };
    struct Events : db::DatasetObserver {
        void DatasetOpened() override { seen.push_back("opened"); }
        void DatasetClosed() override { seen.push_back("closed"); }
        void CurrentRowChanged() override { seen.push_back("row"); }
        void RowsAboutToBeInserted(int row, int) override { seen.push_back("insert " + std::to_string(row)); }
        void RowsAboutToBeRemoved(int row, int) override { seen.push_back("remove " + std::to_string(row)); }
        void RowsChanged(int first, int) override { seen.push_back("change " + std::to_string(first)); }
        std::vector<std::string> seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        database.Execute("begin");
        // The rollback restores the table but not the dataset, which still holds the rows patched
        // in by the case before, so it is loaded anew.
        ds.Close();
        ds.Open();
        // Moved before the observer is added, so that this move does not appear among the recorded
        // events.
        ds.MoveBy(c.recNoBefore - 1);
        Events events;
        ds.AddObserver(&events);
        db::RowChanges changes;
        {
            db::Database::ChangeWatch watch(database, "t", 100);
            database.Execute(c.sql);
            changes = watch.Changes();
        }
        ASSERT_TRUE(changes.complete);
        // With no keys, as when the update finds no row 7, Patch still succeeds and sends no
        // event.
        EXPECT_TRUE(ds.Patch(changes.Keys(), kReread, 0));
        EXPECT_EQ(Cells(ds), Fresh());
        EXPECT_EQ(ds.RecNo(), c.recNoAfter);
        EXPECT_EQ(events.seen, c.events);
        ds.RemoveObserver(&events);
        database.Execute("rollback");
    }
}

// A refused patch must be refused as a whole. The table gets both a changed row 2 and a new row 5,
// so a patch that gave up half-way would show in the cells.
TEST_F(RowPatchTest, ResultThatCannotBePatchedStaysAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string_view reread;
    };
    const Case cases[] = {
        {"other columns", [] {}, "select n, s from t where n=?"},
        {"keys out of order", [this] { ds.SetSQL("select * from t order by n desc"); }, kReread},
        {"no key in the key column", [this] { ds.SetSQL("select v, s, n from t"); }, kReread},
        {"closed", [this] { ds.Close(); }, kReread},
        {"no statement to read with", [] {}, " ; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ds.SetSQL("select * from t");
        c.arrange();
        // The comparison is made with a std::string so that it compares the text and not two
        // pointers.
        if (c.what != std::string("closed")) ds.Open();
        const auto before = Cells(ds);
        database.Execute("update t set s='new' where n=2; insert into t values(5,'e',0)");
        EXPECT_FALSE(ds.Patch({2, 5}, c.reread, 0));
        EXPECT_EQ(Cells(ds), before);
        // Undoes the writes by hand, as no transaction surrounds them; the next case needs key 5
        // free and row 2 null again.
        database.Execute("delete from t where n=5; update t set s=null where n=2");
    }
}

// Each round replaces the same 1000 bytes. Were the old ones kept, 200 rounds would add about
// 200,000 bytes, far over the 1024 allowed.
TEST_F(RowPatchTest, RowsPatchedAgainAndAgainHoldOnlyTheirLatestBytes) {
    database.Execute("update t set s=? where n=2", {std::string(1000, 'x')});
    ASSERT_TRUE(ds.Patch({2}, kReread, 0));
    const std::size_t once = ds.MemoryBytes();
    // One transaction around the loop spares a commit for each of the 200 updates.
    database.Execute("begin");
    for (int i = 0; i < 200; ++i) {
        database.Execute("update t set s=? where n=2", {std::string(1000, static_cast<char>('a' + i % 26))});
        ASSERT_TRUE(ds.Patch({2}, kReread, 0));
    }
    database.Execute("commit");
    EXPECT_LE(ds.MemoryBytes(), once + 1024);
    EXPECT_EQ(Cells(ds), Fresh());
    // A full load gives every patched row back.
    ds.Close();
    ds.Open();
    EXPECT_LT(ds.MemoryBytes(), once);
}

// Rows as the table gives them, for Append: each row's cells, "<null>" for a null.
void Fill(db::RowBlock& block, const std::vector<std::vector<const char*>>& rows) {
    for (const auto& row : rows) {
        std::vector<db::CellView> cells;
        // A null pointer gives a null cell, while "" gives a valid pointer with length 0, an empty
        // text.
        for (const char* cell : row) cells.push_back(cell ? db::CellView{cell, std::strlen(cell)} : db::CellView{nullptr, 0});
        // Only a pointer is passed on, so a row must have as many cells as the block has columns,
        // three in these tests.
        block.AddRow(cells.data());
    }
}

TEST_F(RowPatchTest, AppendedRowsEqualAFreshLoad) {
    struct Case {
        const char* what;
        const char* before;  // run, then the result loaded again, before the rows are written
        int recNoAfter;
        bool reserved = false;  // the block made room for many rows after its first
    };
    // Append leaves the cursor on its record, except that an empty result goes from record 0 to 1.
    // In the patched case the cursor is on key 2 as record 2; key 0 comes in before it and makes
    // that 3, and the loss of key 3 behind it changes nothing.
    const Case cases[] = {
        {"a loaded result", "", 2},
        {"an empty result", "delete from t", 1},
        // Rows held apart from the arena: row 2 changed, row 0 added, row 3 gone.
        {"a patched result", "patch", 3},
        {"a loaded result, the rows in room made for many", "", 2, true},
        {"an empty result, which takes over the room made for many", "delete from t", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        database.Execute("begin");
        // "patch" is a mark and not SQL: this case changes the result after loading it, the others
        // change the table before.
        const bool patched = std::string_view(c.before) == "patch";
        if (!patched && *c.before) database.Execute(c.before);
        ds.Close();
        ds.Open();
        ds.MoveBy(1);
        if (patched) {
            database.Execute("update t set s='two' where n=2; insert into t values(0,'zero',0); delete from t where n=3");
            ASSERT_TRUE(ds.Patch({0, 2, 3}, kReread, 0));
        }
        // The block below must spell out these same three rows, as the result is compared with a
        // fresh load. Rows 5 and 6 hold a null and an empty text in opposite columns.
        database.Execute("insert into t values(4,'d',40); insert into t values(5,null,''); insert into t values(6,'',null)");
        db::RowBlock block(3);
        Fill(block, {{"4", "d", "40"}});
        // Room is made after the first row is in, so that row has to survive the growth.
        if (c.reserved) block.Reserve(1000000, std::size_t{16} << 20);
        Fill(block, {{"5", nullptr, ""}, {"6", "", nullptr}});
        if (c.reserved) block.Fit();
        std::vector<std::string> seen;
        struct Events : db::DatasetObserver {
            explicit Events(std::vector<std::string>& s) : seen(s) {}
            void DatasetOpened() override { seen.push_back("opened"); }
            void DatasetClosed() override { seen.push_back("closed"); }
            void CurrentRowChanged() override { seen.push_back("row"); }
            void RowsAboutToBeInserted(int row, int count) override {
                seen.push_back("insert " + std::to_string(row) + "+" + std::to_string(count));
            }
            void RowsInserted() override { seen.push_back("inserted"); }
            std::vector<std::string>& seen;
        } events(seen);
        const int rowsBefore = ds.RecordCount();
        ds.AddObserver(&events);
        ASSERT_TRUE(ds.Append(block));
        ds.RemoveObserver(&events);
        // A successful Append leaves the block empty.
        EXPECT_EQ(block.Rows(), 0);
        EXPECT_EQ(Cells(ds), Fresh());
        EXPECT_EQ(ds.RecNo(), c.recNoAfter);
        // The three rows are announced as one insertion at the old end, and "row" follows only if
        // there was no current row before.
        std::vector<std::string> expected = {"insert " + std::to_string(rowsBefore) + "+3", "inserted"};
        if (rowsBefore == 0) expected.push_back("row");
        EXPECT_EQ(seen, expected);
        // The result stays one a patch can keep current.
        database.Execute("update t set s='five' where n=5");
        EXPECT_TRUE(ds.Patch({5}, kReread, 0));
        EXPECT_EQ(Cells(ds), Fresh());
        database.Execute("rollback");
    }
}

TEST_F(RowPatchTest, RowsThatCannotBeAppendedLeaveTheResultAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::vector<const char*>> rows;
    };
    // The held keys end at 3. Keys 5 and 4 are both above that but fall among themselves. With a
    // limit of 4, three held rows and two new ones make 5. With a limit of 2 the load stopped at
    // key 2, so adding key 4 would leave a gap where key 3 belongs.
    const Case cases[] = {
        {"keys not above the last row's", [] {}, {{"3", "x", "1"}}},
        {"keys not ascending", [] {}, {{"5", "x", "1"}, {"4", "y", "2"}}},
        {"a key that is not a number", [] {}, {{"x", "x", "1"}}},
        {"closed", [this] { ds.Close(); }, {{"4", "x", "1"}}},
        {"other columns", [this] {
             ds.SetSQL("select n, s from t");
             ds.Open();
         }, {{"4", "x", "1"}}},
        {"more rows than it holds", [this] {
             ds.SetHoldLimits(4, UINT64_MAX);
             ds.Close();
             ds.Open();
         }, {{"4", "x", "1"}, {"5", "y", "2"}}},
        {"cut at its limits", [this] {
             ds.SetHoldLimits(2, UINT64_MAX);
             ds.Close();
             ds.Open();
         }, {{"4", "x", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ds.SetSQL("select * from t");
        // The dataset is shared by the cases, so limits set by one are lifted before the next.
        ds.SetHoldLimits(INT_MAX, UINT64_MAX);
        ds.Open();
        c.arrange();
        const auto before = Cells(ds);
        const int recNo = ds.RecNo();
        db::RowBlock block(3);
        Fill(block, c.rows);
        EXPECT_FALSE(ds.Append(block));
        EXPECT_EQ(Cells(ds), before);
        EXPECT_EQ(ds.RecNo(), recNo);
    }
}

}  // namespace
