#include "db/RowChanges.h"

#include <algorithm>

namespace db {

std::vector<long long> RowChanges::Keys() const {
    std::vector<long long> keys;
    keys.reserve(rows.size());
    for (const RowChange& change : rows) keys.push_back(change.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace db
