// Any text run as SQL, the way the SQL editor and the commands run it: through
// Database::Execute and Dataset::Open on an in-memory database that holds the
// program's two tables. Only DatabaseError may come out; a dataset that opens
// can be walked and every cell read.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "fuzz/FuzzSupport.h"

using fuzzing::Check;

namespace {

// A statement that runs on and on (a recursive query without end) is cut
// short: the engine reports it as interrupted, a DatabaseError like any other.
int StopLongStatements(void* steps) {
    return ++*static_cast<long*>(steps) > 200000 ? 1 : 0;
}

db::Database& FreshDatabase() {
    static db::Database* database = nullptr;
    static long steps = 0;
    if (database) database->Close();
    delete database;
    database = new db::Database;
    database->SetFileName(":memory:");
    database->Open();
    sqlite3* handle = database->Handle();
    // Nothing outside the one in-memory database, and no value large enough
    // to make the run about memory rather than the code.
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, 1 << 20);
    steps = 0;
    sqlite3_progress_handler(handle, 1000, StopLongStatements, &steps);
    std::string create = "create table info(" + std::string(db::schema::kNumber) + " integer primary key";
    for (std::size_t i = 1; i < db::schema::kInfoColumns.size(); ++i) {
        create += ", " + std::string(db::schema::kInfoColumns[i]) + (i == db::schema::kBalanceColumn ? " integer" : " text");
    }
    create += "); create table passinfo(ID integer, passwords text);"
              "insert into passinfo values(0, '900150983cd24fb0d6963f7d28e17f72');";
    database->Execute(create);
    return *database;
}

void ReadEverything(db::Dataset& query) {
    const int rows = query.RecordCount();
    const int fields = query.FieldCount();
    Check(query.RecNo() == (rows > 0 ? 1 : 0), "an opened dataset stands on its first row");
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < fields; ++c) {
            (void)query.TextAt(r, c);
            (void)query.IsNullAt(r, c);
            const db::Value value = query.ValueAt(r, c);
            Check(!value.IsNull(), "a cell of an existing row is never null");
            (void)value.AsString();
        }
    }
    for (int c = 0; c < fields; ++c) {
        const db::Field& field = query.Fields(c);
        (void)field.Text();
        try {
            (void)field.AsInteger();
        } catch (const db::DatabaseError&) {
        }
        Check(query.FieldByName(field.FieldName()).Index() <= c, "a field is found by its name");
    }
    query.Last();
    Check(query.Eof() && query.RecNo() == rows, "Last");
    query.MoveBy(-rows - 1);
    Check(query.RecNo() == (rows > 0 ? 1 : 0), "MoveBy stops on the first row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool asDataset = input.ConsumeBool();
    const std::string bound = input.ConsumeRandomLengthString(32);
    const long long number = input.ConsumeIntegral<long long>();
    const std::string sql = input.ConsumeRemainingBytesAsString();

    db::Database& database = FreshDatabase();
    const db::Params params{bound, number};
    try {
        if (asDataset) {
            db::Dataset query(database, "ASQLite3QuerySql");
            query.SetSQL(sql);
            query.SetParams(params);
            try {
                query.Open();
            } catch (const db::DatabaseError&) {
                Check(!query.Active(), "a failed Open leaves the dataset closed");
                throw;
            }
            Check(query.Active(), "an opened dataset is active");
            ReadEverything(query);
            // A second Open keeps the rows; ExecSQL runs the text again.
            const int rows = query.RecordCount();
            query.Open();
            Check(query.RecordCount() == rows, "Open of an active dataset keeps its rows");
            query.ExecSQL();
        } else {
            database.Execute(sql, params);
        }
    } catch (const db::DatabaseError&) {
        // The engine's refusal, reported as the layer reports every failure.
    }
    // Whatever the text did, the connection still works.
    try {
        database.Execute("select 1");
    } catch (const db::DatabaseError&) {
        // Only when the text left a transaction the engine had to abandon, or
        // dropped or broke what a later statement needs; never worse.
    }
    Check(database.Connected(), "the database stays connected");
    return 0;
}
