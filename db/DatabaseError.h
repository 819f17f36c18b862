#pragma once
#include <stdexcept>
#include <string>

namespace db {

// The one failure type of the data-access layer. The message is bytes in code
// page 936 (an engine message, or one of the layer's own fixed texts, which
// may quote a stored value).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& message) : std::runtime_error(message), message_(message) {}

    // The whole message. what() ends at the first zero byte, and a quoted
    // value may hold one.
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// A column the program needs is not in the table (renamed or dropped through
// the SQL editor). The message is the engine-style text; the column's name is
// kept for a message of the window's own.
class MissingColumnError : public DatabaseError {
public:
    MissingColumnError(const std::string& table, const std::string& column)
        : DatabaseError("table " + table + " has no column named " + column), column_(column) {}
    const std::string& Column() const { return column_; }

private:
    std::string column_;
};

// A shared database's server could not be reached, or the connection broke
// during a statement: nothing of the statement's transaction was kept (the
// server rolls it back). The next statement connects anew.
class ConnectionLost : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The server refused the login (a wrong or missing password).
class LoginRefused : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

}  // namespace db
