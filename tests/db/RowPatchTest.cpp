// The rows a connection names as changed, and a held result patched with them.
#include <functional>

#include "tests/db/DbTestSupport.h"

namespace {

using db::Dataset;
using db::RowChangeKind;
using dbtest::DbTest;

constexpr std::string_view kReread = "select * from t where n=?";

// t(n integer primary key, s text, v): keys 1, 2, 3; row 2 holds a null.
class RowPatchTest : public DbTest {
protected:
    void SetUp() override {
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
            for (int c = 0; c < d.FieldCount(); ++c)
                row += d.IsNullAt(r, c) ? "<null>|" : std::string(d.RawAt(r, c)) + "|";
            out.push_back(row);
        }
        return out;
    }
    std::vector<std::string> Fresh() {
        Dataset fresh(database, "Fresh");
        fresh.SetSQL("select * from t");
        fresh.Open();
        return Cells(fresh);
    }

    Dataset ds{database, "Q"};
};

TEST_F(RowPatchTest, WatchNamesTheRowsOrSaysItCannot) {
    struct Case {
        const char* sql;
        std::size_t limit;
        bool complete;
        std::vector<long long> keys;
    };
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
            db::Database::ChangeWatch watch(database, "T", c.limit);
            database.Execute(c.sql);
            changes = watch.Changes();
        }
        database.Execute("rollback");
        EXPECT_EQ(changes.complete, c.complete);
        EXPECT_EQ(changes.Keys(), c.keys);
    }
}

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

TEST_F(RowPatchTest, OtherConnectionsWritesShowInTheDataVersionOnly) {
    const long long before = database.DataVersion();
    db::Database::ChangeWatch watch(database, "t", 100);
    database.Execute("update t set v=5 where n=1");
    EXPECT_EQ(database.DataVersion(), before) << "this connection's own write";
    db::Database other;
    other.SetFileName(database.FileName());
    other.Execute("update t set v=6 where n=2");
    EXPECT_NE(database.DataVersion(), before);
    EXPECT_EQ(watch.Changes().Keys(), (std::vector<long long>{1}));
}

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
        ds.Close();
        ds.Open();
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
        EXPECT_TRUE(ds.Patch(changes.Keys(), kReread, 0));
        EXPECT_EQ(Cells(ds), Fresh());
        EXPECT_EQ(ds.RecNo(), c.recNoAfter);
        EXPECT_EQ(events.seen, c.events);
        ds.RemoveObserver(&events);
        database.Execute("rollback");
    }
}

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
        if (c.what != std::string("closed")) ds.Open();
        const auto before = Cells(ds);
        database.Execute("update t set s='new' where n=2; insert into t values(5,'e',0)");
        EXPECT_FALSE(ds.Patch({2, 5}, c.reread, 0));
        EXPECT_EQ(Cells(ds), before);
        database.Execute("delete from t where n=5; update t set s=null where n=2");
    }
}

TEST_F(RowPatchTest, RowsPatchedAgainAndAgainHoldOnlyTheirLatestBytes) {
    database.Execute("update t set s=? where n=2", {std::string(1000, 'x')});
    ASSERT_TRUE(ds.Patch({2}, kReread, 0));
    const std::size_t once = ds.MemoryBytes();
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

}  // namespace
