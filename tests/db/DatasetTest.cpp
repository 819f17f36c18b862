// A dataset's result, cursor, fields, bound views and storage; what does not
// depend on the engine's own texts or limits also on the private server.
#include <climits>
#include <functional>
#include <memory>

#include "tests/db/DbTestSupport.h"

namespace db {
// Lets a test lower the private limit, so that the refusal can be reached with a few bytes instead
// of a result of several GiB.
struct DatasetTestPeer {
    static void SetArenaLimit(Dataset& ds, std::uint64_t bytes) { ds.arenaLimit_ = bytes; }
};
}  // namespace db

namespace {

using db::Dataset;
using dbtest::DbTest;
using dbtest::ErrorOf;
using dbtest::RecordingObserver;
using Strings = std::vector<std::string>;

// Three rows: (1, 'a'), (2, 'b'), (3, 'c').
class DatasetTest : public DbTest {
protected:
    // Leaves the dataset closed with its text set, so a test starts with no recorded events and
    // may change the text or open it directly.
    void SetUp() override {
        database.Execute(
            "create table t(n integer, s text);"
            "insert into t values(1,'a'); insert into t values(2,'b'); insert into t values(3,'c');");
        ds.SetSQL("select n, s from t");
        ds.AddObserver(&observer);
    }

    // Built after the base class's database and destroyed before it, so the dataset does not
    // outlive the connection it reads from.
    Dataset ds{database, "Q"};
    RecordingObserver observer;
};

class EngineDatasetTest : public dbtest::OnBothEngines<DatasetTest> {
protected:
    // An engine's own words: the file's word for word, the server's holding `server`.
    void ExpectError(const std::string& message, const std::string& file, const std::string& server) const {
        // The file engine's text is compared whole. The server wraps its reason in further
        // wording, so there just the telling part is looked for, and the full message is printed
        // if it is absent.
        if (GetParam() == dbtest::Engine::File)
            EXPECT_EQ(message, file);
        else
            EXPECT_NE(message.find(server), std::string::npos) << message;
    }
};

// Has no table and no dataset of its own, which leaves the name t free for tests that create it
// with other contents.
class EngineDbTest : public dbtest::OnBothEngines<DbTest> {};

TEST_P(EngineDatasetTest, CursorMovesAndFlags) {
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
    struct Step {
        const char* what;
        std::function<int()> op;
        int returned, recNo;
        bool bof, eof;
    };
    // The steps build on one another: each starts where the one before left the cursor. Eof is set
    // by an attempt to pass the last row, not by standing on it: from row 1, MoveBy(2) returns 2
    // with Eof false, and the following Next stays on row 3 and sets it. Last sets it at once. The
    // INT_MIN and INT_MAX steps need the distance clamped without overflow: from row 3 the move is
    // -2, from row 1 it is 2.
    const Step steps[] = {
        {"open", [] { return 0; }, 0, 1, true, false},
        {"MoveBy 5", [&] { return ds.MoveBy(5); }, 2, 3, false, true},
        {"MoveBy 1 at Eof", [&] { return ds.MoveBy(1); }, 0, 3, false, true},
        {"MoveBy -1", [&] { return ds.MoveBy(-1); }, -1, 2, false, false},
        {"MoveBy -5", [&] { return ds.MoveBy(-5); }, -1, 1, true, false},
        {"MoveBy -1 at Bof", [&] { return ds.MoveBy(-1); }, 0, 1, true, false},
        {"MoveBy 0", [&] { return ds.MoveBy(0); }, 0, 1, true, false},
        {"MoveBy 2 exactly to the end", [&] { return ds.MoveBy(2); }, 2, 3, false, false},
        {"Next past the end", [&] { ds.Next(); return 0; }, 0, 3, false, true},
        {"First", [&] { ds.First(); return 0; }, 0, 1, true, false},
        {"Next", [&] { ds.Next(); return 0; }, 0, 2, false, false},
        {"Last", [&] { ds.Last(); return 0; }, 0, 3, false, true},
        {"MoveBy INT_MIN", [&] { return ds.MoveBy(INT_MIN); }, -2, 1, true, false},
        {"MoveBy INT_MAX", [&] { return ds.MoveBy(INT_MAX); }, 2, 3, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.op(), s.returned);
        EXPECT_EQ(ds.RecNo(), s.recNo);
        EXPECT_EQ(ds.Bof(), s.bof);
        EXPECT_EQ(ds.Eof(), s.eof);
        // Column n equals the row number and s the matching letter, so row 3 must read 3 and 'c'.
        // This catches a cursor that reports one row while the fields read another.
        EXPECT_EQ(ds.Fields(0).AsInteger(), s.recNo);
        EXPECT_EQ(ds.Fields(1).Text(), std::string(1, static_cast<char>('a' + s.recNo - 1)));
    }
}

TEST_P(EngineDatasetTest, ResultWithoutRows) {
    ds.SetSQL("select n, s from t where n > 9");
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.RecNo(), 0);
    // With no row to stand on, both flags hold together and RecNo is 0, where a result with rows
    // starts at 1. Moves return 0 and tell observers nothing.
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.MoveBy(1), 0);
    EXPECT_EQ(ds.MoveBy(-1), 0);
    ds.First();
    ds.Last();
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    EXPECT_EQ(ds.RecNo(), 0);
    // No current row is not the same as a stored null: here the integer field's text is empty and
    // its value is Null, while a stored null in such a column reads as "0".
    EXPECT_EQ(ds.Fields(0).Text(), "");
    EXPECT_EQ(ds.Fields(0).AsInteger(), 0);
    EXPECT_TRUE(ds.Fields(0).Value().IsNull());
    // The text field fails where the integer field gave 0, because its empty text is put through
    // the conversion to a number.
    EXPECT_EQ(ErrorOf([&] { ds.Fields(1).AsInteger(); }), "'' is not a valid integer value");
    EXPECT_EQ(ErrorOf([&] { ds.Fields(1).Value().AsString(); }),
              "Could not convert variant of type (Null) into type (String)");
    EXPECT_EQ(observer.events, Strings{"opened"});
}

