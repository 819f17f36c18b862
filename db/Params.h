#pragma once
#include <string>
#include <variant>
#include <vector>

namespace db {

// A value bound to a "?" placeholder: text bytes bind as text, whole numbers as integers.
using Param = std::variant<std::string, long long>;
using Params = std::vector<Param>;

}  // namespace db
