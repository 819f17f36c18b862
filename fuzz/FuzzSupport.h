#pragma once
// What the fuzz targets share: a failed promise of the code under test stops
// the run, so that the fuzzer keeps the input that shows it.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzing {

[[noreturn]] inline void Fail(const char* what, std::string_view input = {}) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    if (!input.empty()) {
        std::fprintf(stderr, "on %zu bytes:", input.size());
        for (unsigned char c : input.substr(0, 256)) std::fprintf(stderr, " %02x", c);
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

inline void Check(bool ok, const char* what, std::string_view input = {}) {
    if (!ok) Fail(what, input);
}

}  // namespace fuzzing
