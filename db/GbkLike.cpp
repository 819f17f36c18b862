#include "db/GbkLike.h"

#include <sqlite3.h>

namespace db {

namespace {

// One character: a lead byte 0x81..0xFE with a trail byte 0x40..0xFE (not
// 0x7F) is two bytes; anything else, valid or not, one.
std::size_t CharSize(const unsigned char* s, const unsigned char* end) {
    if (end - s >= 2 && s[0] >= 0x81 && s[0] <= 0xFE && s[1] >= 0x40 && s[1] <= 0xFE && s[1] != 0x7F) return 2;
    return 1;
}

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// A match, no match, or no match however much an earlier "%" would take: the
// rest of the pattern after a "%" failed at every later position of the text,
// and an earlier "%" taking more would only try those same positions again.
// Giving up at once keeps a pattern with many "%" linear in the text instead
// of exponential, as the engine's own LIKE does.
enum class Result { Match, NoMatch, NoWildcardMatch };

Result Match(const unsigned char* p, const unsigned char* pe, const unsigned char* s, const unsigned char* se,
             int escape) {
    while (p < pe) {
        std::size_t pl = CharSize(p, pe);
        if (pl == 1 && *p == '%' && escape != '%') {
            // A run of "%" and "_": the "_" each take one character, then try
            // every position for the rest of the pattern.
            while (p < pe && ((*p == '%' && escape != '%') || (*p == '_' && escape != '_'))) {
                if (*p == '_') {
                    if (s >= se) return Result::NoWildcardMatch;
                    s += CharSize(s, se);
                }
                ++p;
            }
            if (p == pe) return Result::Match;
            for (;;) {
                const Result rest = Match(p, pe, s, se, escape);
                if (rest != Result::NoMatch) return rest;
                if (s >= se) return Result::NoWildcardMatch;
                s += CharSize(s, se);
            }
        }
        if (pl == 1 && *p == '_' && escape != '_') {
            if (s >= se) return Result::NoMatch;
            s += CharSize(s, se);
            ++p;
            continue;
        }
        if (pl == 1 && escape >= 0 && *p == escape) {
            ++p;
            if (p >= pe) return Result::NoMatch;
            pl = CharSize(p, pe);
        }
        if (s >= se) return Result::NoMatch;
        const std::size_t sl = CharSize(s, se);
        if (sl != pl) return Result::NoMatch;
        if (pl == 1 ? Lower(*p) != Lower(*s) : (p[0] != s[0] || p[1] != s[1])) return Result::NoMatch;
        p += pl;
        s += sl;
    }
    return s == se ? Result::Match : Result::NoMatch;
}

// like(pattern, text [, escape]) as the engine calls it for "text LIKE pattern".
void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;  // null result
    }
    int escape = -1;
    if (argc == 3) {
        const auto* e = sqlite3_value_text(argv[2]);
        if (!e || sqlite3_value_bytes(argv[2]) != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    const unsigned char* pattern = sqlite3_value_text(argv[0]);
    const int patternSize = sqlite3_value_bytes(argv[0]);
    const unsigned char* text = sqlite3_value_text(argv[1]);
    const int textSize = sqlite3_value_bytes(argv[1]);
    if (!pattern || !text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (patternSize > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    sqlite3_result_int(context, GbkLike(pattern, static_cast<std::size_t>(patternSize), text,
                                        static_cast<std::size_t>(textSize), escape));
}

}  // namespace

bool GbkLike(const unsigned char* pattern, std::size_t patternSize, const unsigned char* text, std::size_t textSize,
             int escape) {
    return Match(pattern, pattern + patternSize, text, text + textSize, escape) == Result::Match;
}

void InstallGbkLike(sqlite3* connection) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(connection, "like", 2, flags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(connection, "like", 3, flags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
}

}  // namespace db
