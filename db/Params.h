#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace db {

// A value bound to a "?" placeholder: text bytes bind as text, whole numbers as
// integers, Null as SQL null.
struct Null {
    bool operator==(const Null&) const = default;
};
// Text bytes bound where they are, not copied first: they must stay as they
// are until the statement has run (the import's many values per statement).
struct TextView {
    std::string_view bytes;
    bool operator==(const TextView&) const = default;
};
using Param = std::variant<std::string, long long, Null, TextView>;
using Params = std::vector<Param>;

}  // namespace db
