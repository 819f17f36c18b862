#pragma once
// How many times a sheet names each of its workbook's shared strings,
// counted by a quick pass over the sheet's XML that looks for nothing but
// the cells of type "s": `t="s"` in a tag, and the number in the <v> right
// after it. The pass is far quicker than reading the rows, and a count it
// gets wrong costs memory or time, never a wrong text: a sheet written in
// another shape (the type in single quotes, a formula before the value)
// counts short, and StreamedStrings then reads its table whole; bytes of
// that shape in a comment count long, and a string waits longer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace importing {

class SheetInput;

// Counts of this many uses or more stand for "used again and again".
constexpr std::uint8_t kManyUses = 255;

// The uses of the strings found in the sheet read from `sheet`, by number,
// up to the highest number used (numbers from `strings` on are not counted).
// Throws ImportError when the sheet cannot be read.
std::vector<std::uint8_t> countStringUses(SheetInput& sheet, std::size_t strings);

}  // namespace importing
