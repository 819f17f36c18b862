// A result read on a thread of its own while the program waits: taken over
// when the file is as it was, dropped when told to stop, refused when another
// connection wrote meanwhile.
#include "db/BackgroundLoad.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/db/DbTestSupport.h"

namespace {

using db::BackgroundLoad;
using db::Dataset;
using dbtest::DbTest;

constexpr const char* kSelect = "select * from t";

class BackgroundLoadTest : public DbTest {
protected:
    void SetUp() override {
        database.Execute(
            "create table t(n integer primary key, s text, v);"
            "insert into t values(1,'a',10); insert into t values(2,null,20); insert into t values(3,'c',30);");
    }

    // Every cell, null marked, row by row.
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

    // A commit by a connection of its own, as another program makes one.
    void WriteElsewhere(const std::string& sql) {
        db::Database other;
        other.SetFileName(dir.File("test.db"));
        other.Execute(sql);
    }

    Dataset into{database, "Q"};
};

TEST_F(BackgroundLoadTest, UnchangedFileHandsOverTheResultAsAReadOfItsOwnWould) {
    const long long since = database.DataVersion();
    BackgroundLoad load(database, kSelect);
    dbtest::RecordingObserver observer;
    into.AddObserver(&observer);
    into.SetSQL(kSelect);
    ASSERT_TRUE(load.Take(into, since));
    into.RemoveObserver(&observer);

    ASSERT_TRUE(into.Active());
    EXPECT_EQ(Cells(into), (std::vector<std::string>{"1|a|10|", "2|<null>|20|", "3|c|30|"}));
    EXPECT_EQ(into.Fields(2).AsInteger(), 10);  // fields read the taken rows, cursor on the first
    EXPECT_EQ(into.RecNo(), 1);
    EXPECT_EQ(into.LoadedVersion(), database.DataVersion());
    EXPECT_EQ(observer.events, std::vector<std::string>{"opened"});

    // The result taken over is patched like one this connection read.
    database.Execute("update t set s='b' where n=2");
    ASSERT_TRUE(into.Patch({2}, "select * from t where n=?", 0, {2}));
    EXPECT_EQ(into.TextAt(1, 1), "b");
}

TEST_F(BackgroundLoadTest, AnotherConnectionsCommitMeanwhileRefusesTheResult) {
    // Before the read starts, while it runs or after it ended: in each case
    // the file may differ from what was read, and the caller reads again.
    for (const int when : {0, 1, 2}) {
        SCOPED_TRACE(when);
        Dataset target(database, "Target");
        target.SetSQL(kSelect);
        const long long since = database.DataVersion();
        if (when == 0) WriteElsewhere("insert into t values(10,'x',0)");
        BackgroundLoad load(database, kSelect);
        if (when == 1) WriteElsewhere("update t set s='y' where n=1");
        if (when == 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            WriteElsewhere("delete from t where n=3");
        }
        EXPECT_FALSE(load.Take(target, since));
        EXPECT_FALSE(target.Active());
        target.Open();
        Dataset fresh(database, "Fresh");
        fresh.SetSQL(kSelect);
        fresh.Open();
        EXPECT_EQ(Cells(target), Cells(fresh));
    }
    EXPECT_EQ(Query("select group_concat(n) from t"), std::vector<std::string>{"1,2,10"});
}

TEST_F(BackgroundLoadTest, FailedReadOrUnknownVersionHandsNothingOver) {
    {
        BackgroundLoad load(database, "select * from missing");
        Dataset target(database, "Target");
        EXPECT_FALSE(load.Take(target, database.DataVersion()));
        EXPECT_FALSE(target.Active());
    }
    {
        BackgroundLoad load(database, kSelect);
        EXPECT_FALSE(load.Take(into, -1));  // the version could not be read before
        EXPECT_FALSE(into.Active());
    }
}

TEST_F(BackgroundLoadTest, DroppingStopsARunningReadAndReleasesTheFile) {
    into.SetSQL(kSelect);
    into.Open();
    const auto before = Cells(into);
    // A drop that does not stop the read would wait for ever: the run ends
    // with a word instead.
    std::atomic<bool> dropped{false};
    std::thread watchdog([&dropped] {
        for (int i = 0; i < 600 && !dropped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!dropped) {
            std::fputs("the dropped read is still running after 30 s\n", stderr);
            std::abort();
        }
    });
    {
        // Reads the table for ever unless stopped: the drop must end it.
        BackgroundLoad load(database,
                            "with recursive c(x) as (select 1 union all select x+1 from c) "
                            "select count(*) from c join t on t.n=1");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    dropped = true;
    watchdog.join();
    EXPECT_EQ(Cells(into), before);  // nothing of the dropped read reaches the program's result
    // No read holds the file any more: another connection gets it for itself at once.
    db::Database other;
    other.SetFileName(dir.File("test.db"));
    other.SetBusyTimeout(0);
    EXPECT_EQ(dbtest::ErrorOf([&] { other.Execute("begin exclusive; delete from t; commit"); }), "<no error>");
}

}  // namespace
