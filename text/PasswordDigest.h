#pragma once
#include <string>
#include <string_view>

namespace text {

// The longest password, in code page 936 bytes (a Chinese character takes
// two), that the start-up prompt takes. A longer one could be stored but never
// typed again, so the password panel refuses it.
inline constexpr int kPasswordMaxBytes = 255;

// MD5 of the password's bytes after every byte 0x41..0x5A has been raised by
// 0x20 (wherever it stands, also inside a double-byte character), as 32
// lowercase hexadecimal digits.
std::string passwordDigest(std::string_view password);

}  // namespace text
