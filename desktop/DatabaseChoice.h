#pragma once
// Where the launcher's program keeps its records: the db.db file in the data
// folder (one desk), or a shared database on a PostgreSQL server. Asked once,
// at the first run, and remembered in the data folder's settings file; the
// address is a connection URI without a password (the server's password
// comes from ~/.pgpass or the program's masked prompt, never from a file).
#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

struct DatabaseChoice {
    bool shared = false;
    std::string address;  // the connection URI when shared

    static DatabaseChoice local() { return {}; }
    static DatabaseChoice server(std::string uri) { return {true, std::move(uri)}; }
    bool operator==(const DatabaseChoice&) const = default;
};

// The data folder's settings file.
std::filesystem::path settingsFile(const std::filesystem::path& folder);

// The choice remembered in `folder`; nothing when none was made (or the file
// holds no sound one: an unknown kind, a shared address that is no URI or
// holds a password).
std::optional<DatabaseChoice> rememberedChoice(const std::filesystem::path& folder);

// Writes the choice into the settings file; throws std::runtime_error when it
// cannot be written.
void rememberChoice(const std::filesystem::path& folder, const DatabaseChoice& choice);

}  // namespace desktop
