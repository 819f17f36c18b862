#pragma once
#include <stdexcept>
#include <string>

namespace db {

// The one failure type of the data-access layer. The message is bytes in code
// page 936 (an engine message, or one of the layer's own fixed texts).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace db
