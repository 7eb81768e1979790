// Windows conversions through the system's calls.
#include <windows.h>

#include "tools/pack/PackText.h"

namespace {

// Sizes the output with a first call, then converts; with MB_ERR_INVALID_CHARS a malformed byte
// makes the sizing call return 0, so ok goes false. Empty text is answered first because the
// system call fails on zero length.
std::wstring Wide(const std::string& text, UINT codePage, DWORD flags, bool& ok) {
  ok = true;
  if (text.empty()) return L"";
  const int n = MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return ok = false, L"";
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), &w[0], n);
  return w;
}

// The wide text in codePage; false when the code page lacks a character
// (no best-fit look-alikes either).
bool Narrow(const std::wstring& w, UINT codePage, std::string& out) {
  out.clear();
  if (w.empty()) return true;
  BOOL usedDefault = FALSE;
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(codePage, flags, w.data(), int(w.size()), nullptr, 0, nullptr, &usedDefault);
  // usedDefault is set when a character had to become the default character; WC_NO_BEST_FIT_CHARS
  // makes a character with only a look-alike fall back to it too, so either case ends in false.
  if (n <= 0 || usedDefault) return false;
  out.assign(size_t(n), '\0');
  WideCharToMultiByte(codePage, flags, w.data(), int(w.size()), &out[0], n, nullptr, &usedDefault);
  return !usedDefault;
}

}  // namespace

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out, std::string& bad) {
  bad.clear();
  if (BadUtf8At(utf8) != std::string::npos) return bad = utf8.substr(BadUtf8At(utf8), 1), false;
  bool ok = false;
  const std::wstring w = Wide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS, ok);
  if (ok && Narrow(w, codePage, out)) return true;
  // Find the character that failed, one UTF-8 character at a time.
  std::string piece;
  // The whole text failed, so each character, its lead byte plus continuation bytes, is converted
  // alone; the first one that fails is returned in bad.
  for (size_t i = 0; i < utf8.size();) {
    size_t end = i + 1;
    while (end < utf8.size() && (utf8[end] & 0xC0) == 0x80) ++end;
    const std::wstring c = Wide(utf8.substr(i, end - i), CP_UTF8, MB_ERR_INVALID_CHARS, ok);
    if (!ok || !Narrow(c, codePage, piece)) return bad = utf8.substr(i, end - i), false;
    i = end;
  }
  // Every character converted on its own, so no single one can be named and bad holds the whole
  // text.
  return bad = utf8, false;
}

std::string CodePageToUtf8(const std::string& text, unsigned codePage) {
  bool ok = false;
  // Undefined bytes come out as the system's replacement character.
  const std::wstring w = Wide(text, codePage, 0, ok);
  std::string out;
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  if (n > 0) {
    out.assign(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &out[0], n, nullptr, nullptr);
  }
  return out;
}

std::string FileSystemPath(const std::filesystem::path& path) {
  const std::wstring w = path.wstring();
  std::string out;
  // Converts to the system's ANSI code page with no usedDefault check, so a path character that
  // page lacks goes unreported; a failed conversion yields an empty string.
  const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  if (n > 0) {
    out.assign(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), &out[0], n, nullptr, nullptr);
  }
  return out;
}
