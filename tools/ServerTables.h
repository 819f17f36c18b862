#pragma once
// Preparing a shared database on a PostgreSQL server, and moving a db.db file
// onto one. Both work on an empty server database and write everything in
// one transaction: a failure leaves the server database as it was.
#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Database;
}

namespace tools {

// The server database is not one the program can use or be moved onto.
class ServerRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value of the file that the server cannot hold as it is: bytes no text
// encoding carries (a lone 0x80 or 0xFF, a cut double-byte character, a zero
// byte), or a balance that is no whole number.
struct UnmovableCell {
    long long number = 0;     // the record's 编号
    std::string column;       // code page 936 bytes
    std::string bytes;        // the stored bytes
};

// Whether the code page 936 bytes can go to the server unchanged: every
// character is one GB18030 knows (with the same bytes), no zero byte.
bool CarriesAsText(std::string_view bytes);

// Makes the two tables and the password row on `server`, which must be an
// empty database of UTF-8 encoding. Throws ServerRefused (tables already
// there, another encoding) or db::DatabaseError.
void PrepareServer(db::Database& server, std::string_view passwordDigest);

struct MoveResult {
    long long records = 0;
    std::vector<UnmovableCell> unmovable;  // when not empty, nothing was written
};

// Moves every record (each keeping its 编号 and dates) and the password row
// of the database file `file` onto the empty `server` database, in one
// transaction; the server then numbers new records above the last one. When
// a value cannot be carried, nothing is written and every such value is
// listed. `stop`, when given, is polled while rows are written.
MoveResult MoveToServer(const std::string& file, db::Database& server, const std::atomic<bool>* stop = nullptr);

}  // namespace tools
