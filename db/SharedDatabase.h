#pragma once
// Names of shared databases: a PostgreSQL server's connection URI in place
// of a file name (see Database).
#include <optional>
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

// Tries the address once without asking for a password: nothing when the
// server answered (also when it wants a password, which the program asks for
// at its start), otherwise the reason it could not be reached (code page 936
// bytes; a wrong host, no server running, no such database).
std::optional<std::string> UnreachableReason(const std::string& uri);

}  // namespace db
