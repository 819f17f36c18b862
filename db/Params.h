#pragma once
#include <string>
#include <variant>
#include <vector>

namespace db {

// A value bound to a "?" placeholder: text bytes bind as text, whole numbers as
// integers, Null as SQL null.
struct Null {
    bool operator==(const Null&) const = default;
};
using Param = std::variant<std::string, long long, Null>;
using Params = std::vector<Param>;

}  // namespace db
