/*
 * Converts bytes to and from hexadecimal text.
 */
#include "util/Hex.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexText(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    // The high nibble is written first.
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

bool ParseHexBytes(const std::string& text, uint8_t* out, size_t n) {
  if (text.size() != 2 * n) return false;
  // Every digit is checked before any byte is written, so a bad digit leaves out untouched; for
  // example, "0aF3" gives 0x0a, 0xf3.
  for (char c : text)
    if (DigitValue(c) < 0) return false;
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(DigitValue(text[2 * i]) << 4 | DigitValue(text[2 * i + 1]));
  return true;
}