TEST_P(EngineDatasetTest, StatementWithoutResultRunsAtOpen) {
    ds.SetSQL("delete from t");
    ds.Open();
    // Such a statement leaves the dataset active with no fields and no rows, so callers can't take
    // Active to mean that there are columns to read.
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_EQ(Query("select count(*) from t"), Strings{"0"});
}

// The file's engine runs the first statement of a text and leaves the rest
// (the SQL editor refuses several before that); the server refuses the text.
TEST_F(DatasetTest, OnlyTheFirstStatementRuns) {
    ds.SetSQL("insert into t values(4,'d');\r\ninsert into t values(5,'e')");
    ds.Open();
    EXPECT_EQ(Query("select n from t"), (Strings{"1", "2", "3", "4"}));

    // The rest is not even parsed: the text after the semicolon is no valid SQL, yet Open
    // succeeds. The four rows are the three from the set-up and the one inserted above.
    ds.SetSQL("select n from t; this is no statement at all");
    EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "<no error>");
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(DatasetTest, InactiveDatasetRefusesTheCursor) {
    // MoveBy(0) is included because the check for a closed dataset comes before the distance is
    // looked at. The two readers below answer 0 instead of throwing.
    const std::function<void()> moves[] = {
        [&] { ds.First(); }, [&] { ds.Last(); }, [&] { ds.Next(); }, [&] { ds.MoveBy(1); },
        [&] { ds.MoveBy(0); },
    };
    for (const auto& move : moves) {
        EXPECT_EQ(ErrorOf(move), "Q: Cannot perform this operation on a closed dataset");
    }
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.RecNo(), 0);
}

TEST_P(EngineDatasetTest, OpenOnActiveKeepsTheOldRows) {
    ds.Open();
    database.Execute("insert into t values(4,'d')");
    // Open on an active dataset does nothing, so the rows copied by the first Open stay and the
    // fourth is not seen. Close followed by Open, or ExecSQL, is needed to read again.
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.Close();
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 4);
    ds.Next();
    ds.ExecSQL();  // reads again from the first row
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_P(EngineDatasetTest, ChangingTheTextClosesAndEmptiesParams) {
    const std::function<void()> changes[] = {
        [&] { ds.AddSQL("and n > ?"); },
        [&] { ds.SetSQL("select n from t"); },
        [&] { ds.ClearSQL(); },
    };
    for (const auto& change : changes) {
        ds.SetSQL("select n, s from t where n < ?");
        // Must follow SetSQL, which empties the parameters. With 3 bound, n < ? gives the two rows
        // asserted below.
        ds.SetParams({3LL});
        ds.Open();
        ASSERT_EQ(ds.RecordCount(), 2);
        // Drops the "opened" event, so that what follows is due to the change of text alone.
        observer.events.clear();
        change();
        EXPECT_FALSE(ds.Active());
        EXPECT_TRUE(ds.GetParams().empty());
        EXPECT_EQ(observer.events, Strings{"closed"});
    }
}

