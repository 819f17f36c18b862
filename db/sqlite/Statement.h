#pragma once
// Prepared statements of the embedded engine. Internal to the data-access layer.
#include <sqlite3.h>

#include "db/Params.h"

namespace db::sqlite {

// A prepared statement, finalized on every way out so that a failing
// statement never stays prepared.
struct PreparedStatement {
    sqlite3_stmt* handle = nullptr;
    PreparedStatement() = default;
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;
    ~PreparedStatement() { sqlite3_finalize(handle); }
};

// Binds the values to the statement's placeholders in order; DatabaseError
// with the engine's message when one is refused. Texts are copied unless
// `texts` is SQLITE_STATIC: then the values must outlive the bindings.
void BindParams(sqlite3* connection, sqlite3_stmt* statement, const Params& params,
                sqlite3_destructor_type texts = SQLITE_TRANSIENT);

// Prepares the next statement in [pos, end) that has anything to run and moves
// pos just past it; false when only blanks, comments or ";" remain.
// DatabaseError with the engine's message when the engine refuses the text.
bool PrepareNext(sqlite3* connection, const char*& pos, const char* end, sqlite3_stmt*& statement);

}  // namespace db::sqlite
