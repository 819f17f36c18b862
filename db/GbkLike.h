#pragma once
#include <cstddef>

struct sqlite3;

namespace db {

// Replaces the engine's LIKE on the connection with one that reads code page
// 936: the engine's own reads texts as UTF-8, so every Chinese character of a
// code page 936 text looks alike to it and "张" would find "王五". Here letters
// A-Z match without regard to case, every other byte only as it is, "%" any
// run of characters and "_" any one character (one or two bytes).
void InstallGbkLike(sqlite3* connection);

// The matcher itself: whether `text` is LIKE `pattern`; `escape` is the
// ESCAPE character or -1.
bool GbkLike(const unsigned char* pattern, std::size_t patternSize, const unsigned char* text,
             std::size_t textSize, int escape);

}  // namespace db