TEST_P(EngineDatasetTest, TextIsLinesEndedByCrLf) {
    // CR LF, a lone LF and a lone CR each end a line, and the break at the very end adds no empty
    // line. SQLText puts CR LF after every line, the last included, whatever the text used before.
    ds.SetSQL("select n\r\nfrom t\nwhere n > 1\rorder by n desc\r\n");
    EXPECT_EQ(ds.SQL(), (Strings{"select n", "from t", "where n > 1", "order by n desc"}));
    ds.AddSQL("limit 1");
    EXPECT_EQ(ds.SQLText(), "select n\r\nfrom t\r\nwhere n > 1\r\norder by n desc\r\nlimit 1\r\n");
    ds.Open();
    EXPECT_EQ(ColumnTexts(ds, 0), Strings{"3"});
}

TEST_P(EngineDatasetTest, BlankTextIsNoQuery) {
    // Semicolons and comments count as blank, so the text is refused with the dataset's own
    // message on both engines, before any observer is told of an open.
    const char* texts[] = {"", " \r\n\t \r\n", ";", "  ; ;\r\n", "-- only a note\r\n"};
    for (const char* text : texts) {
        ds.SetSQL(text);
        EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "no query specified") << '"' << text << '"';
        EXPECT_FALSE(ds.Active());
    }
    EXPECT_TRUE(observer.events.empty());
}

TEST_P(EngineDatasetTest, FailedOpenHoldsNothing) {
    // The second row fails while it is read, after the first was taken.
    database.Execute("create table big(v bigint)");
    database.Execute("insert into big values(1)");
    // The smallest 64-bit integer has no positive counterpart, so abs(v) overflows on this row
    // after returning 1 for the first.
    database.Execute("insert into big values(-9223372036854775808)");
    struct Case {
        const char* sql;
        const char* fileMessage;
        const char* serverMessage;
    };
    const Case cases[] = {
        {"select * from nosuch", "no such table: nosuch", "\"nosuch\" does not exist"},
        {"select abs(v) from big", "integer overflow", "out of range"},
    };
    for (const Case& c : cases) {
        ds.SetSQL(c.sql);
        ExpectError(ErrorOf([&] { ds.Open(); }), c.fileMessage, c.serverMessage);
        EXPECT_FALSE(ds.Active());
        // By the time the second case fails, the column and one row were already known. Both must
        // be dropped with their storage, or a closed dataset would show part of a result.
        EXPECT_EQ(ds.FieldCount(), 0);
        EXPECT_EQ(ds.RecordCount(), 0);
        EXPECT_EQ(ds.MemoryBytes(), 0u);
    }
    EXPECT_TRUE(observer.events.empty());
}

