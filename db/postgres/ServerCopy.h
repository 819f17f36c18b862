#pragma once
// The copy of a shared database: an SQLite file of the usual form, so that
// any copy opens in the program on one desk. Internal to the data-access layer.
#include <string>

namespace db {
class Connection;
class Dialect;
}  // namespace db

namespace db::postgres {

// Writes one consistent snapshot of the server's two tables into the empty
// SQLite file at `path`, its tables made by `fileDialect`.
void CopyServerInto(Connection& server, const Dialect& fileDialect, const std::string& path);

}  // namespace db::postgres
