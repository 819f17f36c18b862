#pragma once
// The rows a connection reports it changed in one table while it was watched:
// each named by its key, with what happened to it. A view that holds the
// table's rows reads the named rows again by key instead of the whole table.
#include <cstddef>
#include <vector>

namespace db {

enum class RowChangeKind { Inserted, Updated, Deleted };

struct RowChange {
    long long key;
    RowChangeKind kind;
};

struct RowChanges {
    // In the order the rows were changed; a key may come more than once.
    std::vector<RowChange> rows;
    // False when the list does not name everything that changed: more rows
    // than the watch keeps, a table emptied in one step, a changed schema,
    // a write the connection cannot name (a row of another table, a row
    // replaced away by a unique constraint). Only a full read shows the
    // table as it is then.
    bool complete = true;

    // The distinct keys, ascending.
    std::vector<long long> Keys() const;
    // The keys whose last change left a row (inserted or updated), ascending:
    // reading one of them again must find it.
    std::vector<long long> WrittenKeys() const;
};

}  // namespace db
