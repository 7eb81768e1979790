#pragma once
// Hexadecimal text of byte strings: release keys, signatures' digests and
// pinned file hashes are written this way in records and .info files.
#include <cstddef>
#include <cstdint>
#include <string>

// Lower-case hex of n bytes.
std::string HexText(const uint8_t* bytes, size_t n);
inline std::string HexText(const std::string& bytes) {
  return HexText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
// Exactly 2 * n hex digits of either case, nothing else (no blanks, no
// prefix); false leaves out untouched.
bool ParseHexBytes(const std::string& text, uint8_t* out, size_t n);
