#pragma once
// Names of shared databases: a PostgreSQL server's connection URI in place
// of a file name (see Database).
#include <string>
#include <string_view>

namespace db {

// Whether `name` is a connection URI (postgresql:// or postgres://) rather
// than a file name.
bool IsSharedDatabaseName(std::string_view name);

// Whether the URI carries a password itself (user:secret@host or
// ?password=...): one that would stand in the clear on a command line, in a
// settings file and in the list of processes.
bool AddressHoldsPassword(const std::string& uri);

}  // namespace db
