/*
 * Shared text helpers for both conversion files: a fixed list of Windows ANSI code pages, a
 * font-charset lookup filtered through that list, byte-order-mark removal, and the UTF-8 check
 * that Utf8ToCodePage runs before any system conversion.
 */
#include "tools/pack/PackText.h"

bool IsAnsiCodePage(unsigned cp) {
  return cp == 874 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || (cp >= 1250 && cp <= 1258);
}

unsigned CodePageOfCharset(int charset) {
  static const struct {
    int charset;
    unsigned codePage;
  } kTable[] = {{0, 1252},   {1, 1252},   {128, 932},  {129, 949},  {130, 1361}, {134, 936},
                {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
                {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}};
  // A row whose code page is off that list, such as 130 to 1361, yields 0 just like an unlisted
  // charset.
  for (const auto& row : kTable)
    if (row.charset == charset) return IsAnsiCodePage(row.codePage) ? row.codePage : 0;
  return 0;
}

std::string WithoutBom(const std::string& text) {
  return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

size_t BadUtf8At(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    size_t n = 0;
    unsigned min = 0, cp = 0;
    // Leads 0x80 to 0xC1 and above 0xF4 are rejected outright; a sequence cut off by the end of
    // the text reports its lead byte.
    if (c < 0x80) n = 1;
    else if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000, cp = c & 0x07;
    else return i;
    if (i + n > text.size()) return i;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char t = text[i + k];
      if ((t & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (n > 1 && (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) return i;
    i += n;
  }
  return std::string::npos;
}
