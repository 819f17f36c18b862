/*
 * Reduces a list of row changes to sorted key lists.
 */
#include "db/RowChanges.h"

#include <algorithm>

namespace db {

std::vector<long long> RowChanges::Keys() const {
    std::vector<long long> keys;
    keys.reserve(rows.size());
    for (const RowChange& change : rows) keys.push_back(change.key);
    std::sort(keys.begin(), keys.end());
    // unique drops only neighbouring duplicates, so the sort must come first.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::vector<long long> RowChanges::WrittenKeys() const {
    std::vector<long long> keys;
    for (const long long key : Keys()) {
        // Searching from the newest change, the first match decides: inserted then deleted omits
        // the key.
        for (auto change = rows.rbegin(); change != rows.rend(); ++change) {
            if (change->key != key) continue;
            if (change->kind != RowChangeKind::Deleted) keys.push_back(key);
            break;
        }
    }
    return keys;
}

}  // namespace db