TEST_F(DatasetTest, FieldLookupFailures) {
    ds.Open();
    EXPECT_EQ(ErrorOf([&] { ds.Fields(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { ds.Fields(-1); }), "List index out of bounds (-1)");
    // The const overload has its own path to the field and must check the index as well.
    EXPECT_EQ(ErrorOf([&] { std::as_const(ds).Fields(7); }), "List index out of bounds (7)");
    EXPECT_EQ(ErrorOf([&] { ds.FieldByName("nope"); }), "Q: Field 'nope' not found");
    // FindField answers a missing name with null where FieldByName throws, so its callers have to
    // test the pointer. The address comparison below shows that lookup by name and by index give
    // the same field object.
    EXPECT_EQ(ds.FindField("nope"), nullptr);
    EXPECT_EQ(&ds.FieldByName("N"), &ds.Fields(0));
}

TEST_F(DbTest, FieldByNameIgnoresOnlyAsciiCase) {
    database.Execute("create table passinfo(ID integer, passwords text, \"K\xC1\" text)");
    db::Dataset ds(database, "PassQuery");
    ds.SetSQL("select * from passinfo");
    ds.Open();
    EXPECT_EQ(ds.FieldByName("PASSWORDS").FieldName(), "passwords");
    EXPECT_EQ(ds.FieldByName("k\xC1").FieldName(), "K\xC1");
    // 0xC1 and 0xE1 are different characters' bytes, not letter cases.
    EXPECT_EQ(ErrorOf([&] { ds.FieldByName("K\xE1"); }), "PassQuery: Field 'K\xE1' not found");
}

TEST_F(DbTest, CodePage936BytesPassUnchanged) {
    const std::string number = "\xB1\xE0\xBA\xC5";  // a column name
    const std::string name = "\xD5\xC5\xC8\xFD";
    const std::string broken = "\xFF\x80\xB1";       // not valid code page 936
    database.Execute("create table \xD0\xC5\xCF\xA2(\"" + number + "\" integer primary key, " +
                     "\xD0\xD5\xC3\xFB text)");
    // One value arrives as a bound parameter and the next inside the statement text, so both ways
    // into the engine are checked. The null key lets SQLite number the rows 1 and 2.
    database.Execute("insert into \xD0\xC5\xCF\xA2 values(null, ?)", {name});
    database.Execute("insert into \xD0\xC5\xCF\xA2 values(null, '" + broken + "')");

    db::Dataset ds(database, "Q");
    ds.SetSQL("select * from \xD0\xC5\xCF\xA2 where \xD0\xD5\xC3\xFB = ? or \xD0\xD5\xC3\xFB = ?");
    // The comparison in the where clause works on bytes too: both rows are found, even the one
    // whose text is not valid in any encoding the engine knows.
    ds.SetParams({name, broken});
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.Fields(0).FieldName(), number);
    EXPECT_EQ(ds.Fields(1).FieldName(), "\xD0\xD5\xC3\xFB");
    EXPECT_EQ(ds.FieldByName(number).Kind(), db::FieldKind::Integer);
    EXPECT_EQ(ColumnTexts(ds, 1), (Strings{name, broken}));
    EXPECT_EQ(ds.Fields(1).Value().AsString(), name);
    EXPECT_EQ(ds.RawAt(1, 1), broken);
}

TEST_P(EngineDbTest, StoredNullsReadAsZeroOrEmpty) {
    database.Execute("create table t(n integer, s text); insert into t values(null, null)");
    db::Dataset ds(database, "Q");
    ds.SetSQL("select n, s from t");
    ds.Open();
    // A null in an integer column reads as "0" and in a text column as "", and Value gives the
    // same instead of Null. IsNull and IsNullAt are the way to tell a stored null from a real 0 or
    // empty text.
    EXPECT_EQ(ds.Fields(0).Text(), "0");
    EXPECT_EQ(ds.Fields(0).Value().AsString(), "0");
    EXPECT_EQ(ds.Fields(1).Text(), "");
    EXPECT_EQ(ds.Fields(1).Value(), db::Value::FromText(""));
    EXPECT_TRUE(ds.Fields(0).IsNull());
    EXPECT_TRUE(ds.IsNullAt(0, 1));
}

TEST_P(EngineDatasetTest, ParamsBindInOrderAndExtraOnesFail) {
    ds.SetSQL("select n from t where n = ? or s = ?");
    // Values go to the placeholders by position: 2 to n and "c" to s, which finds rows 2 and 3.
    ds.SetParams({2LL, std::string("c")});
    ds.Open();
    EXPECT_EQ(ColumnTexts(ds, 0), (Strings{"2", "3"}));

    ds.SetSQL("select n from t");
    // One value for a text with no placeholder fails at Open, on either engine and in its own
    // words, rather than being ignored.
    ds.SetParams({1LL});
    ExpectError(ErrorOf([&] { ds.Open(); }), "column index out of range", "supplies 1 parameters");
    EXPECT_FALSE(ds.Active());
}

TEST_P(EngineDatasetTest, ObserversAreToldOfEveryChange) {
    // Events follow real changes of row: Next goes to 2, MoveBy(-1) back to 1 and Last to 3, which
    // makes three "row" entries. MoveBy(0), First on row 1 and the second Close add nothing, and
    // an open is not followed by a "row" of its own.
    ds.Open();
    ds.Next();
    ds.MoveBy(0);
    ds.MoveBy(-1);
    ds.First();  // already there
    ds.Last();
    ds.Close();
    ds.Close();
    ds.ExecSQL();
    EXPECT_EQ(observer.events,
              (Strings{"opened", "row", "row", "row", "closed", "opened"}));
}

// Removes itself and another observer when told that the dataset opened.
class LeavingObserver : public RecordingObserver {
public:
    LeavingObserver(Dataset& ds, db::DatasetObserver* other) : ds_(ds), other_(other) {}
    void DatasetOpened() override {
        // Records first, so the event is kept even though the observer then leaves the list that
        // is being gone through.
        RecordingObserver::DatasetOpened();
        ds_.RemoveObserver(this);
        ds_.RemoveObserver(other_);
    }

private:
    Dataset& ds_;
    // Borrowed; the test keeps the object alive.
    db::DatasetObserver* other_;
};

TEST_F(DatasetTest, ObserversMayLeaveWhileBeingTold) {
    auto removed = std::make_unique<RecordingObserver>();
    LeavingObserver leaving(ds, removed.get());
    RecordingObserver staying;
    ds.RemoveObserver(&observer);
    // The order matters: leaving is told first and takes out both itself and the next one. The
    // removed observer must then get no call although it was listed when the telling began, and
    // staying must still be reached although the list became shorter.
    ds.AddObserver(&leaving);
    ds.AddObserver(removed.get());
    ds.AddObserver(&staying);
    ds.AddObserver(&staying);  // once only
    ds.Open();
    ds.Next();
    EXPECT_EQ(leaving.events, Strings{"opened"});
    EXPECT_TRUE(removed->events.empty());
    EXPECT_EQ(staying.events, (Strings{"opened", "row"}));
}

TEST_P(EngineDatasetTest, DrawRowScopeReadsAnotherRowWithoutMoving) {
    ds.Open();
    observer.events.clear();
    {
        // Scope rows count from 0, so 2 is the third row, "c", while RecNo counts from 1 and stays
        // at 1 throughout. Fields read through the scope's row by index and by name alike.
        Dataset::DrawRowScope outer(ds, 2);
        EXPECT_EQ(ds.Fields(1).Text(), "c");
        EXPECT_EQ(ds.ReadRow(), 2);
        {
            Dataset::DrawRowScope inner(ds, 1);
            EXPECT_EQ(ds.FieldByName("s").Text(), "b");
        }
        // The end of the inner scope brings back the outer scope's row 2, not the cursor's row.
        EXPECT_EQ(ds.Fields(0).AsInteger(), 3);
        EXPECT_EQ(ds.RecNo(), 1);
    }
    EXPECT_EQ(ds.Fields(1).Text(), "a");
    {
        // Row 3 lies one past the end. It turns into -1 and the fields read as having no row, so a
        // view may ask for a row that isn't there.
        Dataset::DrawRowScope beyond(ds, 3);
        EXPECT_EQ(ds.ReadRow(), -1);
        EXPECT_EQ(ds.Fields(1).Text(), "");
    }
    EXPECT_EQ(ds.ReadRow(), 0);
    EXPECT_TRUE(observer.events.empty());
}

TEST_P(EngineDatasetTest, CellsOutsideTheResultReadAsNothing) {
    ds.Open();
    // The arguments are row, then column, both from 0. Outside the result these readers give empty
    // text or Null, unlike Fields, which throws for a bad index.
    EXPECT_EQ(ds.RawAt(0, 1), "a");
    EXPECT_EQ(ds.RawAt(3, 0), "");
    EXPECT_EQ(ds.RawAt(0, 2), "");
    EXPECT_EQ(ds.TextAt(-1, 0), "");
    EXPECT_TRUE(ds.IsNullAt(0, -1));
    EXPECT_TRUE(ds.ValueAt(5, 0).IsNull());
    EXPECT_EQ(ds.ValueAt(2, 0), db::Value::FromInteger(3));
}

TEST_P(EngineDatasetTest, ClosingTheDatabaseClosesItsDatasets) {
    {
        // Destroyed while open, so it has to take itself off the database's list; otherwise the
        // Close below would reach a dataset that no longer exists.
        Dataset other(database, "Other");  // gone before the database closes
        other.SetSQL("select 1");
        other.Open();
    }
    ds.Open();
    database.Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(observer.events, (Strings{"opened", "closed"}));
    // The text outlives the Close, and opening the dataset brings the connection back without a
    // call to database.Open.
    ds.Open();  // connects again
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(DbTest, DatasetOutlivingItsDatabase) {
    auto owner = std::make_unique<db::Database>();
    owner->SetFileName(dir.File("other.db"));
    RecordingObserver observer;
    Dataset ds(*owner, "Q");
    ds.AddObserver(&observer);
    ds.SetSQL("select 1");
    ds.Open();
    // The database closes its open datasets as it goes and they must forget it: the later Open has
    // to notice this and throw instead of using a destroyed object.
    owner.reset();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(observer.events, (Strings{"opened", "closed"}));
    EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Q: the database is gone");
}

TEST_P(EngineDatasetTest, ReopenedResultHoldsWhatItHolds) {
    database.Execute("delete from t");
    for (int i = 0; i < 3; ++i)
        database.Execute("insert into t values(?, ?)", {static_cast<long long>(i), std::string(100000, 'x')});
    ds.SetSQL("select s from t order by n");
    ds.Open();
    // Three values of 100000 bytes make 300000. The upper bound leaves room for bookkeeping but
    // not for a buffer that was doubled and left so.
    EXPECT_GE(ds.MemoryBytes(), 300000u);
    EXPECT_LT(ds.MemoryBytes(), 400000u);
    database.Execute("delete from t where n > 0");
    const std::size_t held = ds.MemoryBytes();
    ds.Close();  // keeps the storage for the next Open
    EXPECT_EQ(ds.MemoryBytes(), held);
    ds.Open();  // the same text, now a third of the size
    EXPECT_EQ(ds.RawAt(0, 0), std::string(100000, 'x'));
    // Just the row with n = 0 remains, about 100000 bytes. Reusing the storage of the larger
    // result must not mean holding on to its size.
    EXPECT_LT(ds.MemoryBytes(), 130000u);
    database.Execute("insert into t values(9, 'y')");
    ds.Close();
    ds.Open();
    EXPECT_EQ(ColumnTexts(ds, 0), (Strings{std::string(100000, 'x'), "y"}));

    // A failed Open gives the kept storage back.
    database.Execute("insert into t values(10, 'z')");
    // Changing the text closes the dataset, and a Close keeps the storage. It is the failing Open
    // that has to release it, down to 0.
    ds.SetSQL("select s from t union all select n/0 from nosuch");
    ExpectError(ErrorOf([&] { ds.Open(); }), "no such table: nosuch", "\"nosuch\" does not exist");
    EXPECT_EQ(ds.MemoryBytes(), 0u);
}

TEST_P(EngineDatasetTest, ResultPastTheArenaLimitIsRefused) {
    // With a limit of 5 bytes, "abc" takes 3 and fits; adding "def" makes 6 and is refused. The
    // message names 4 GiB whatever limit is set.
    db::DatasetTestPeer::SetArenaLimit(ds, 5);
    ds.SetSQL("select s from t");
    ds.Open();  // "abc": 3 bytes
    EXPECT_GT(ds.MemoryBytes(), 0u);
    database.Execute("insert into t values(4, 'def')");
    ds.Close();
    EXPECT_EQ(ErrorOf([&] { ds.Open(); }),
              "The result is too large to hold in memory: its values pass 4 GiB");
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.MemoryBytes(), 0u);
}

// A view that need not follow every move, as the record grid.
class LaggingObserver : public db::DatasetObserver {
public:
    explicit LaggingObserver(Dataset& ds) : ds_(ds) {}
    void DatasetOpened() override { events.push_back("opened"); }
    void DatasetClosed() override { events.push_back("closed"); }
    // Adds the row number, so the test can tell that the late event reports where the cursor ended
    // and not the first move held back.
    void CurrentRowChanged() override { events.push_back("row " + std::to_string(ds_.RecNo())); }
    // This answer makes a Walk hold back the row events for this observer. Opened and closed are
    // still told at once.
    bool FollowsEveryMove() const override { return false; }
    std::vector<std::string> events;

private:
    Dataset& ds_;
};

TEST_F(DatasetTest, WalkTellsALaggingViewOnceWhenItEnds) {
    LaggingObserver lagging(ds);
    ds.AddObserver(&lagging);
    struct Case {
        const char* what;
        std::function<void()> walk;
        Strings following;  // what an observer following every move is told
        Strings lagging;    // what the lagging view is told
    };
    const Case cases[] = {
        {"every row",
         [&] {
             Dataset::Walk walk(ds);
             // First does not move, two calls of Next do, and the third sets Eof on row 3. That
             // gives two "row" events to the following observer, and one "row 3" to the lagging
             // view when the walk is destroyed.
             for (ds.First(); !ds.Eof(); ds.Next()) {
             }
             EXPECT_TRUE(lagging.events.empty());  // nothing while it runs
         },
         {"row", "row"},
         {"row 3"}},
        {"no move at all",
         [&] {
             Dataset::Walk walk(ds);
             ds.First();
         },
         {},
         {}},
        {"nested: told when the outer one ends",
         [&] {
             Dataset::Walk outer(ds);
             {
                 Dataset::Walk inner(ds);
                 ds.Last();
             }
             EXPECT_TRUE(lagging.events.empty());
             // Last went to row 3 inside the inner walk, whose end told nothing. This step goes to
             // row 2, and the outer end reports that row once.
             ds.MoveBy(-1);
         },
         {"row", "row"},
         {"row 2"}},
        {"reopened midway: the open says where the cursor is",
         [&] {
             Dataset::Walk walk(ds);
             // Leaves a move still to be told when the dataset closes. The reopening replaces it,
             // so no "row" follows at the end of the walk.
             ds.Last();
             ds.Close();
             ds.Open();
         },
         {"row", "closed", "opened"},
         {"closed", "opened"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the cursor back on row 1 for each case; the events this causes are cleared before
        // the walk starts.
        ds.Close();
        ds.Open();
        observer.events.clear();
        lagging.events.clear();
        c.walk();
        EXPECT_EQ(observer.events, c.following);
        EXPECT_EQ(lagging.events, c.lagging);
    }
    // Outside a walk the lagging view follows every move like any other.
    ds.First();
    lagging.events.clear();
    ds.Next();
    ds.Next();
    EXPECT_EQ(lagging.events, (Strings{"row 2", "row 3"}));
    // The observer is a local, while the dataset belongs to the fixture and lives longer, so it
    // must be taken off the list before it goes.
    ds.RemoveObserver(&lagging);
}

// A result far larger than the room first reserved for it (a database held
// in memory has no file to size it by) grows many times; every cell and null
// mark must survive each move of its storage.
TEST_F(DatasetTest, ResultGrowingPastItsRoomKeepsEveryCell) {
    db::Database memory;
    memory.SetFileName(std::string(db::Database::kInMemory));
    Dataset big(memory, "Big");
    // Every seventh x gives a null; otherwise x is padded with zeros to x % 50 characters. For 120
    // that is 20 characters, 17 of them zeros, and for 101 the width 1 leaves "101". The uneven
    // lengths make a wrong offset show up as wrong text.
    big.SetSQL("with recursive n(x) as (select 1 union all select x + 1 from n limit 60000) "
               "select x, case when x % 7 = 0 then null else printf('%0*d', x % 50, x) end from n");
    big.Open();
    ASSERT_EQ(big.RecordCount(), 60000);
    std::size_t textBytes = 0;
    for (int row = 0; row < 60000; ++row) {
        const int x = row + 1;
        ASSERT_EQ(big.RawAt(row, 0), std::to_string(x)) << row;
        textBytes += std::to_string(x).size();
        if (x % 7 == 0) {
            ASSERT_TRUE(big.IsNullAt(row, 1)) << row;
            continue;
        }
        ASSERT_FALSE(big.IsNullAt(row, 1)) << row;
        std::string expected = std::to_string(x);
        const std::size_t width = static_cast<std::size_t>(x % 50);
        if (expected.size() < width) expected.insert(0, width - expected.size(), '0');
        ASSERT_EQ(big.RawAt(row, 1), expected) << row;
        textBytes += expected.size();
    }
    // What it holds costs what it holds: the room is given back, to the page.
    const std::size_t raw = textBytes + 4 * 120000 + 120000 / 8;
    EXPECT_GE(big.MemoryBytes(), raw);
    EXPECT_LT(big.MemoryBytes(), raw + 3 * 4096);
}

}  // namespace

namespace {

// Says "stop" once it has been asked `stopAfter` times.
class CountingWatcher : public db::StatementWatcher {
public:
    explicit CountingWatcher(long long stopAfter) : stopAfter_(stopAfter) {}
    // With 20 the first twenty calls return true and the 21st false, so a count of 21 also shows
    // that nobody asked again after the refusal.
    bool KeepRunning() override { return ++asked <= stopAfter_; }
    long long asked = 0;

private:
    long long stopAfter_;
};

// The recursion has no end condition, so without a watcher a statement built on it would not
// finish.
const char kEndless[] = "with recursive c(x) as (select 1 union all select x+1 from c) select x from c";

// A watched statement that is told to stop fails with the engine's
// "interrupted" and changes nothing; once the scope ends nothing watches.
TEST_F(DatasetTest, AWatchedStatementStopsWhenTheWatcherSaysSo) {
    struct Case {
        const char* what;
        std::string sql;
    };
    const Case cases[] = {
        {"endless select", kEndless},
        {"endless insert", std::string("insert into t(n) ") + (kEndless + 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the watch scope, so it outlives the watching and its count can be read
        // afterwards.
        CountingWatcher watcher(20);
        Dataset endless(database, "endless");
        endless.SetSQL(c.sql);
        {
            db::Database::WatchScope watching(database, watcher);
            EXPECT_EQ(ErrorOf([&] { endless.Open(); }), "interrupted");
        }
        EXPECT_EQ(watcher.asked, 21);
        EXPECT_FALSE(endless.Active());
        ds.Close();
        ds.Open();
        // Still three rows after the endless insert: SQLite undoes an interrupted statement as a
        // whole.
        EXPECT_EQ(ds.RecordCount(), 3);
        // Unwatched again: a statement runs to its end without asking.
        endless.SetSQL("with recursive c(x) as (select 1 union all select x+1 from c where x < 100000) select x from c");
        endless.Open();
        EXPECT_EQ(endless.RecordCount(), 100000);
        EXPECT_EQ(watcher.asked, 21);
    }
}

// Held rows stop at the row limit or once the held bytes pass the byte limit;
// the statement still runs to its end.
TEST_F(DatasetTest, HoldLimitsBoundTheHeldRows) {
    struct Case {
        int rows;
        std::uint64_t bytes;
        int held;
    };
    // A row holds 1000 letters and the digits of x, 1001 bytes for x below 10. With a limit of
    // 3000, two rows make 2002 and reading goes on; the third makes 3003 and is the last one held.
    // The row that passes the limit is kept, so even a limit of 1 byte holds one row, while a row
    // limit of 0 holds none.
    const Case cases[] = {{2, UINT64_MAX, 2}, {0, UINT64_MAX, 0}, {10, 3000, 3}, {10, 1, 1}, {INT_MAX, UINT64_MAX, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Dataset limited(database, "limited");
        limited.SetHoldLimits(c.rows, c.bytes);
        limited.SetSQL("with recursive c(x) as (select 1 union all select x+1 from c where x < 10) "
                       "select x, printf('%.1000c', 'y') from c");
        limited.Open();
        EXPECT_EQ(limited.RecordCount(), c.held);
        if (c.held > 0) {
            limited.Last();
            // The rows held are the first ones: the last of them has x equal to their count.
            EXPECT_EQ(limited.Fields(0).Text(), std::to_string(c.held));
        }
    }
    // The rest of the statement still runs: an insert past the limit is whole.
    Dataset inserting(database, "inserting");
    inserting.SetHoldLimits(1, UINT64_MAX);
    inserting.SetSQL("insert into t(n) with recursive c(x) as (select 1 union all select x+1 from c where x < 50) "
                     "select x from c returning n");
    // One returned row is held, but all 50 inserts take place: 3 + 50 gives the 53 rows counted
    // below.
    inserting.Open();
    EXPECT_EQ(inserting.RecordCount(), 1);
    ds.Close();
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 53);
}

// These two lists cover the TEST_P cases of their classes; the TEST_F cases on DatasetTest and
// DbTest are registered on their own and run without an engine parameter.
INSTANTIATE_TEST_SUITE_P(BothEngines, EngineDatasetTest, testserver::BothEngines(), testserver::EngineName);
INSTANTIATE_TEST_SUITE_P(BothEngines, EngineDbTest, testserver::BothEngines(), testserver::EngineName);

}  // namespace
