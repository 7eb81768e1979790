#pragma once
// Project and language files are UTF-8; the stub reads names and texts in ANSI
// code pages. The conversion is the system's (iconv on hosts, the Windows
// conversion calls in the Windows build) and never replaces a character.
#include <filesystem>
#include <string>

constexpr unsigned kDefaultCodePage = 1252;

// Windows ANSI code pages the builder writes: 874, 932, 936, 949, 950, 1250..1258.
bool IsAnsiCodePage(unsigned codePage);
// The ANSI code page of a font charset (0 Western, 204 Cyrillic, 128 Shift-JIS
// ...); 0 for a charset without one (symbol, OEM).
unsigned CodePageOfCharset(int charset);

// The text without a leading UTF-8 byte-order mark.
std::string WithoutBom(const std::string& text);
// Offset of the first byte that is not part of well-formed UTF-8, or npos.
size_t BadUtf8At(const std::string& text);

// UTF-8 to codePage. False when the text is not UTF-8 or the code page cannot
// hold a character of it; bad then holds that character (in UTF-8).
bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out, std::string& bad);
// codePage to UTF-8, for showing: bytes the code page does not define come out
// as "\xNN" (hosts) or the replacement character (Windows).
std::string CodePageToUtf8(const std::string& text, unsigned codePage);

// A path as the C library's file functions take it: the bytes on hosts, the
// system's ANSI code page on Windows (where a narrow path is read in it).
std::string FileSystemPath(const std::filesystem::path& path);
